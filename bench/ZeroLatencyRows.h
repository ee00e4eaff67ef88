// The zero-latency mode's rows: for each response length and host block,
// the head alone (HeadConvolver driven directly), the whole engine in zero
// mode and zita-convolver at 64-sample latency, each in a child process of
// its own (ContenderRun), its CPU time per audio second from a run as fast
// as it takes the input and its callbacks paced at the audio rate on a
// real-time audio thread; every output checked against linear convolution
// (the head against the convolution with its part of the response).
//
// Thread contract: called from the benchmark's main thread.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchReport.h"

namespace bench {

// Makes a contender fed host blocks of the given number of frames.
using BlockContenderFactory = std::function<std::unique_ptr<Contender>(unsigned frames)>;

// The head's CPU per audio second at 64-frame calls, by part (HeadBreakdown).
struct HeadShares {
  bool measured = false;
  double direct = 0;         // the first 64 samples, in direct form
  double partitions64 = 0;   // up to 512 samples, in 64-sample partitions
  double partitions512 = 0;  // up to the head's end, in 512-sample partitions
};

struct ZeroLatencyContenders {
  BlockContenderFactory head;   // HeadContender
  BlockContenderFactory whole;  // the engine with zeroLatency
  // The head's parts on a response, fed with an input (optional).
  std::function<HeadShares(const StereoSignal& response, const StereoSignal& input)> headShares;
};

struct ZeroLatencyRow {
  double irSeconds = 0;
  unsigned frames = 0;
  double audioSeconds = 0;
  ContenderResult head;
  ContenderResult whole;
  ContenderResult zita;
  HeadShares headShares;  // in the response's first row
};

std::vector<ZeroLatencyRow> runZeroLatencyRows(const ZeroLatencyContenders& contenders, double audioSeconds,
                                               const std::string& folder);
void printZeroLatencyRows(std::FILE* out, const std::vector<ZeroLatencyRow>& rows);
// True when every target was met.
bool printZeroLatencyTargets(std::FILE* out, const std::vector<ZeroLatencyRow>& rows);

}  // namespace bench
