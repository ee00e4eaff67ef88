#include "irLib/WorkerPriority.h"

#include <pthread.h>
#include <sched.h>

namespace IRLib {

namespace {

bool schedule(int policy, int priority) {
  sched_param parameters{};
  parameters.sched_priority = priority;
  return pthread_setschedparam(pthread_self(), policy, &parameters) == 0;
}

}  // namespace

bool enterWorkerPriority() { return schedule(SCHED_FIFO, sched_get_priority_min(SCHED_FIFO)); }

void enterNormalPriority() { schedule(SCHED_OTHER, 0); }

}  // namespace IRLib
