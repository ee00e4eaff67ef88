#include "irLib/RateChangeConversion.h"

#include <exception>
#include <utility>

#include "gpu/Device.h"
#include "irLib/PreparationHelper.h"
#include "irLib/WorkerPriority.h"

namespace IRLib {

RateChangeConversion::RateChangeConversion() : helper(std::make_unique<PreparationHelper>()) {}

RateChangeConversion::~RateChangeConversion() {
  cancellation.cancel();
  helper.reset();
}

ConversionResult prepareConversion(const LoadedResponse& loaded, std::uint32_t rate, const ResponseBuilder& builder,
                                   const PlayingHistory& playing, const CancellationToken* cancel) {
  ConversionResult result;
  result.rate = rate;
  result.from = loaded.source;
  try {
    if (!CudaLib::Device(loaded.device).setActive()) {
      result.reason = "device not available";
    } else {
      result.reason = builder.convert(loaded, rate, result.prepared, cancel);
      if (result.reason.empty()) catchUpWithPlaying(result.prepared, playing, cancel);
      if (result.reason.empty() && cancelRequested(cancel)) result.reason = "cancelled";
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
                                 const PlayingHistory& playing, std::function<void()> onDone) {
  return helper->start(
      kConversionThreadName,
      [this, loaded, rate, builder, playing] { return prepareConversion(loaded, rate, builder, playing, &cancellation); },
      std::move(onDone));
}

bool RateChangeConversion::isRunning() const { return helper->isRunning(); }

bool RateChangeConversion::takeResult(ConversionResult& result) { return helper->takeResult(result); }

void RateChangeConversion::abandon() {
  cancellation.cancel();
  helper->discard();
  cancellation.reset();
}

}  // namespace IRLib
