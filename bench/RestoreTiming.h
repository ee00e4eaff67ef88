// What a restore costs the audio thread: a host restores a project naming
// another response (effSetChunk from a second thread) while the audio
// thread runs paced at 48 kHz in 512-frame blocks; the longest and the
// median processReplacing call from the request until 50 blocks after the
// restore returned, and the restore's own time. The plug-in plays a 2 s
// response first, then takes over a 10 s, a 60 s and (full run) a 300 s one
// from a 44.1 kHz file (converted on the way). Each in a child process of
// its own, through the plug-in's entry point.
//
// Thread contract: called from the benchmark's main thread; the plug-in's
// threads, the paced audio thread and the restoring thread live in the child.
#pragma once

#include <cstdio>
#include <string>

#include "bench/RebuildTiming.h"

namespace bench {

struct RestoreFigures {
  static constexpr unsigned kCases = 3;
  bool ok[kCases] = {};
  char reason[160] = {};
  double responseSeconds[kCases] = {};
  unsigned fileRate[kCases] = {};
  double longestCallMs[kCases] = {};
  double medianCallMs[kCases] = {};
  double restoreSeconds[kCases] = {};
  unsigned cases = 0;
};

RestoreFigures measureRestores(const PluginFactory& factory, const std::string& folder, bool quick);
// The table's lines and the target (the longest call below 5 ms); true when met.
bool printRestores(std::FILE* out, const RestoreFigures& figures);

}  // namespace bench
