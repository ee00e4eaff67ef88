// RateChangeConversion: converts the loaded impulse response to a new host
// sample rate and prepares it (convolvers and, in the zero-latency mode, the
// head) through the ResponseBuilder on a normal-priority helper thread, so
// that the engine's worker keeps playing the previous response block by
// block and only swaps the finished one in at a block boundary.
//
// Thread contract: start, takeResult, abandon and the destructor are called by
// the engine's worker only. The helper thread makes the device current for
// itself, touches only the job it was given and the result slot (under
// resultLock), and calls `onDone` (which must be safe from any thread) when
// it has finished; the prepared convolvers are the worker's from takeResult
// on. Nothing here runs on or waits for the audio thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "irLib/HistoryCatchUp.h"
#include "irLib/LoadedResponse.h"
#include "irLib/ResponseBuilder.h"

namespace IRLib {

struct ConversionResult {
  // Ready for blocks, with levels of 1.0: the worker gives it its own.
  PreparedResponse prepared;
  // The host rate it was converted for, and the source it was converted
  // from: a load swapped in meanwhile makes the result stale.
  std::uint32_t rate = 0;
  std::shared_ptr<const SourceResponse> from;
  bool succeeded = false;
  std::string reason;
};

class PreparationHelper;

class RateChangeConversion {
 public:
  RateChangeConversion();
  ~RateChangeConversion();
  RateChangeConversion(const RateChangeConversion&) = delete;
  RateChangeConversion& operator=(const RateChangeConversion&) = delete;

  // Starts converting `loaded` to host rate `rate` and preparing it on its
  // device with `builder`, brought up to `playing`'s past; false when one is
  // still running or no thread could be made.
  bool start(const LoadedResponse& loaded, std::uint32_t rate, const ResponseBuilder& builder,
             const PlayingHistory& playing, std::function<void()> onDone);
  bool isRunning() const;
  // Moves a finished conversion's result out; false when there is none.
  bool takeResult(ConversionResult& result);
  // Cancels a running conversion, waits for it and drops its result (a new load).
  void abandon();

 private:
  // Seen by the helper between the conversion's pieces.
  CancellationToken cancellation;
  // After the token: destroyed (joined) first.
  std::unique_ptr<PreparationHelper> helper;
};

// `loaded` converted for host rate `rate` and prepared on its device with
// `builder`, brought up to `playing`'s past (see catchUpWithPlaying); a
// failure gives its reason. The job of a rate change and of a reshaping
// alike (the caller sets the shaping in `loaded`).
ConversionResult prepareConversion(const LoadedResponse& loaded, std::uint32_t rate, const ResponseBuilder& builder,
                                   const PlayingHistory& playing, const CancellationToken* cancel);

}  // namespace IRLib
