#include "irLib/RateChangeConversion.h"

#include <pthread.h>

#include <exception>
#include <system_error>

#include "gpu/Device.h"
#include "irLib/WorkerPriority.h"

namespace IRLib {

RateChangeConversion::~RateChangeConversion() {
  cancellation.cancel();
  join();
}

void RateChangeConversion::join() {
  if (helper.joinable()) helper.join();
}

ConversionResult RateChangeConversion::prepare(const LoadedResponse& loaded, std::uint32_t rate,
                                               const ResponseBuilder& builder, const CancellationToken& cancel) {
  ConversionResult result;
  result.rate = rate;
  try {
    if (!CudaLib::Device(loaded.device).setActive()) {
      result.reason = "device not available";
    } else {
      result.reason = builder.convert(loaded, rate, result.prepared, &cancel);
      result.succeeded = result.reason.empty();
    }
  } catch (const std::exception&) {
    result.succeeded = false;
    result.reason = "out of memory";
  }
  if (!result.succeeded) result.prepared = PreparedResponse{};
  return result;
}

bool RateChangeConversion::start(const LoadedResponse& loaded, std::uint32_t rate, const ResponseBuilder& builder,
                                 std::function<void()> onDone) {
  if (isRunning()) return false;
  join();
  running.store(true, std::memory_order_release);
  try {
    helper = std::thread([this, loaded, rate, builder, onDone = std::move(onDone)] {
      pthread_setname_np(pthread_self(), kConversionThreadName);
      enterNormalPriority();  // started by a worker, whose priority it inherits
      ConversionResult result = prepare(loaded, rate, builder, cancellation);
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

bool RateChangeConversion::takeResult(ConversionResult& result) {
  std::lock_guard<std::mutex> resultGuard(resultLock);
  if (!hasResult) return false;
  result = std::move(finished);
  finished = ConversionResult{};
  hasResult = false;
  return true;
}

void RateChangeConversion::abandon() {
  cancellation.cancel();
  join();
  cancellation.reset();
  std::lock_guard<std::mutex> resultGuard(resultLock);
  finished = ConversionResult{};
  hasResult = false;
}

}  // namespace IRLib
