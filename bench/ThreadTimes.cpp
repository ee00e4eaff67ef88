#include "bench/ThreadTimes.h"

#include <dirent.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// Linux names another thread's CPU clock by its id (the per-thread,
// scheduler-time encoding of clockid_t); it answers for threads of this
// process only, with nanosecond resolution (the tick counts of
// /proc/.../stat are 10 ms).
clockid_t threadClock(int tid) {
  constexpr clockid_t kPerThread = 4, kScheduler = 2;
  return clockid_t((~unsigned(tid)) << 3) | kPerThread | kScheduler;
}

std::string threadName(int tid) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/comm", tid);
  std::FILE* file = std::fopen(path, "r");
  char name[64] = "?";
  if (file) {
    if (!std::fgets(name, sizeof name, file)) std::strcpy(name, "?");
    std::fclose(file);
  }
  name[std::strcspn(name, "\n")] = '\0';
  return name;
}

}  // namespace

ThreadTimes ThreadTimes::read() {
  ThreadTimes now;
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return now;
  while (dirent* entry = readdir(tasks)) {
    const int tid = std::atoi(entry->d_name);
    if (tid <= 0) continue;
    timespec used{};
    if (clock_gettime(threadClock(tid), &used) != 0) continue;
    now.threads[tid] = Thread{threadName(tid), double(used.tv_sec) + 1e-9 * double(used.tv_nsec)};
  }
  closedir(tasks);
  return now;
}

std::vector<ThreadTimes::Share> ThreadTimes::since(const ThreadTimes& earlier) const {
  std::map<std::string, Share> byName;
  for (const auto& [tid, thread] : threads) {
    const auto before = earlier.threads.find(tid);
    const double start = before == earlier.threads.end() ? 0 : before->second.seconds;
    Share& share = byName[thread.name];
    share.name = thread.name;
    share.seconds += thread.seconds - start;
    ++share.threads;
  }
  std::vector<Share> shares;
  for (auto& [name, share] : byName) shares.push_back(share);
  std::sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) { return a.seconds > b.seconds; });
  return shares;
}

}  // namespace bench
