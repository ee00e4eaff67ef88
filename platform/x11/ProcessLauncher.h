// Starts helper programs (file choosers, link openers) from an argument
// vector with posix_spawnp, never through a shell, and waits for them while
// the plug-in's windows stay alive (the modal pump runs meanwhile).
//
// Thread contract: user-interface thread only.
#pragma once

#include <string>
#include <vector>

namespace qmui {

struct ProcessResult {
  bool started = false;
  int spawnError = 0;  // errno of a failed start
  bool exited = false;  // false: still running when the wait ended, or killed
  int exitCode = -1;
  int signalNumber = 0;  // the signal that ended it, 0 for none
  std::string output;  // standard output, when captured
};

// Runs arguments[0] (looked up on PATH) and waits for its end while pumping
// the user interface. With `maximumWaitMilliseconds` >= 0 the wait ends
// after that time and the program is left running (it is reaped later).
// A host that ignores SIGCHLD gets the exit status too (see WatchedChild).
ProcessResult runProgram(const std::vector<std::string>& arguments, bool captureOutput,
                         int maximumWaitMilliseconds = -1);

// Full path of an executable found on PATH; empty when there is none.
std::string findOnPath(const std::string& program);

}  // namespace qmui
