#include "irLib/ShapingRebuild.h"

#include <thread>
#include <utility>

namespace IRLib {

namespace {

constexpr const char* kRebuildThreadName = "qm-reshape";

}  // namespace

bool ShapingRebuild::start(const LoadedResponse& playing, const ResponseBuilder& builder,
                           const ShapingMailbox& controls, const PlayingHistory& past,
                           std::function<void()> onDone) {
  if (isRunning()) return false;
  const auto now = std::chrono::steady_clock::now();
  const auto notBefore = lastStart + kRebuildInterval > now ? lastStart + kRebuildInterval : now;
  lastStart = notBefore;
  return helper.start(
      kRebuildThreadName,
      [playing, &builder, &controls, past, notBefore] {
        // Values posted while it waits are the ones it builds.
        std::this_thread::sleep_until(notBefore);
        LoadedResponse loaded = playing;
        loaded.shaping = controls.shapingSettings();
        return prepareConversion(loaded, loaded.hostRate, builder, past, nullptr);
      },
      std::move(onDone));
}

}  // namespace IRLib
