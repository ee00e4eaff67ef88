#include "irLib/ShapingRebuild.h"

#include <pthread.h>

#include <exception>
#include <system_error>
#include <utility>

#include "gpu/Device.h"
#include "irLib/WorkerPriority.h"

namespace IRLib {

namespace {

constexpr const char* kRebuildThreadName = "qm-reshape";

ConversionResult rebuild(LoadedResponse loaded, const ResponseBuilder& builder, const ShapingMailbox& controls) {
  ConversionResult result;
  result.rate = loaded.hostRate;
  loaded.shaping = controls.shapingSettings();
  try {
    if (!CudaLib::Device(loaded.device).setActive()) {
      result.reason = "device not available";
    } else {
      result.reason = builder.convert(loaded, loaded.hostRate, result.prepared);
      result.succeeded = result.reason.empty();
    }
  } catch (const std::exception&) {
    result.reason = "out of memory";
  }
  if (!result.succeeded) result.prepared = PreparedResponse{};
  return result;
}

}  // namespace

ShapingRebuild::~ShapingRebuild() { join(); }

void ShapingRebuild::join() {
  if (helper.joinable()) helper.join();
}

bool ShapingRebuild::start(const LoadedResponse& playing, const ResponseBuilder& builder,
                           const ShapingMailbox& controls, std::function<void()> onDone) {
  if (isRunning()) return false;
  join();
  const auto now = std::chrono::steady_clock::now();
  const auto notBefore = lastStart + kRebuildInterval > now ? lastStart + kRebuildInterval : now;
  lastStart = notBefore;
  running.store(true, std::memory_order_release);
  try {
    helper = std::thread([this, playing, &builder, &controls, notBefore, onDone = std::move(onDone)] {
      pthread_setname_np(pthread_self(), kRebuildThreadName);
      enterNormalPriority();  // started by a worker, whose priority it inherits
      // Values posted while it waits are the ones it builds.
      std::this_thread::sleep_until(notBefore);
      ConversionResult result = rebuild(playing, builder, controls);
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

bool ShapingRebuild::takeResult(ConversionResult& result) {
  std::lock_guard<std::mutex> resultGuard(resultLock);
  if (!hasResult) return false;
  result = std::move(finished);
  finished = ConversionResult{};
  hasResult = false;
  return true;
}

void ShapingRebuild::abandon() {
  join();
  std::lock_guard<std::mutex> resultGuard(resultLock);
  finished = ConversionResult{};
  hasResult = false;
}

}  // namespace IRLib
