// The benchmark's table: one section per impulse-response length with a row
// per contender, the ratios ours / peer, the arithmetic floor, and at the end
// a summary of the engine's targets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ContenderRun.h"
#include "bench/MachineLimits.h"
#include "bench/OutputCheck.h"

namespace bench {

struct ContenderResult {
  RunFigures figures;
  OutputAgreement agreement;
  bool isOurs = false;
  bool isReference = false;
  bool isZitaUniform = false;
};

struct LengthResult {
  double irSeconds = 0;
  unsigned partitions = 0;
  double audioSeconds = 0;
  std::vector<ContenderResult> contenders;
  ArithmeticFloor floor;
};

void printMachine(std::FILE* out, const MachineLimits& limits, const std::string& processor);
void printLength(std::FILE* out, const LengthResult& result);
// True when every target was met.
bool printSummary(std::FILE* out, const std::vector<LengthResult>& results);

}  // namespace bench
