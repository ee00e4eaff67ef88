// Runs one contender in a child process, so that its peak resident memory
// and its CPU time are its own, and brings back its figures and its output.
//
// Thread contract: called from the benchmark's main thread; the child is
// single-threaded apart from the threads the contender starts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "bench/BenchSignals.h"
#include "bench/Contender.h"

namespace bench {

using ContenderFactory = std::function<std::unique_ptr<Contender>()>;

// The paced phase: 48 engine blocks of audio at the audio rate, after a
// warm-up of 4 blocks (for 512-frame calls: 384 calls after 32).
constexpr unsigned kPacedBlocks = 48;
constexpr unsigned kPacedWarmUpBlocks = 4;
// The flat-out run's first engine blocks, timed apart: cold caches, the
// first transforms and the worker's first wake-ups.
constexpr unsigned kFlatOutWarmUpBlocks = 8;
constexpr unsigned kBreakdownThreads = 8;

// CPU time of the threads of one name (the engine's worker, the runtime's
// stream threads, the audio thread...) over the flat-out run after its warm-up.
struct ThreadShare {
  char name[20] = {};
  unsigned threads = 0;
  double seconds = 0;
};

// Plain data, written by the child into memory shared with the parent.
// Every CPU figure is the process clock (getrusage: user + system of all
// threads) over one phase, unless its comment says otherwise.
struct RunFigures {
  bool ok = false;
  char name[64] = {};
  char device[128] = {};
  char reason[160] = {};
  double loadSeconds = 0;     // wall time of the load (and settle)
  double loadCpuSeconds = 0;  // process clock over the load
  double warmUpCpuSeconds = 0;    // the flat-out run's first kFlatOutWarmUpBlocks blocks
  double warmUpAudioSeconds = 0;
  double cpuSeconds = 0;     // the flat-out run after its warm-up
  double wallSeconds = 0;
  double audioSeconds = 0;   // of that run
  double pacedCpuSeconds = 0;    // paced at the audio rate after its warm-up, the copy baselines left out
  double pacedAudioSeconds = 0;
  double wholeCpuSeconds = 0;    // the whole child process, start to exit (the parent's wait4)
  // The flat-out run after its warm-up per thread (thread CPU clocks); the
  // remainder of cpuSeconds is threads that ended meanwhile.
  ThreadShare threads[kBreakdownThreads];
  unsigned threadGroups = 0;
  ThreadShare pacedThreads[kBreakdownThreads];  // the same over the paced phase (the mover left out)
  unsigned pacedThreadGroups = 0;
  double medianBlockSeconds = 0;  // per 4096 frames
  double worstBlockSeconds = 0;
  // Per 512-frame call, paced at the audio rate; 0 for block-wise contenders.
  double medianCallbackSeconds = 0;
  double slowCallbackSeconds = 0;  // the slowest paced call
  double medianCopySeconds = 0;      // bare copies of a call (CopyBaseline), timed alongside
  double medianHandoverSeconds = 0;  // the same through a worker (HandoverCopy)
  std::uint64_t latePacedCallbacks = 0;  // paced calls that waited for the worker
  bool countsLate = false;               // the contender counts them
  bool realTimePacing = false;  // the paced calls ran at SCHED_FIFO
  long peakRssKb = 0;   // high-water mark of the child
  long baseRssKb = 0;   // resident before the load (input, output, libraries)
  int latencyFrames = -1;
  unsigned callbackFrames = 0;
  bool wetOnly = false;
};

// Output of a run: one array per channel of `frames` samples, shared with
// the child that writes it.
class SharedStereo {
 public:
  explicit SharedStereo(std::size_t frames);
  ~SharedStereo();
  SharedStereo(const SharedStereo&) = delete;
  SharedStereo& operator=(const SharedStereo&) = delete;
  float* channel(int c) const { return base + std::size_t(c) * frames; }
  std::size_t size() const { return frames; }

 private:
  float* base = nullptr;
  std::size_t frames = 0;
};

// `input` holds the audio followed by silence, all of which is processed.
// With `realTimePacing` the paced calls run at a real-time priority
// (SCHED_FIFO, as a host's audio thread), the contender's threads at theirs.
// The paced phase lasts `pacedBlocks` engine blocks of audio (at most 384
// calls); the first overload takes pacedBlocksOfRuns.
RunFigures runContender(const ContenderFactory& factory, const std::string& wavPath,
                        const StereoSignal& input, SharedStereo& output, bool realTimePacing = false);
RunFigures runContender(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                        SharedStereo& output, bool realTimePacing, unsigned pacedBlocks);
// Set once by the benchmark's options (shorter with --quick).
extern unsigned pacedBlocksOfRuns;

// This process's resident size and its high-water mark, in KB.
long residentKb();
long peakResidentKb();
// Free memory that malloc keeps goes back to the system and the high-water
// mark restarts at what is resident now; false when it cannot be reset.
bool restartPeakResident();

// The real-time priority the benchmark's audio thread takes (JACK's
// default level); the contenders' workers keep the priority they give them.
constexpr int kAudioThreadPriority = 10;
// The stand-in audio thread's name from the end of the load on.
constexpr const char* kAudioThreadName = "bench-audio";

}  // namespace bench
