#include "irLib/PriorityInheritanceMutex.h"

#include <system_error>

namespace IRLib {

PriorityInheritanceMutex::PriorityInheritanceMutex() {
  pthread_mutexattr_t attributes;
  if (pthread_mutexattr_init(&attributes) == 0) {
    inheriting = pthread_mutexattr_setprotocol(&attributes, PTHREAD_PRIO_INHERIT) == 0 &&
                 pthread_mutex_init(&handle, &attributes) == 0;
    pthread_mutexattr_destroy(&attributes);
  }
  if (!inheriting && pthread_mutex_init(&handle, nullptr) != 0)
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "mutex");
}

PriorityInheritanceMutex::~PriorityInheritanceMutex() { pthread_mutex_destroy(&handle); }

// Errors here (a deadlock the caller made, a lock it does not own) are the
// caller's bug; std::mutex reports them the same way.
void PriorityInheritanceMutex::lock() {
  const int status = pthread_mutex_lock(&handle);
  if (status != 0) throw std::system_error(status, std::generic_category(), "mutex lock");
}

bool PriorityInheritanceMutex::try_lock() { return pthread_mutex_trylock(&handle) == 0; }

void PriorityInheritanceMutex::unlock() { pthread_mutex_unlock(&handle); }

}  // namespace IRLib
