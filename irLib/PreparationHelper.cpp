#include "irLib/PreparationHelper.h"

#include <pthread.h>

#include <system_error>
#include <utility>

#include "irLib/WorkerPriority.h"

namespace IRLib {

void PreparationHelper::join() {
  if (helper.joinable()) helper.join();
}

bool PreparationHelper::start(const char* threadName, std::function<ConversionResult()> job,
                              std::function<void()> onDone) {
  if (isRunning()) return false;
  join();
  running.store(true, std::memory_order_release);
  try {
    helper = std::thread([this, threadName, job = std::move(job), onDone = std::move(onDone)] {
      pthread_setname_np(pthread_self(), threadName);
      enterNormalPriority();  // started by a worker, whose priority it inherits
      ConversionResult result = job();
      {
        std::lock_guard<std::mutex> resultGuard(resultLock);
        finished = std::move(result);
        hasResult = true;
      }
      running.store(false, std::memory_order_release);
      onDone();
    });
  } catch (const std::system_error&) {
    running.store(false, std::memory_order_release);
    return false;
  }
  return true;
}

bool PreparationHelper::takeResult(ConversionResult& result) {
  std::lock_guard<std::mutex> resultGuard(resultLock);
  if (!hasResult) return false;
  result = std::move(finished);
  finished = ConversionResult{};
  hasResult = false;
  return true;
}

void PreparationHelper::discard() {
  join();
  std::lock_guard<std::mutex> resultGuard(resultLock);
  finished = ConversionResult{};
  hasResult = false;
}

}  // namespace IRLib
