// IRLib::PreparationHelper: one normal-priority helper thread at a time that
// prepares a response off the engine's worker (a rate change, a reshaping),
// and the slot its result waits in until the worker swaps it in.
//
// Thread contract: start, isRunning, takeResult, discard and the destructor
// on the engine's worker only. The job runs on the helper, hands its result
// over under resultLock and then calls `onDone` from the helper.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>

#include "irLib/RateChangeConversion.h"

namespace IRLib {

class PreparationHelper {
 public:
  PreparationHelper() = default;
  ~PreparationHelper() { join(); }
  PreparationHelper(const PreparationHelper&) = delete;
  PreparationHelper& operator=(const PreparationHelper&) = delete;

  // Runs `job` on a helper thread named `threadName`; false when one still
  // runs or no thread could be made.
  bool start(const char* threadName, std::function<ConversionResult()> job, std::function<void()> onDone);
  bool isRunning() const { return running.load(std::memory_order_acquire); }
  // Moves a finished job's result out; false when there is none.
  bool takeResult(ConversionResult& result);
  // Waits for a running job and drops its result.
  void discard();

 private:
  void join();

  std::mutex resultLock;
  ConversionResult finished;
  bool hasResult = false;
  std::atomic<bool> running{false};
  std::thread helper;
};

}  // namespace IRLib
