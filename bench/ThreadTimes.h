// CPU time of every thread of this process, by the threads' names: the
// breakdown of a contender's process clock (which threads did the work).
// A thread that ended between two readings is missing from the later one;
// its time is still in the process clock (getrusage), and the report shows
// the difference as "ended threads".
//
// Thread contract: read from any thread of the process; the threads read
// are whatever runs at the moment.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace bench {

class ThreadTimes {
 public:
  // Now: every thread's user + system time in seconds, by thread id.
  static ThreadTimes read();

  struct Share {
    std::string name;  // the thread's name; threads of one name summed
    double seconds = 0;
    unsigned threads = 0;
  };
  // Time spent between `earlier` and this reading, per thread name, the
  // largest first.
  std::vector<Share> since(const ThreadTimes& earlier) const;

 private:
  struct Thread {
    std::string name;
    double seconds = 0;
  };
  std::map<int, Thread> threads;
};

}  // namespace bench
