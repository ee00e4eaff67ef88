// How many instances of the engine run at once in real time: one stand-in
// audio thread calls every instance's 512-frame process() once per period,
// paced at the audio rate, while the process may use only a given number
// of cores. A trial fails when any call waited for its instance's worker
// (the engine's own count) or when one period's calls did not end within
// the period: a late block either way. The audio thread runs at a
// real-time priority, as a host's does. Each trial is a child process.
//
// Thread contract: called from the benchmark's main thread; the engines'
// threads live in the child.
#pragma once

#include <string>

#include "bench/ContenderRun.h"

namespace bench {

struct ScaleResult {
  unsigned cores = 0;
  unsigned instances = 0;  // the most that ran without a late block
  unsigned firstLate = 0;  // the fewest found late (0: none was)
  bool lateByOverrun = false;  // there, the calls overran a period (else one waited for a worker)
  // That trial's first late period: how late the audio thread woke, how
  // long all calls took, the slowest call (0 when the trial ended late
  // only by the wait count).
  double lateWokeSeconds = 0;
  double lateCallsSeconds = 0;
  double lateSlowestCallSeconds = 0;
  // CPU time of the whole trial process per second of audio and instance in
  // the largest trial that ran in real time (its judged periods only).
  double cpuPerInstance = 0;
  unsigned memoryCap = 0;  // most instances the free memory allows
  double marginalResidentMb = 0;  // resident memory one more instance adds to a crowd
  bool failed = false;     // not even one instance could be loaded
  unsigned loadFailedAt = 0;  // the fewest instances a trial could not load (0: none)
};

// What one more instance adds to a crowd's resident memory: the growth from
// one instance to nine, each having processed a few blocks, in a child; 0
// when they could not load.
long marginalResidentKb(const ContenderFactory& factory, const std::string& wavPath);

// `expectedInstances`: where the search starts (from one instance's CPU
// share); half the free memory bounds it, at `residentKbPerInstance` each.
// The search doubles (or halves) until a count runs and its double is late,
// then `bisections` refine it.
ScaleResult measureScale(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                         unsigned cores, double trialSeconds, unsigned expectedInstances, unsigned bisections,
                         long residentKbPerInstance);

// One trial of `instances` on `cores`, for profiling a crowd: whether it
// ran in real time, and its CPU time per instance and second of audio.
struct SingleTrial {
  bool realTime = false;
  bool loaded = false;
  bool lateByOverrun = false;
  double cpuPerInstance = 0;
  double meanCallSeconds = 0;  // one instance's process() call, on average
  double systemShare = 0;      // of the CPU time, the part spent in the kernel
  double lateCallsSeconds = 0;  // the late period's calls, all instances
  double lateSlowestCallSeconds = 0;
};
SingleTrial runSingleTrial(const ContenderFactory& factory, const std::string& wavPath, const StereoSignal& input,
                           unsigned cores, unsigned instances, double trialSeconds);

}  // namespace bench
