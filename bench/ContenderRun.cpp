#include "bench/ContenderRun.h"

#include "bench/CopyBaseline.h"
#include "bench/HandoverCopy.h"

#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

constexpr unsigned kEngineBlock = 4096;

double monotonicSeconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + 1e-9 * double(now.tv_nsec);
}

double processCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long residentKb() {
  long pages = 0, resident = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Free memory that malloc keeps (the parent's, inherited) goes back to the
// system, and the kernel's high-water mark restarts at what is resident now,
// so that the peak measured afterwards is this run's own. False when the
// mark cannot be reset.
bool restartPeakResident() {
  malloc_trim(0);
  std::FILE* clearRefs = std::fopen("/proc/self/clear_refs", "w");
  if (!clearRefs) return false;
  const bool reset = std::fputs("5", clearRefs) >= 0;
  return std::fclose(clearRefs) == 0 && reset;
}

long peakResidentKb() {
  long peak = 0;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "VmHWM: %ld kB", &peak) == 1) break;
  if (status) std::fclose(status);
  if (peak > 0) return peak;
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0;
  const std::size_t at = std::min(values.size() - 1, std::size_t(q * double(values.size())));
  std::nth_element(values.begin(), values.begin() + long(at), values.end());
  return values[at];
}

void copyText(char* to, std::size_t capacity, const std::string& text) {
  std::snprintf(to, capacity, "%s", text.c_str());
}

// Per-4096-frame times: the contender's own figures, or the sum of the
// calls that made up each block.
std::vector<double> blockSeconds(const Contender& contender, const std::vector<double>& calls) {
  std::vector<double> blocks;
  if (!contender.ownBlockMicros().empty()) {
    for (std::uint32_t micros : contender.ownBlockMicros()) blocks.push_back(1e-6 * micros);
    return blocks;
  }
  const std::size_t callsPerBlock = std::max(1u, kEngineBlock / contender.callbackFrames());
  for (std::size_t first = 0; first + callsPerBlock <= calls.size(); first += callsPerBlock) {
    double sum = 0;
    for (std::size_t i = first; i < first + callsPerBlock; ++i) sum += calls[i];
    blocks.push_back(sum);
  }
  return blocks;
}

// A host calls back once per period of audio and the engine's worker is idle
// between its blocks; the callback's cost is measured that way, on a short
// stretch of the input, after the run as fast as possible. In every period
// the two copy baselines of the same size (other input frames) are timed as
// well, the three in turn in every order, so that all meet the caches the
// worker left.
struct PacedTimes {
  std::uint64_t lateCallbacks = 0;
  std::vector<double> callbacks;
  std::vector<double> handovers;  // HandoverCopy
  std::vector<double> copies;     // CopyBaseline
};

PacedTimes pacedCallbackSeconds(Contender& contender, const StereoSignal& input) {
  const unsigned step = contender.callbackFrames();
  CopyBaseline copier;
  copier.load("");
  HandoverCopy handover;
  std::vector<float> scratch(6 * std::size_t(step));
  PacedTimes times;
  std::vector<double>* lists[3] = {&times.callbacks, &times.handovers, &times.copies};
  for (std::vector<double>* list : lists) list->reserve(kPacedCallbacks);
  const long periodNs = long(1e9 * step / kSampleRate);
  const std::size_t stretch = input[0].size() / 3;  // one third of the input for each
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  bool processed = true;
  std::uint64_t lateBefore = contender.lateCallbacks();
  const unsigned total = kPacedWarmUpCallbacks + kPacedCallbacks;
  const std::size_t stretchCalls = stretch / step;  // the input is reused from its start when short
  for (unsigned n = 0; processed && stretchCalls > 0 && n < total; ++n) {
    // The run as fast as possible leaves up to two blocks of input queued;
    // the warm-up lets the worker catch up before anything is recorded.
    const bool record = n >= kPacedWarmUpCallbacks;
    if (n == kPacedWarmUpCallbacks) lateBefore = contender.lateCallbacks();
    deadline.tv_nsec += periodNs;
    if (deadline.tv_nsec >= 1000000000L) {
      deadline.tv_nsec -= 1000000000L;
      ++deadline.tv_sec;
    }
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    for (int turn = 0; turn < 3; ++turn) {
      const int which = int((n + unsigned(turn)) % 3);
      const std::size_t at = std::size_t(which) * stretch + (n % stretchCalls) * step;
      const float* in[2] = {input[0].data() + at, input[1].data() + at};
      float* out[2] = {scratch.data() + 2 * which * step, scratch.data() + (2 * which + 1) * step};
      const double before = monotonicSeconds();
      if (which == 0)
        processed = contender.process(in, out, step);
      else if (which == 1)
        handover.process(in, out, step);
      else
        copier.process(in, out, step);
      if (record) lists[which]->push_back(monotonicSeconds() - before);
    }
  }
  times.lateCallbacks = contender.lateCallbacks() - lateBefore;
  return times;
}

void runInChild(const ContenderFactory& factory, const std::string& wavPath,
                const StereoSignal& input, SharedStereo& output, bool realTimePacing, RunFigures& figures) {
  std::unique_ptr<Contender> contender = factory();
  copyText(figures.name, sizeof figures.name, contender->name());
  const std::size_t frames = input[0].size();
  std::fill(output.channel(0), output.channel(0) + frames, 0.0f);
  std::fill(output.channel(1), output.channel(1) + frames, 0.0f);
  const unsigned step = contender->callbackFrames();
  std::vector<double> calls;
  calls.reserve(frames / step + 1);
  if (!restartPeakResident()) std::fprintf(stderr, "peak resident memory includes the benchmark's own\n");
  figures.baseRssKb = residentKb();

  double start = monotonicSeconds();
  const bool loaded = contender->load(wavPath);
  figures.loadSeconds = monotonicSeconds() - start;
  copyText(figures.device, sizeof figures.device, contender->device());
  if (!loaded) {
    copyText(figures.reason, sizeof figures.reason, contender->reason());
    return;
  }

  contender->settle();
  const double cpuStart = processCpuSeconds();
  start = monotonicSeconds();
  bool processed = true;
  for (std::size_t at = 0; processed && at + step <= frames; at += step) {
    const float* in[2] = {input[0].data() + at, input[1].data() + at};
    float* out[2] = {output.channel(0) + at, output.channel(1) + at};
    const double before = monotonicSeconds();
    processed = contender->process(in, out, step);
    calls.push_back(monotonicSeconds() - before);
    contender->afterCallback(at + step);
  }
  figures.wallSeconds = monotonicSeconds() - start;
  figures.cpuSeconds = processCpuSeconds() - cpuStart;
  figures.audioSeconds = double(frames) / kSampleRate;
  if (!processed) {
    copyText(figures.reason, sizeof figures.reason, "process() refused a block");
    return;
  }

  const std::vector<double> blocks = blockSeconds(*contender, calls);
  figures.medianBlockSeconds = quantile(blocks, 0.5);
  figures.worstBlockSeconds = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
  if (step < kEngineBlock) {
    contender->beginPacedCalls();
    if (realTimePacing) {
      sched_param priority{};
      priority.sched_priority = kAudioThreadPriority;
      figures.realTimePacing = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
    }
    const PacedTimes paced = pacedCallbackSeconds(*contender, input);
    figures.latePacedCallbacks = paced.lateCallbacks;
    figures.medianCallbackSeconds = quantile(paced.callbacks, 0.5);
    figures.slowCallbackSeconds =
        paced.callbacks.empty() ? 0 : *std::max_element(paced.callbacks.begin(), paced.callbacks.end());
    figures.medianCopySeconds = quantile(paced.copies, 0.5);
    figures.medianHandoverSeconds = quantile(paced.handovers, 0.5);
  }
  figures.latencyFrames = contender->latencyFrames();
  figures.callbackFrames = step;
  figures.wetOnly = contender->wetOnly();
  contender.reset();
  figures.peakRssKb = peakResidentKb();
  figures.ok = true;
}

}  // namespace

SharedStereo::SharedStereo(std::size_t count) : frames(count) {
  void* memory = mmap(nullptr, 2 * count * sizeof(float) + 1, PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the shared output");
  base = static_cast<float*>(memory);
}

SharedStereo::~SharedStereo() { munmap(base, 2 * frames * sizeof(float) + 1); }

RunFigures runContender(const ContenderFactory& factory, const std::string& wavPath,
                        const StereoSignal& input, SharedStereo& output, bool realTimePacing) {
  void* memory = mmap(nullptr, sizeof(RunFigures), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the shared figures");
  RunFigures* shared = new (memory) RunFigures();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    runInChild(factory, wavPath, input, output, realTimePacing, *shared);
    std::fflush(stdout);
    _exit(0);
  }
  RunFigures figures;
  int status = 0;
  if (child < 0) {
    copyText(figures.reason, sizeof figures.reason, "fork failed");
  } else if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    figures = *shared;
    figures.ok = false;
    copyText(figures.reason, sizeof figures.reason, "the run crashed");
  } else {
    figures = *shared;
  }
  munmap(memory, sizeof(RunFigures));
  return figures;
}

}  // namespace bench
