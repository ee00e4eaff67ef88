#include "irLib/AutoResetEvent.h"

namespace IRLib {

void AutoResetEvent::set() {
  {
    std::lock_guard<std::mutex> guard(lock);
    isSet = true;
  }
  signalled.notify_one();
}

void AutoResetEvent::reset() {
  std::lock_guard<std::mutex> guard(lock);
  isSet = false;
}

void AutoResetEvent::wait() {
  std::unique_lock<std::mutex> guard(lock);
  signalled.wait(guard, [this] { return isSet; });
  isSet = false;
}

}  // namespace IRLib
