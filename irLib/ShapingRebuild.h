// IRLib::ShapingRebuild: prepares the playing response again with new
// shaping settings (Start, Length, fades, Stretch, Reverse) on a
// normal-priority helper thread, so that the worker keeps playing the
// previous response and only swaps the new one in at a block boundary.
//
// A dragged knob posts many values: one rebuild runs at a time, none starts
// sooner than kRebuildInterval after the previous one started (the helper
// waits out the rest), and each takes the mailbox's newest settings when it
// begins, not when it was asked for. The worker starts another when the
// settings moved on meanwhile, so the last value always lands.
//
// Thread contract: start, isRunning, takeResult, abandon and the destructor
// on the engine's worker only. The helper touches only its job, the
// mailbox (reads) and the result slot (under resultLock), and calls
// `onDone` (safe from any thread) when it has finished.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "irLib/LoadedResponse.h"
#include "irLib/PreparationHelper.h"
#include "irLib/RateChangeConversion.h"
#include "irLib/ResponseBuilder.h"
#include "irLib/ShapingMailbox.h"

namespace IRLib {

// A knob dragged for a second rebuilds at most five times.
constexpr std::chrono::milliseconds kRebuildInterval{200};

class ShapingRebuild {
 public:
  ShapingRebuild() = default;
  ShapingRebuild(const ShapingRebuild&) = delete;
  ShapingRebuild& operator=(const ShapingRebuild&) = delete;

  // Starts rebuilding `playing` (its host rate, device and latency mode)
  // with the settings `controls` hold once the interval allows; false when
  // one still runs or no thread could be made.
  // The rebuilt response is brought up to `past` (see catchUpWithPlaying).
  bool start(const LoadedResponse& playing, const ResponseBuilder& builder, const ShapingMailbox& controls,
             const PlayingHistory& past, std::function<void()> onDone);
  bool isRunning() const { return helper.isRunning(); }
  // Moves a finished rebuild's result out (its record holds the settings
  // it was built with); false when there is none.
  bool takeResult(ConversionResult& result) { return helper.takeResult(result); }
  // Waits for a running rebuild and drops its result (a new load).
  void abandon() { helper.discard(); }

 private:
  std::chrono::steady_clock::time_point lastStart{};
  PreparationHelper helper;
};

}  // namespace IRLib
