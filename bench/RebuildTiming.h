// How quickly the plug-in follows a change: a host-rate change and a
// reshaping (Stretch) of a 10 s and of a 60 s response, each the time from
// the host's request to the first block that the new response convolves,
// median and worst of ten; and the load of a 60 s file at 96 kHz by a host
// at 48 kHz (converted on the way). Each in a child process of its own,
// through the plug-in's entry point, the audio thread paced at the host's
// rate.
//
// The response tells its shape by one spike 10 ms in (480 frames at 48 kHz,
// 441 at 44.1 kHz, 528 stretched to 110 %, 432 to 90 %) and a faint last
// sample at its end, so that the engine has the whole length's work. Before
// the first change the plug-in plays the response's length of input (flat
// out), so that its history is full and each new response is brought up to
// all of it, as after a long take. The input is a click at the start of
// every 512-frame block; the first output spike at the new distance from a
// click (after the reported latency) is the first output of the new
// response. The new response takes over the past, so that spike may belong
// to a click from before the change: the time counted ends when it comes
// out, less the latency. Reshapes come the rebuild interval apart, as
// single knob moves do (a dragged knob's are spaced out by design).
//
// Thread contract: called from the benchmark's main thread; the plug-in's
// threads live in the children.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace bench {

class PluginContender;
using PluginFactory = std::function<std::unique_ptr<PluginContender>(unsigned frames)>;

constexpr unsigned kRebuildChanges = 10;
constexpr unsigned kRebuildLengths = 2;  // 10 s and 60 s

struct RebuildSeries {
  unsigned count = 0;
  double seconds[kRebuildChanges] = {};  // request to the first block of the new response
};

struct RebuildFigures {
  bool ok = false;
  char reason[160] = {};
  RebuildSeries rateChanges[kRebuildLengths];
  RebuildSeries reshapes[kRebuildLengths];
  double loadSeconds96k = 0;     // wall time of the load of the 96 kHz file at 48 kHz
  double loadCpuSeconds96k = 0;  // the process clock over it
};

RebuildFigures measureRebuilds(const PluginFactory& factory, const std::string& folder);
// The table's lines and the targets (below 250 ms and below 1 s); true when met.
bool printRebuilds(std::FILE* out, const RebuildFigures& figures);

}  // namespace bench
