#include "platform/x11/ProcessLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>

#include "platform/x11/UiLoop.h"
#include "platform/x11/WatchedChild.h"

extern char** environ;

namespace qmui {

namespace {

// Children left running by a bounded wait; reaped at the next launch so
// that they never stay zombies for long.
std::vector<pid_t>& unreaped() {
  static std::vector<pid_t> children;
  return children;
}

void reapFinished() {
  auto& children = unreaped();
  for (auto it = children.begin(); it != children.end();) {
    int status = 0;
    const pid_t done = waitpid(*it, &status, WNOHANG);
    it = done == 0 ? it + 1 : children.erase(it);
  }
}

// Reads what is there; true once the writing end is closed.
bool drain(int descriptor, std::string& output) {
  char buffer[4096];
  while (true) {
    const ssize_t count = read(descriptor, buffer, sizeof buffer);
    if (count == 0) return true;
    if (count < 0) return errno != EAGAIN && errno != EINTR;
    output.append(buffer, static_cast<std::size_t>(count));
  }
}

}  // namespace

std::string findOnPath(const std::string& program) {
  if (program.empty()) return std::string();
  if (program.find('/') != std::string::npos) return access(program.c_str(), X_OK) == 0 ? program : std::string();
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  std::string::size_type start = 0;
  while (start <= directories.size()) {
    auto end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = end > start ? directories.substr(start, end - start) : ".";
    const std::string candidate = directory + "/" + program;
    struct stat info {};
    if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return std::string();
}

namespace {

// How the end of a started program is learnt: from waitpid on the child, or
// from the status pipe of a watcher.
struct StartedChild {
  pid_t pid = 0;
  WatchedChild watched;
  bool isWatched() const { return watched.statusEnd >= 0; }
};

bool openOutputPipe(int pipeEnds[2], ProcessResult& result) {
  if (pipe2(pipeEnds, O_CLOEXEC) == 0) return true;
  result.spawnError = errno;
  return false;
}

bool spawnDirectly(const std::vector<std::string>& arguments, int outputWrite, pid_t& child, int& spawnError) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (outputWrite >= 0) posix_spawn_file_actions_adddup2(&actions, outputWrite, STDOUT_FILENO);
  // The host's descriptors (audio devices, sockets) stay with the host and
  // are not handed to a browser that outlives the call.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  spawnError = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawnError == 0;
}

bool spawnWatched(const std::vector<std::string>& arguments, int outputWrite, WatchedChild& child, int& spawnError) {
  const std::string executable = findOnPath(arguments[0]);
  if (executable.empty()) {
    spawnError = ENOENT;
    return false;
  }
  return startWatchedChild(executable, arguments, outputWrite, child, spawnError);
}

// Starts arguments[0] with its standard output on a non-blocking pipe when
// `captureOutput` (`outputEnd` is then the reading end, else -1); false, with
// the start error in `result`, when it could not start.
bool startChild(const std::vector<std::string>& arguments, bool captureOutput, StartedChild& child, int& outputEnd,
                ProcessResult& result) {
  int pipeEnds[2] = {-1, -1};
  if (captureOutput && !openOutputPipe(pipeEnds, result)) return false;
  int spawnError = 0;
  const bool started = childrenReapedByKernel() ? spawnWatched(arguments, pipeEnds[1], child.watched, spawnError)
                                                : spawnDirectly(arguments, pipeEnds[1], child.pid, spawnError);
  if (captureOutput) close(pipeEnds[1]);
  if (!started) {
    result.spawnError = spawnError;
    if (captureOutput) close(pipeEnds[0]);
    return false;
  }
  result.started = true;
  outputEnd = pipeEnds[0];
  if (captureOutput) fcntl(outputEnd, F_SETFL, O_NONBLOCK);
  return true;
}

void takeWaitStatus(int status, ProcessResult& result) {
  if (WIFEXITED(status)) {
    result.exited = true;
    result.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signalNumber = WTERMSIG(status);
  }
}

// 1 when the child ended (its status taken into `result`), 0 while it runs,
// -1 when its end cannot be learnt.
int pollChild(const StartedChild& child, ProcessResult& result) {
  int status = 0;
  if (child.isWatched()) {
    const int answer = readWatchedStatus(child.watched, status);
    if (answer == 1) takeWaitStatus(status, result);
    return answer;
  }
  const pid_t done = waitpid(child.pid, &status, WNOHANG);
  if (done == child.pid) {
    takeWaitStatus(status, result);
    return 1;
  }
  if (done == 0 || errno == EINTR) return 0;
  return -1;
}

// Pumps the user interface until the child ends or the wait runs out, and
// gathers its output meanwhile (`outputEnd` -1: none captured).
void awaitChild(const StartedChild& child, int outputEnd, int maximumWaitMilliseconds, ProcessResult& result) {
  UiLoop::ModalScope modal;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maximumWaitMilliseconds);
  bool outputClosed = outputEnd < 0;
  while (true) {
    if (!outputClosed) outputClosed = drain(outputEnd, result.output);
    if (pollChild(child, result) != 0) return;
    if (maximumWaitMilliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) {
      // A watcher ends by itself with its program; only a direct child
      // needs reaping.
      if (!child.isWatched()) unreaped().push_back(child.pid);
      return;
    }
    UiLoop::pumpAndWait(!outputClosed ? outputEnd : child.isWatched() ? child.watched.statusEnd : -1);
  }
}

}  // namespace

ProcessResult runProgram(const std::vector<std::string>& arguments, bool captureOutput, int maximumWaitMilliseconds) {
  ProcessResult result;
  reapFinished();
  if (arguments.empty()) {
    result.spawnError = EINVAL;
    return result;
  }
  StartedChild child;
  int outputEnd = -1;
  if (!startChild(arguments, captureOutput, child, outputEnd, result)) return result;
  awaitChild(child, outputEnd, maximumWaitMilliseconds, result);
  if (child.isWatched()) close(child.watched.statusEnd);
  if (outputEnd >= 0) {
    drain(outputEnd, result.output);
    close(outputEnd);
  }
  return result;
}

}  // namespace qmui
