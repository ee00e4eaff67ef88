#include "bench/ZeroLatencyRows.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bench/LinearReference.h"
#include "bench/OutputCheck.h"
#include "bench/ZitaPeer.h"

namespace bench {
namespace {

const double kResponseSeconds[] = {10, 60};
const unsigned kHostBlocks[] = {64, 256, 1024};
// The samples the head convolves (the engine's latency).
constexpr std::size_t kHeadFrames = 8192;
constexpr unsigned kSignalBlock = 4096;
constexpr double kWorstCallbackTarget = 0.30;  // of the block's duration, at 64 frames
constexpr unsigned kTargetBlock = 64;
constexpr double kCpuTarget = 1.0;  // whole plug-in / zita 64
constexpr double kCpuTarget64 = 0.3;  // the same at 64-frame blocks

ContenderResult runChecked(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                           SharedStereo& output, const LinearReference& linear) {
  ContenderResult result;
  result.figures = runContender(factory, wavPath, input, output, true);
  result.agreement.latencyFrames = result.figures.latencyFrames;
  if (result.figures.ok && result.figures.latencyFrames >= 0)
    result.linearError = linear.relativeError(input, output, std::size_t(result.figures.latencyFrames),
                                              result.figures.wetOnly);
  return result;
}

double cpuPerAudioSecond(const ContenderResult& result) {
  return result.figures.audioSeconds > 0 ? result.figures.cpuSeconds / result.figures.audioSeconds : 0;
}

double blockSeconds(unsigned frames) { return double(frames) / kSampleRate; }

void printContender(std::FILE* out, const ContenderResult& result, unsigned frames) {
  const RunFigures& figures = result.figures;
  if (!figures.ok) {
    std::fprintf(out, "  %-18s failed: %s\n", figures.name, figures.reason);
    return;
  }
  const double block = blockSeconds(frames);
  char error[32] = "-";
  if (result.linearError >= 0)
    std::snprintf(error, sizeof error, "%.1e%s", result.linearError, result.linearError > kOutputTolerance ? "!" : "");
  char late[24] = "-";
  if (figures.countsLate)
    std::snprintf(late, sizeof late, "%llu", static_cast<unsigned long long>(figures.latePacedCallbacks));
  const double paced = figures.pacedAudioSeconds > 0 ? figures.pacedCpuSeconds / figures.pacedAudioSeconds : 0;
  std::fprintf(out, "  %-18s %8.4f %8.4f %8.2f%% %8.2f%% %6s %9s%s\n", figures.name, cpuPerAudioSecond(result),
               paced, 100 * figures.medianCallbackSeconds / block, 100 * figures.slowCallbackSeconds / block, late,
               error,
               figures.realTimePacing ? "" : "  (paced at normal priority)");
}

double threadShare(const RunFigures& figures, const char* name) {
  for (unsigned i = 0; i < figures.threadGroups; ++i)
    if (std::strcmp(figures.threads[i].name, name) == 0) return figures.threads[i].seconds;
  return 0;
}

bool withinLinear(const ContenderResult& result) {
  return result.figures.ok && result.linearError >= 0 && result.linearError <= kOutputTolerance;
}

}  // namespace

std::vector<ZeroLatencyRow> runZeroLatencyRows(const ZeroLatencyContenders& contenders, double audioSeconds,
                                               const std::string& folder) {
  std::printf(
      "Zero-latency mode: flat / paced CPU/s: the contender's process clock (getrusage, user +\n"
      "system, all threads) per second of audio, run as fast as possible / paced at the audio\n"
      "rate; cb med / worst: one process() call of the host block, paced at the audio rate on a\n"
      "SCHED_FIFO audio thread (at most 384 calls after a twelfth as many), in %% of the block's\n"
      "duration; late: paced calls that waited for the engine's worker (the head alone counts\n"
      "none; through the plug-in they are not seen: -); lin err: against dry + 0.1 x the linear\n"
      "convolution (the head alone: with the response's first %zu samples). zita 64: period and\n"
      "smallest partition 64, growing to 8192, in sync mode while run as fast as possible and\n"
      "free-running (not waiting for its threads) when paced.\n\n",
      kHeadFrames);
  std::vector<ZeroLatencyRow> rows;
  const std::size_t audioFrames = std::size_t(std::ceil(audioSeconds * kSampleRate / kSignalBlock)) * kSignalBlock;
  StereoSignal input = makeNoiseInput(audioFrames, 0x2e70a11u);
  for (std::vector<float>& channel : input) channel.resize(audioFrames + kSignalBlock, 0.0f);
  SharedStereo output(input[0].size());
  for (double irSeconds : kResponseSeconds) {
    const StereoSignal ir = makeDecayingNoise(irSeconds, 0x7e10u + unsigned(irSeconds));
    const std::string wavPath = folder + "/zero-" + std::to_string(int(irSeconds)) + "s.wav";
    if (!writeFloatWav(wavPath, ir)) {
      std::fprintf(stderr, "cannot write %s\n", wavPath.c_str());
      continue;
    }
    StereoSignal headIr = ir;
    for (std::vector<float>& channel : headIr) channel.resize(std::min(channel.size(), kHeadFrames));
    const LinearReference linear(input, ir, audioFrames);
    const LinearReference headLinear(input, headIr, audioFrames);
    for (unsigned frames : kHostBlocks) {
      ZeroLatencyRow row;
      if (frames == kHostBlocks[0] && contenders.headShares) row.headShares = contenders.headShares(headIr, input);
      row.irSeconds = irSeconds;
      row.frames = frames;
      row.audioSeconds = double(input[0].size()) / kSampleRate;
      row.head = runChecked([&] { return contenders.head(frames); }, wavPath, input, output, headLinear);
      row.whole = runChecked([&] { return contenders.whole(frames); }, wavPath, input, output, linear);
      row.zita = runChecked([frames] { return std::make_unique<ZitaPeer>(ZitaPeer::Layout::Latency64, frames); },
                            wavPath, input, output, linear);
      rows.push_back(row);
      printZeroLatencyRows(stdout, {row});
      std::fflush(stdout);
    }
    std::remove(wavPath.c_str());
  }
  return rows;
}

void printZeroLatencyRows(std::FILE* out, const std::vector<ZeroLatencyRow>& rows) {
  for (const ZeroLatencyRow& row : rows) {
    std::fprintf(out,
                 "Zero latency: impulse response %.0f s, host blocks of %u frames (%.2f ms), audio %.1f s\n"
                 "  contender          flat CPU    paced   cb med    worst   late   lin err\n",
                 row.irSeconds, row.frames, 1e3 * blockSeconds(row.frames), row.audioSeconds);
    printContender(out, row.head, row.frames);
    printContender(out, row.whole, row.frames);
    printContender(out, row.zita, row.frames);
    const RunFigures& whole = row.whole.figures;
    if (whole.ok) {
      printThreads(out, "flat", whole.threads, whole.threadGroups, whole.cpuSeconds, whole.audioSeconds);
      const double audioThread = threadShare(whole, kAudioThreadName) / std::max(1e-9, whole.audioSeconds);
      if (row.head.figures.ok)
        std::fprintf(out, "  %20s hand-over (the audio thread's flat CPU/s less the head alone's) %.5f\n", "",
                     std::max(0.0, audioThread - cpuPerAudioSecond(row.head)));
    }
    if (row.headShares.measured)
      std::fprintf(out,
                   "  %20s the head at 64-frame calls, thread CPU/s: direct part %.5f, 64-sample partitions %.5f,"
                   " 512-sample partitions %.5f\n",
                   "", row.headShares.direct, row.headShares.partitions64, row.headShares.partitions512);
    const double zitaCpu = cpuPerAudioSecond(row.zita);
    if (row.whole.figures.ok && row.zita.figures.ok && zitaCpu > 0)
      std::fprintf(out, "  CPU ours zero / zita 64 %.3f, head alone / zita 64 %.3f\n\n",
                   cpuPerAudioSecond(row.whole) / zitaCpu, cpuPerAudioSecond(row.head) / zitaCpu);
    else
      std::fprintf(out, "\n");
  }
}

bool printZeroLatencyTargets(std::FILE* out, const std::vector<ZeroLatencyRow>& rows) {
  bool allMet = true;
  auto verdict = [&allMet](bool met) {
    allMet = allMet && met;
    return met ? "met" : "MISSED";
  };
  std::fprintf(out, "Targets of the zero-latency mode\n");
  for (const ZeroLatencyRow& row : rows) {
    const double zitaCpu = cpuPerAudioSecond(row.zita);
    const double cpuRatio = zitaCpu > 0 ? cpuPerAudioSecond(row.whole) / zitaCpu : 0;
    const bool compared = row.whole.figures.ok && row.zita.figures.ok && zitaCpu > 0;
    std::fprintf(out, "  %3.0f s, %4u frames: CPU ours zero / zita 64  %.3f (at most %.2f): %s\n", row.irSeconds,
                 row.frames, cpuRatio, kCpuTarget, verdict(compared && cpuRatio <= kCpuTarget));
    if (row.frames == kTargetBlock) {
      std::fprintf(out, "  %3.0f s, %4u frames: CPU ours zero / zita 64  %.3f (at most %.2f): %s\n", row.irSeconds,
                   row.frames, cpuRatio, kCpuTarget64, verdict(compared && cpuRatio <= kCpuTarget64));
      const double worst = row.whole.figures.slowCallbackSeconds / blockSeconds(row.frames);
      std::fprintf(out, "  %3.0f s, %4u frames: worst callback %.1f %% of the block (below %.0f %%): %s\n",
                   row.irSeconds, row.frames, 100 * worst, 100 * kWorstCallbackTarget,
                   verdict(row.whole.figures.ok && worst < kWorstCallbackTarget));
    }
    const ContenderResult* checked[] = {&row.head, &row.whole, &row.zita};
    for (const ContenderResult* result : checked)
      std::fprintf(out, "  %3.0f s, %4u frames: %-18s within %.0e of linear convolution: %s\n", row.irSeconds,
                   row.frames, result->figures.name, kOutputTolerance, verdict(withinLinear(*result)));
  }
  return allMet;
}

}  // namespace bench
