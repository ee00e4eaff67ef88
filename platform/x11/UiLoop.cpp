#include "platform/x11/UiLoop.h"

#include <poll.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace qmui {

namespace {

std::vector<std::pair<void*, UiLoop::PumpFunction>>& pumps() {
  static std::vector<std::pair<void*, UiLoop::PumpFunction>> registered;
  return registered;
}

int modalLoops = 0;
// Often enough for the other windows' timers and repaints to look smooth.
constexpr int kPumpIntervalMilliseconds = 20;

}  // namespace

void UiLoop::registerPump(void* context, PumpFunction pump) {
  unregisterPump(context);
  pumps().emplace_back(context, pump);
}

void UiLoop::unregisterPump(void* context) {
  auto& list = pumps();
  list.erase(std::remove_if(list.begin(), list.end(),
                            [context](const auto& entry) { return entry.first == context; }),
             list.end());
}

void UiLoop::pumpAll(bool modal) {
  // A pump may close its window and unregister (or register another) while
  // it runs, so walk a copy and skip entries that went away meanwhile.
  const auto snapshot = pumps();
  for (const auto& entry : snapshot) {
    const auto& live = pumps();
    if (std::find(live.begin(), live.end(), entry) != live.end()) entry.second(entry.first, modal);
  }
}

void UiLoop::pumpAndWait(int descriptor) {
  pumpAll(true);
  waitForInput(descriptor);
}

void UiLoop::waitForInput(int descriptor) {
  // poll passes over a negative descriptor and just waits.
  pollfd input{descriptor, POLLIN, 0};
  poll(&input, 1, kPumpIntervalMilliseconds);
}

int UiLoop::modalDepth() { return modalLoops; }

UiLoop::ModalScope::ModalScope() { ++modalLoops; }
UiLoop::ModalScope::~ModalScope() { --modalLoops; }

}  // namespace qmui
