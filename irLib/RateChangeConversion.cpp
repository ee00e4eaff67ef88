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

ConversionResult RateChangeConversion::prepare(const SourceResponse& source, std::uint32_t rate,
                                               std::int32_t device, const CancellationToken& cancel) {
  ConversionResult result;
  result.rate = rate;
  try {
    std::vector<std::vector<float>> channels;
    if (!CudaLib::Device(device).setActive()) {
      result.reason = "device not available";
    } else if (prepareResponse(source, rate, channels, result.reason, &cancel)) {
      auto prepared = std::make_unique<MultichannelConvolver>();
      result.succeeded = prepared->setImpulseResponses(channels);
      if (result.succeeded) result.prepared = std::move(prepared);
      else result.reason = "not prepared on the device";
    }
  } catch (const std::exception&) {
    result.succeeded = false;
    result.prepared.reset();
    result.reason = "out of memory";
  }
  return result;
}

bool RateChangeConversion::start(std::shared_ptr<const SourceResponse> source, std::uint32_t rate,
                                 std::int32_t device, std::function<void()> onDone) {
  if (isRunning()) return false;
  join();
  running.store(true, std::memory_order_release);
  try {
    helper = std::thread([this, source = std::move(source), rate, device, onDone = std::move(onDone)] {
      pthread_setname_np(pthread_self(), kConversionThreadName);
      enterNormalPriority();  // started by a worker, whose priority it inherits
      ConversionResult result = prepare(*source, rate, device, cancellation);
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
