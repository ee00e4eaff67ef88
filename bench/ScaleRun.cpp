#include "bench/ScaleRun.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <dirent.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "bench/InstanceMemory.h"

namespace bench {
namespace {

constexpr unsigned kCallbackFrames = 512;
// Periods after the loads that are not judged: the first blocks meet cold caches.
constexpr unsigned kWarmUpPeriods = 32;
// Half of the memory the kernel calls available, so that other work goes on.
constexpr double kMemoryShare = 0.5;
constexpr unsigned kProbeInstances = 8;  // added to the first, for the memory one more takes

enum TrialExit { kRealTime = 0, kLate = 1, kLoadFailed = 2, kOverrun = 3 };

long availableMemoryKb() {
  std::FILE* info = std::fopen("/proc/meminfo", "r");
  long available = 0;
  char line[256];
  while (info && std::fgets(line, sizeof line, info))
    if (std::sscanf(line, "MemAvailable: %ld kB", &available) == 1) break;
  if (info) std::fclose(info);
  return available;
}

// The first `cores` processors this process may use, for every thread it
// has (the threads made later inherit it from their makers).
bool restrictToCores(unsigned cores) {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  unsigned taken = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && taken < cores; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  if (taken != cores) return false;
  bool all = true;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      const int tid = std::atoi(entry->d_name);
      if (tid > 0) all = sched_setaffinity(tid, sizeof chosen, &chosen) == 0 && all;
    }
    closedir(tasks);
  }
  return all && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

unsigned allowedCoreCount() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
  return unsigned(std::max(1, CPU_COUNT(&allowed)));
}

// The instances load on as many threads as the process may use (up to 8: a
// host opening a session takes as long as it takes; the trial judges the
// playing), then every thread moves to the trial's cores.
bool loadAll(const ContenderFactory& factory, const std::string& wavPath, unsigned instances,
             std::vector<std::unique_ptr<Contender>>& engines) {
  engines.resize(instances);
  std::atomic<unsigned> next{0};
  std::atomic<bool> failed{false};
  auto loadSome = [&] {
    for (unsigned i = next++; i < instances && !failed; i = next++) {
      engines[i] = factory();
      if (!engines[i]->load(wavPath)) failed = true;
    }
  };
  std::vector<std::thread> loaders;
  const unsigned threads = std::min(instances, std::min(allowedCoreCount(), 8u));
  for (unsigned t = 1; t < threads; ++t) loaders.emplace_back(loadSome);
  loadSome();
  for (std::thread& loader : loaders) loader.join();
  return !failed;
}

void addNanoseconds(timespec& time, long nanoseconds) {
  time.tv_nsec += nanoseconds;
  while (time.tv_nsec >= 1000000000L) {
    time.tv_nsec -= 1000000000L;
    ++time.tv_sec;
  }
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// What the child saw of its late period, for the report.
struct LatePeriod {
  double wokeLateSeconds = 0;  // after the period's start
  double callsSeconds = 0;     // all instances' calls in that period
  double slowestCallSeconds = 0;
  double cpuPerInstance = 0;  // of a trial that ran in real time
  double meanCallSeconds = 0;  // its audio thread's calls, judged periods
  double systemShare = 0;      // of that CPU time, the part spent in the kernel
};

double seconds(const timespec& time) { return double(time.tv_sec) + 1e-9 * double(time.tv_nsec); }

double processCpuSeconds() {
  timespec used{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
  return seconds(used);
}

double processSystemSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_stime.tv_sec) + 1e-6 * double(usage.ru_stime.tv_usec);
}

std::uint64_t waits(const std::vector<std::unique_ptr<Contender>>& engines) {
  std::uint64_t sum = 0;
  for (const auto& engine : engines) sum += engine->lateCallbacks();
  return sum;
}

// `engines` belong to the caller, a child that ends with _exit: hundreds of
// instances are never torn down one by one.
TrialExit runTrial(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                   unsigned cores, unsigned instances, double trialSeconds, LatePeriod& late,
                   std::vector<std::unique_ptr<Contender>>& engines) {
  if (!loadAll(factory, wavPath, instances, engines)) return kLoadFailed;
  for (auto& engine : engines) engine->settle();
  if (!restrictToCores(cores)) return kLoadFailed;
  // Only now: threads the engines started must not inherit the priority.
  sched_param priority{};
  priority.sched_priority = kAudioThreadPriority;
  if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0)
    std::fprintf(stderr, "no real-time priority for the audio thread; it runs at normal priority\n");
  std::vector<float> scratch(2 * kCallbackFrames);
  float* outputs[2] = {scratch.data(), scratch.data() + kCallbackFrames};
  const long periodNs = long(1e9 * kCallbackFrames / kSampleRate);
  const unsigned periods = kWarmUpPeriods + unsigned(trialSeconds * kSampleRate / kCallbackFrames);
  const std::size_t inputCalls = input[0].size() / kCallbackFrames;
  std::uint64_t waitsBefore = 0;
  double cpuBefore = 0;
  double systemBefore = 0;
  double judgedCallSeconds = 0;
  timespec deadline{};
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  for (unsigned period = 0; period < periods; ++period) {
    if (period == kWarmUpPeriods) {
      waitsBefore = waits(engines);
      cpuBefore = processCpuSeconds();
      systemBefore = processSystemSeconds();
    }
    addNanoseconds(deadline, periodNs);
    clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr);
    const std::size_t at = (period % inputCalls) * kCallbackFrames;
    const float* inputs[2] = {input[0].data() + at, input[1].data() + at};
    timespec woke{};
    clock_gettime(CLOCK_MONOTONIC, &woke);
    timespec now = woke;
    double slowest = 0;
    for (auto& engine : engines) {
      const double callStart = seconds(now);
      engine->process(inputs, outputs, kCallbackFrames);
      clock_gettime(CLOCK_MONOTONIC, &now);
      slowest = std::max(slowest, seconds(now) - callStart);
    }
    if (period >= kWarmUpPeriods) judgedCallSeconds += seconds(now) - seconds(woke);
    timespec end = deadline;
    addNanoseconds(end, periodNs);
    if (period >= kWarmUpPeriods && !before(now, end)) {
      late = {seconds(woke) - seconds(deadline), seconds(now) - seconds(woke), slowest};
      return waits(engines) == waitsBefore ? kOverrun : kLate;
    }
  }
  const double judgedAudioSeconds = double(periods - kWarmUpPeriods) * kCallbackFrames / kSampleRate;
  const double judgedCpuSeconds = processCpuSeconds() - cpuBefore;
  late.cpuPerInstance = judgedCpuSeconds / judgedAudioSeconds / instances;
  late.systemShare = (processSystemSeconds() - systemBefore) / std::max(judgedCpuSeconds, 1e-9);
  late.meanCallSeconds = judgedCallSeconds / (double(periods - kWarmUpPeriods) * instances);
  return waits(engines) == waitsBefore ? kRealTime : kLate;
}

TrialExit trialInChild(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                       unsigned cores, unsigned instances, double trialSeconds, LatePeriod& late) {
  void* memory = mmap(nullptr, sizeof(LatePeriod), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return kLoadFailed;
  LatePeriod* shared = new (memory) LatePeriod();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    std::vector<std::unique_ptr<Contender>> engines;
    const TrialExit result = runTrial(factory, wavPath, input, cores, instances, trialSeconds, *shared, engines);
    _exit(result);
  }
  int status = 0;
  TrialExit result = kLoadFailed;
  if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) result = TrialExit(WEXITSTATUS(status));
  late = *shared;
  munmap(memory, sizeof(LatePeriod));
  return result;
}

}  // namespace

long marginalResidentKb(const ContenderFactory& factory, const std::string& wavPath) {
  const InstanceMemory memory =
      measureInstanceMemory(factory, std::vector<std::string>(kProbeInstances + 1, wavPath));
  return memory.ok ? std::max(1L, long(memory.moreMb * 1024)) : 0;
}

namespace {

void noteLate(ScaleResult& result, TrialExit outcome, const LatePeriod& period) {
  result.lateByOverrun = outcome == kOverrun;
  result.lateWokeSeconds = period.wokeLateSeconds;
  result.lateCallsSeconds = period.callsSeconds;
  result.lateSlowestCallSeconds = period.slowestCallSeconds;
}

}  // namespace

ScaleResult measureScale(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                         unsigned cores, double trialSeconds, unsigned expectedInstances, unsigned bisections,
                         long residentKbPerInstance) {
  ScaleResult result;
  result.cores = cores;
  result.marginalResidentMb = double(residentKbPerInstance) / 1024;
  result.memoryCap = unsigned(std::max(1.0, kMemoryShare * double(availableMemoryKb()) /
                                                double(std::max(1L, residentKbPerInstance))));
  unsigned good = 0, late = 0;
  unsigned trying = std::clamp(expectedInstances, 1u, result.memoryCap);
  // Doubling up until late or at the memory's limit (halving down when the
  // first guess was late), then bisecting; a trial that could not load its
  // instances bounds the search from above like the memory does.
  while (true) {
    LatePeriod period;
    const TrialExit outcome = trialInChild(factory, wavPath, input, cores, trying, trialSeconds, period);
    if (outcome == kLoadFailed) {
      // Too many to load (memory, threads, the runtime's own limits).
      result.loadFailedAt = result.loadFailedAt == 0 ? trying : std::min(result.loadFailedAt, trying);
      result.memoryCap = std::min(result.memoryCap, trying - 1);
    } else if (outcome == kRealTime) {
      if (trying > good) result.cpuPerInstance = period.cpuPerInstance;
      good = std::max(good, trying);
    } else if (late == 0 || trying < late) {
      late = trying;
      noteLate(result, outcome, period);
    }
    if (late != 0 && (good != 0 || late == 1)) break;
    if (late == 0 && good >= result.memoryCap) {
      result.failed = good == 0;
      break;
    }
    if (late != 0) trying = std::max(1u, late / 2);
    else if (result.loadFailedAt != 0) trying = good + (result.memoryCap + 1 - good) / 2;
    else trying = std::min(result.memoryCap, 2 * trying);
  }
  for (unsigned step = 0; step < bisections && late > good + 1 && !result.failed; ++step) {
    const unsigned middle = good + (late - good) / 2;
    LatePeriod period;
    const TrialExit outcome = trialInChild(factory, wavPath, input, cores, middle, trialSeconds, period);
    if (outcome == kLoadFailed) {
      result.loadFailedAt = result.loadFailedAt == 0 ? middle : std::min(result.loadFailedAt, middle);
      late = middle;
    } else if (outcome == kRealTime) {
      good = middle;
      result.cpuPerInstance = period.cpuPerInstance;
    } else {
      late = middle;
      noteLate(result, outcome, period);
    }
  }
  result.instances = good;
  result.firstLate = late;
  return result;
}

SingleTrial runSingleTrial(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                           unsigned cores, unsigned instances, double trialSeconds) {
  LatePeriod period;
  const TrialExit outcome = trialInChild(factory, wavPath, input, cores, instances, trialSeconds, period);
  SingleTrial trial;
  trial.loaded = outcome != kLoadFailed;
  trial.realTime = outcome == kRealTime;
  trial.lateByOverrun = outcome == kOverrun;
  trial.cpuPerInstance = period.cpuPerInstance;
  trial.meanCallSeconds = period.meanCallSeconds;
  trial.systemShare = period.systemShare;
  trial.lateCallsSeconds = period.callsSeconds;
  trial.lateSlowestCallSeconds = period.slowestCallSeconds;
  return trial;
}

}  // namespace bench
