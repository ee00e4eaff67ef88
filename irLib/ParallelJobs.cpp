#include "irLib/ParallelJobs.h"

#include <exception>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

namespace IRLib {

namespace {

struct JobOutcome {
  bool succeeded = false;
  std::exception_ptr thrown;
};

void runOne(const std::function<bool(std::size_t)>& job, std::size_t index, JobOutcome& outcome) {
  try {
    outcome.succeeded = job(index);
  } catch (...) {
    outcome.thrown = std::current_exception();
  }
}

}  // namespace

bool runInParallel(std::size_t count, const std::function<bool(std::size_t)>& job) {
  if (count == 0) return true;
  std::vector<JobOutcome> outcomes(count);
  std::vector<std::thread> threads;
  threads.reserve(count - 1);
  std::vector<std::size_t> onCaller{0};
  for (std::size_t index = 1; index < count; ++index) {
    try {
      threads.emplace_back(runOne, std::cref(job), index, std::ref(outcomes[index]));
    } catch (const std::system_error&) {
      onCaller.push_back(index);
    }
  }
  for (const std::size_t index : onCaller) runOne(job, index, outcomes[index]);
  for (std::thread& thread : threads) thread.join();
  bool all = true;
  for (const JobOutcome& outcome : outcomes) {
    if (outcome.thrown) std::rethrow_exception(outcome.thrown);
    all = all && outcome.succeeded;
  }
  return all;
}

}  // namespace IRLib
