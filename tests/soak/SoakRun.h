// One soak run through our command-line host's PluginHost: an audio thread
// with random block sizes, two automation threads, the loading thread (the
// host's user-interface thread, which also opens and closes the editor),
// a verifier and a watchdog; the plug-in is destroyed at a random moment
// after the audio stops.
#pragma once

#include <cstdint>
#include <string>

#include "StreamVerifier.h"

namespace soak {

struct SoakOptions {
  std::string pluginPath;
  double audioSeconds = 600.0;
  double speed = 8.0;  // times real time; 0 renders as fast as possible
  std::uint64_t seed = 1;
  int minLoadGapMs = 100;
  int maxLoadGapMs = 400;
  bool editor = true;             // when a display is there and the plug-in has one
  double watchdogSeconds = 120.0;  // longest time any thread may make no progress
  std::uint32_t maxBlock = 16384;
  std::uint32_t aboveRingBlock = 24576;
};

struct SoakFigures {
  std::uint64_t frames = 0;
  std::uint64_t calls = 0;
  std::uint32_t largestBlock = 0;
  std::uint32_t goodLoads = 0;
  std::uint32_t badLoads = 0;
  std::uint32_t editorOpenings = 0;
  std::uint64_t automationCalls = 0;
  double wallSeconds = 0.0;
  std::uint64_t peakRssKiB = 0;
  std::uint64_t rssAfterWarmUpKiB = 0;
  std::uint64_t largestRssAfterWarmUpKiB = 0;
  std::string destruction;
  VerifierFigures verifier;
};

// Throws std::runtime_error when the run cannot start (no plug-in, ...).
SoakFigures runSoak(const SoakOptions& options);

}  // namespace soak
