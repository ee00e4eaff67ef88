// A child started for a host that ignores SIGCHLD (or sets SA_NOCLDWAIT):
// the kernel reaps such a host's children at once and waitpid answers ECHILD,
// so their exit status is lost. A watcher process forked from the host puts
// SIGCHLD back to its default for itself only, starts the program, waits for
// it and writes its wait status into a pipe the host reads. The host's own
// disposition is never touched.
//
// Thread contract: user-interface thread only; between fork and exec only
// async-signal-safe calls run, so other host threads may hold any lock.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace qmui {

// True when the kernel reaps this process's children by itself.
bool childrenReapedByKernel();

struct WatchedChild {
  pid_t watcher = 0;
  int statusEnd = -1;  // non-blocking; yields one int, the wait status
};

// Starts `executable` (a full path) with `arguments`, standard output on
// `outputEnd` when it is >= 0 and no other descriptor of the host. False,
// with the start error in `spawnError`, when it could not start.
bool startWatchedChild(const std::string& executable, const std::vector<std::string>& arguments, int outputEnd,
                       WatchedChild& child, int& spawnError);

// Reads the wait status once the watcher has written it. Answers 1 with
// `status` set, 0 while the program runs, -1 when the watcher vanished
// without a status.
int readWatchedStatus(const WatchedChild& child, int& status);

}  // namespace qmui
