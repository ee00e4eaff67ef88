#include "platform/x11/WatchedChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace qmui {

namespace {

void closeAllFrom(unsigned first, unsigned keep) {
  if (keep >= first) {
    if (keep > first) close_range(first, keep - 1, 0);
    close_range(keep + 1, ~0u, 0);
  } else {
    close_range(first, ~0u, 0);
  }
}

// In the program's process: only async-signal-safe calls.
[[noreturn]] void execProgram(const char* executable, char* const argv[], int outputEnd, int errorEnd) {
  if (outputEnd >= 0) dup2(outputEnd, STDOUT_FILENO);
  closeAllFrom(STDERR_FILENO + 1, static_cast<unsigned>(errorEnd));
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &defaults, nullptr);
  execve(executable, argv, environ);
  const int error = errno;
  (void)!write(errorEnd, &error, sizeof error);
  _exit(127);
}

// In the watcher: only async-signal-safe calls.
[[noreturn]] void watchProgram(const char* executable, char* const argv[], int outputEnd, int errorEnd,
                               int statusEnd) {
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  sigaction(SIGCHLD, &defaults, nullptr);
  const pid_t program = fork();
  if (program == 0) execProgram(executable, argv, outputEnd, errorEnd);
  if (program < 0) {
    const int error = errno;
    (void)!write(errorEnd, &error, sizeof error);
    _exit(127);
  }
  // The host's descriptors stay with the host while the program runs.
  closeAllFrom(STDERR_FILENO + 1, static_cast<unsigned>(statusEnd));
  int status = 0;
  while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
  }
  (void)!write(statusEnd, &status, sizeof status);
  _exit(0);
}

void closePair(int ends[2]) {
  if (ends[0] >= 0) close(ends[0]);
  if (ends[1] >= 0) close(ends[1]);
}

// Blocks until the program ran exec (end of file) or failed to (its errno).
int readStartError(int errorEnd) {
  int error = 0;
  while (true) {
    const ssize_t count = read(errorEnd, &error, sizeof error);
    if (count == static_cast<ssize_t>(sizeof error)) return error;
    if (count < 0 && errno == EINTR) continue;
    return 0;
  }
}

}  // namespace

bool childrenReapedByKernel() {
  struct sigaction current {};
  if (sigaction(SIGCHLD, nullptr, &current) != 0) return false;
  const bool ignored = (current.sa_flags & SA_SIGINFO) == 0 && current.sa_handler == SIG_IGN;
  return ignored || (current.sa_flags & SA_NOCLDWAIT) != 0;
}

bool startWatchedChild(const std::string& executable, const std::vector<std::string>& arguments, int outputEnd,
                       WatchedChild& child, int& spawnError) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  int errorEnds[2] = {-1, -1};
  int statusEnds[2] = {-1, -1};
  if (pipe2(errorEnds, O_CLOEXEC) != 0 || pipe2(statusEnds, O_CLOEXEC) != 0) {
    spawnError = errno;
    closePair(errorEnds);
    closePair(statusEnds);
    return false;
  }
  const pid_t watcher = fork();
  if (watcher == 0) watchProgram(executable.c_str(), argv.data(), outputEnd, errorEnds[1], statusEnds[1]);
  close(errorEnds[1]);
  close(statusEnds[1]);
  if (watcher < 0) {
    spawnError = errno;
    close(errorEnds[0]);
    close(statusEnds[0]);
    return false;
  }
  spawnError = readStartError(errorEnds[0]);
  close(errorEnds[0]);
  if (spawnError != 0) {
    close(statusEnds[0]);
    return false;
  }
  fcntl(statusEnds[0], F_SETFL, O_NONBLOCK);
  child.watcher = watcher;
  child.statusEnd = statusEnds[0];
  return true;
}

int readWatchedStatus(const WatchedChild& child, int& status) {
  while (true) {
    const ssize_t count = read(child.statusEnd, &status, sizeof status);
    if (count == static_cast<ssize_t>(sizeof status)) return 1;
    if (count < 0 && errno == EINTR) continue;
    if (count < 0 && errno == EAGAIN) return 0;
    return -1;
  }
}

}  // namespace qmui
