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

#include "irLib/LoadedResponse.h"
#include "irLib/ResponseBuilder.h"

namespace IRLib {

struct ConversionResult {
  // Ready for blocks, with levels of 1.0: the worker gives it its own.
  PreparedResponse prepared;
  // The host rate it was converted for.
  std::uint32_t rate = 0;
  bool succeeded = false;
  std::string reason;
};

class RateChangeConversion {
 public:
  RateChangeConversion() = default;
  ~RateChangeConversion();
  RateChangeConversion(const RateChangeConversion&) = delete;
  RateChangeConversion& operator=(const RateChangeConversion&) = delete;

  // Starts converting `loaded` to host rate `rate` and preparing it on its
  // device with `builder`; false when one is still running or no thread
  // could be made.
  bool start(const LoadedResponse& loaded, std::uint32_t rate, const ResponseBuilder& builder,
             std::function<void()> onDone);
  bool isRunning() const { return running.load(std::memory_order_acquire); }
  // Moves a finished conversion's result out; false when there is none.
  bool takeResult(ConversionResult& result);
  // Cancels a running conversion, waits for it and drops its result (a new load).
  void abandon();

 private:
  void join();
  static ConversionResult prepare(const LoadedResponse& loaded, std::uint32_t rate, const ResponseBuilder& builder,
                                  const CancellationToken& cancel);

  std::mutex resultLock;
  ConversionResult finished;
  bool hasResult = false;
  std::atomic<bool> running{false};
  // Seen by the helper between the conversion's pieces.
  CancellationToken cancellation;
  std::thread helper;
};

}  // namespace IRLib
