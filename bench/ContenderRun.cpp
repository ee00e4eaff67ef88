#include "bench/ContenderRun.h"

#include "bench/BenchClock.h"

#include "bench/CopyBaseline.h"
#include "bench/HandoverCopy.h"
#include "bench/ThreadTimes.h"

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

unsigned pacedBlocksOfRuns = kPacedBlocks;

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

namespace {

constexpr unsigned kEngineBlock = 4096;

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

double threadCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &used);
  return double(used.tv_sec) + 1e-9 * double(used.tv_nsec);
}

// A host calls back once per period of audio and the engine's worker is idle
// between its blocks; the callback's cost is measured that way, on a short
// stretch of the input, after the run as fast as possible. In every period
// the two copy baselines of the same size (other input frames) are timed as
// well, the three in turn in every order, so that all meet the caches the
// worker left. The process clock over the judged periods, less the
// baselines' time (their calls on this thread, the hand-over's mover
// thread), is the contender's paced CPU time.
struct PacedTimes {
  std::uint64_t lateCallbacks = 0;
  std::vector<double> callbacks;
  std::vector<double> handovers;  // HandoverCopy
  std::vector<double> copies;     // CopyBaseline
  double cpuSeconds = 0;
  double audioSeconds = 0;
  std::vector<ThreadTimes::Share> threads;  // the mover left out
  std::string audioThreadName;
};

double moverSeconds(const std::vector<ThreadTimes::Share>& shares) {
  for (const ThreadTimes::Share& share : shares)
    if (share.name == HandoverCopy::kMoverThreadName) return share.seconds;
  return 0;
}

PacedTimes pacedCallbackSeconds(Contender& contender, const StereoSignal& input, unsigned pacedBlocks) {
  const unsigned step = contender.callbackFrames();
  // 384 calls of 512 frames after 32; fewer of longer calls, at most the
  // same stretch of audio.
  const unsigned calls = std::max(1u, std::min(384u, pacedBlocks * kEngineBlock / step));
  const unsigned warmUpCalls = std::max(1u, calls / 12);
  CopyBaseline copier;
  copier.load("");
  HandoverCopy handover;
  std::vector<float> scratch(6 * std::size_t(step));
  PacedTimes times;
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  times.audioThreadName = name;
  std::vector<double>* lists[3] = {&times.callbacks, &times.handovers, &times.copies};
  for (std::vector<double>* list : lists) list->reserve(calls);
  const long periodNs = long(1e9 * step / kSampleRate);
  const std::size_t stretch = input[0].size() / 3;  // one third of the input for each
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  bool processed = true;
  std::uint64_t lateBefore = contender.lateCallbacks();
  const unsigned total = warmUpCalls + calls;
  const std::size_t stretchCalls = stretch / step;  // the input is reused from its start when short
  // The audio thread's own time counts only inside the contender's calls:
  // its wake-ups, the baselines and this loop are the host's.
  double cpuBefore = 0, audioThreadBefore = 0, insideSeconds = 0;
  ThreadTimes threadsBefore;
  for (unsigned n = 0; processed && stretchCalls > 0 && n < total; ++n) {
    // The run as fast as possible leaves up to two blocks of input queued;
    // the warm-up lets the worker catch up before anything is recorded.
    const bool record = n >= warmUpCalls;
    if (n == warmUpCalls) {
      lateBefore = contender.lateCallbacks();
      threadsBefore = ThreadTimes::read();
      cpuBefore = processCpuSeconds();
      audioThreadBefore = threadCpuSeconds();
    }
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
      const double cpuAtCall = threadCpuSeconds();
      if (which == 0)
        processed = contender.process(in, out, step);
      else if (which == 1)
        handover.process(in, out, step);
      else
        copier.process(in, out, step);
      if (record) lists[which]->push_back(monotonicSeconds() - before);
      if (record && which == 0) insideSeconds += threadCpuSeconds() - cpuAtCall;
    }
  }
  const double judged = processCpuSeconds() - cpuBefore;
  const double audioThreadOutside = threadCpuSeconds() - audioThreadBefore - insideSeconds;
  times.threads = ThreadTimes::read().since(threadsBefore);
  times.cpuSeconds = std::max(0.0, judged - audioThreadOutside - moverSeconds(times.threads));
  times.threads.erase(std::remove_if(times.threads.begin(), times.threads.end(),
                                     [](const ThreadTimes::Share& share) {
                                       return share.name == HandoverCopy::kMoverThreadName;
                                     }),
                      times.threads.end());
  for (ThreadTimes::Share& share : times.threads)
    if (share.name == times.audioThreadName) share.seconds = std::max(0.0, share.seconds - audioThreadOutside);
  times.audioSeconds = double(times.callbacks.size()) * step / kSampleRate;
  times.lateCallbacks = contender.lateCallbacks() - lateBefore;
  return times;
}

void keepBreakdown(const std::vector<ThreadTimes::Share>& shares, ThreadShare* kept, unsigned& groups) {
  groups = 0;
  for (const ThreadTimes::Share& share : shares) {
    if (groups == kBreakdownThreads) break;
    ThreadShare& one = kept[groups++];
    copyText(one.name, sizeof one.name, share.name);
    one.threads = share.threads;
    one.seconds = share.seconds;
  }
}

void runInChild(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                SharedStereo& output, bool realTimePacing, unsigned pacedBlocks, RunFigures& figures) {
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

  double cpuMark = processCpuSeconds();
  double start = monotonicSeconds();
  const bool loaded = contender->load(wavPath);
  copyText(figures.device, sizeof figures.device, contender->device());
  if (!loaded) {
    copyText(figures.reason, sizeof figures.reason, contender->reason());
    return;
  }
  contender->settle();
  figures.loadSeconds = monotonicSeconds() - start;
  // Threads made by the load inherited the program's name; the audio
  // thread's own share is then told apart from theirs.
  pthread_setname_np(pthread_self(), kAudioThreadName);
  figures.loadCpuSeconds = processCpuSeconds() - cpuMark;

  // Flat out: the first blocks apart, then the rest with its breakdown.
  const std::size_t warmUpFrames = std::min<std::size_t>(frames / 2, kFlatOutWarmUpBlocks * kEngineBlock);
  cpuMark = processCpuSeconds();
  ThreadTimes threadsAtStart;
  bool processed = true;
  std::size_t steadyFrom = 0;
  for (std::size_t at = 0; processed && at + step <= frames; at += step) {
    if (steadyFrom == 0 && at >= warmUpFrames) {
      const double now = processCpuSeconds();
      figures.warmUpCpuSeconds = now - cpuMark;
      figures.warmUpAudioSeconds = double(at) / kSampleRate;
      steadyFrom = at;
      threadsAtStart = ThreadTimes::read();
      cpuMark = processCpuSeconds();
      start = monotonicSeconds();
    }
    const float* in[2] = {input[0].data() + at, input[1].data() + at};
    float* out[2] = {output.channel(0) + at, output.channel(1) + at};
    const double before = monotonicSeconds();
    processed = contender->process(in, out, step);
    calls.push_back(monotonicSeconds() - before);
    contender->afterCallback(at + step);
  }
  figures.wallSeconds = monotonicSeconds() - start;
  figures.cpuSeconds = processCpuSeconds() - cpuMark;
  keepBreakdown(ThreadTimes::read().since(threadsAtStart), figures.threads, figures.threadGroups);
  figures.audioSeconds = double(frames / step * step - steadyFrom) / kSampleRate;
  if (!processed) {
    copyText(figures.reason, sizeof figures.reason, "process() refused a block");
    return;
  }

  const std::vector<double> blocks = blockSeconds(*contender, calls);
  figures.medianBlockSeconds = quantile(blocks, 0.5);
  figures.worstBlockSeconds = blocks.empty() ? 0 : *std::max_element(blocks.begin(), blocks.end());
  contender->beginPacedCalls();
  if (realTimePacing) {
    sched_param priority{};
    priority.sched_priority = kAudioThreadPriority;
    figures.realTimePacing = pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) == 0;
  }
  const PacedTimes paced = pacedCallbackSeconds(*contender, input, pacedBlocks);
  figures.pacedCpuSeconds = paced.cpuSeconds;
  figures.pacedAudioSeconds = paced.audioSeconds;
  keepBreakdown(paced.threads, figures.pacedThreads, figures.pacedThreadGroups);
  if (step < kEngineBlock) {
    figures.latePacedCallbacks = paced.lateCallbacks;
    figures.medianCallbackSeconds = quantile(paced.callbacks, 0.5);
    figures.slowCallbackSeconds =
        paced.callbacks.empty() ? 0 : *std::max_element(paced.callbacks.begin(), paced.callbacks.end());
    figures.medianCopySeconds = quantile(paced.copies, 0.5);
    figures.medianHandoverSeconds = quantile(paced.handovers, 0.5);
  }
  figures.countsLate = contender->countsLateCallbacks();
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
  return runContender(factory, wavPath, input, output, realTimePacing, pacedBlocksOfRuns);
}

RunFigures runContender(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                        SharedStereo& output, bool realTimePacing, unsigned pacedBlocks) {
  void* memory = mmap(nullptr, sizeof(RunFigures), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) throw std::runtime_error("cannot map the shared figures");
  RunFigures* shared = new (memory) RunFigures();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    runInChild(factory, wavPath, input, output, realTimePacing, pacedBlocks, *shared);
    std::fflush(stdout);
    _exit(0);
  }
  RunFigures figures;
  int status = 0;
  rusage whole{};
  if (child < 0) {
    copyText(figures.reason, sizeof figures.reason, "fork failed");
  } else if (wait4(child, &status, 0, &whole) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    figures = *shared;
    figures.ok = false;
    copyText(figures.reason, sizeof figures.reason, "the run crashed");
  } else {
    figures = *shared;
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + 1e-6 * double(t.tv_usec); };
    figures.wholeCpuSeconds = seconds(whole.ru_utime) + seconds(whole.ru_stime);
  }
  munmap(memory, sizeof(RunFigures));
  return figures;
}

}  // namespace bench
