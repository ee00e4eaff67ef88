// What one instance costs in resident memory, measured in a child process
// of its own: the first instance alone (the peak above the resident size
// before its load, as the length runs measure RSS+, less the pages of
// mapped files it touched: library code, shared by every process), then
// what each further instance adds to the resident size once loaded and a
// few blocks in. The further instances load the files given: all the same
// file (a session that plays one response in several instances) or each
// its own.
//
// Thread contract: called from the benchmark's main thread; the instances'
// threads live in the child.
#pragma once

#include <string>
#include <vector>

#include "bench/ContenderRun.h"

namespace bench {

struct InstanceMemory {
  bool ok = false;
  double aloneMb = 0;  // peak resident memory of the first instance, from its load on
  double moreMb = 0;   // resident memory each further instance added, on average
};

// Loads one instance per path, in order (at least two paths), in a child
// forked from this process (which may hold freed memory that the child's
// instances then reuse unseen: good enough for the crowd's bound).
InstanceMemory measureInstanceMemory(const ContenderFactory& factory, const std::vector<std::string>& wavPaths);

// The same in a fresh image of this program (`kMemoryProbeOption`), so that
// nothing the benchmark freed before counts for the instances: `contender`
// names the factory there ("ours" or "zita").
InstanceMemory measureInstanceMemoryAfresh(const std::string& contender, const std::vector<std::string>& wavPaths);

// That image's work: reports "ok aloneKb moreKb" on `reportFd` and exits.
[[noreturn]] int runMemoryProbe(const ContenderFactory& factory, int reportFd, const std::vector<std::string>& wavPaths);

constexpr const char* kMemoryProbeOption = "--memory-probe";

}  // namespace bench
