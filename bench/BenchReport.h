// The benchmark's table: one section per impulse-response length with a row
// per contender, the ratios ours / peer and the arithmetic floor; then one
// summary row per length (ours, the peers, the ratios, the worst block, the
// floor), the instances that run at once, and the engine's targets.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "bench/ContenderRun.h"
#include "bench/InstanceMemory.h"
#include "bench/MachineLimits.h"
#include "bench/OutputCheck.h"
#include "bench/ScaleRun.h"

namespace bench {

enum class Role { Ours, FftwPeer, ZitaUniform, ZitaNonUniform, Lsp };

struct ContenderResult {
  RunFigures figures;
  Role role = Role::Ours;
  OutputAgreement agreement;  // all frames against the FFTW peer
  double linearError = -1;    // at the checked frames against linear convolution; < 0: not checked
};

struct LengthResult {
  double irSeconds = 0;
  unsigned partitions = 0;
  double audioSeconds = 0;
  std::size_t linearFrames = 0;  // frames per channel checked against linear convolution
  std::vector<ContenderResult> contenders;
  ArithmeticFloor floor;      // of the engine's own partitioning
  ArithmeticFloor bestFloor;  // of the best two-level partitioning
};

// The crowd of one contender: its counts on 2 cores and on all cores.
struct CrowdCounts {
  std::string name;
  double cpuShare = 0;  // one instance's CPU per second of audio, from its length's run
  double residentMb = 0;  // one instance's peak resident memory there (RSS+)
  std::vector<ScaleResult> results;
};

struct ScaleReport {
  double irSeconds = 0;
  CrowdCounts ours;
  CrowdCounts zita;  // zita non-uniform, as a host runs it
  bool bracketed = false;  // counts only within a factor of two (--quick)
};

// Resident memory per instance at one length, ours and zita non-uniform's
// (as the crowd runs it): further instances of the same file, and each of
// its own file.
struct MemoryRow {
  double irSeconds = 0;
  unsigned instances = 0;  // loaded in each child
  InstanceMemory oursSame, oursOwn, zitaSame, zitaOwn;
};

void printMachine(std::FILE* out, const MachineLimits& limits, const std::string& processor);
void printLength(std::FILE* out, const LengthResult& result);
void printOverview(std::FILE* out, const std::vector<LengthResult>& results);
void printScale(std::FILE* out, const ScaleReport& scale);
// The memory rows and their targets; true when every target was met.
bool printMemory(std::FILE* out, const std::vector<MemoryRow>& rows);
// One phase's CPU per audio second per thread group, and what no listed thread holds.
void printThreads(std::FILE* out, const char* phase, const ThreadShare* shares, unsigned groups, double cpuSeconds,
                  double audioSeconds);
// True when every target was met.
bool printSummary(std::FILE* out, const std::vector<LengthResult>& results, const ScaleReport& scale);

}  // namespace bench
