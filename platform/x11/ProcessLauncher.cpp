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

// Starts arguments[0] with its standard output on a non-blocking pipe when
// `captureOutput` (`outputEnd` is then the reading end, else -1); false, with
// the start error in `result`, when it could not start.
bool startChild(const std::vector<std::string>& arguments, bool captureOutput, pid_t& child, int& outputEnd,
                ProcessResult& result) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int pipeEnds[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (captureOutput) {
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
      result.spawnError = errno;
      posix_spawn_file_actions_destroy(&actions);
      return false;
    }
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  }
  // The host's descriptors (audio devices, sockets) stay with the host and
  // are not handed to a browser that outlives the call.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  const int spawned = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (captureOutput) close(pipeEnds[1]);
  if (spawned != 0) {
    result.spawnError = spawned;
    if (captureOutput) close(pipeEnds[0]);
    return false;
  }
  result.started = true;
  outputEnd = pipeEnds[0];
  if (captureOutput) fcntl(outputEnd, F_SETFL, O_NONBLOCK);
  return true;
}

// Pumps the user interface until the child ends or the wait runs out, and
// gathers its output meanwhile (`outputEnd` -1: none captured).
void awaitChild(pid_t child, int outputEnd, int maximumWaitMilliseconds, ProcessResult& result) {
  const bool captureOutput = outputEnd >= 0;
  UiLoop::ModalScope modal;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(maximumWaitMilliseconds);
  bool outputClosed = !captureOutput;
  while (true) {
    if (!outputClosed) outputClosed = drain(outputEnd, result.output);
    int status = 0;
    const pid_t done = waitpid(child, &status, WNOHANG);
    if (done < 0 && errno == ECHILD && captureOutput) {
      // A host that ignores SIGCHLD lets children vanish unwaited: the end
      // of the output then stands for the end, an answer for success.
      if (!outputClosed) {
        UiLoop::pumpAndWait(outputEnd);
        continue;
      }
      result.exited = true;
      result.exitCode = result.output.empty() ? 1 : 0;
      return;
    }
    if (done == child || (done < 0 && errno != EINTR)) {
      if (done == child && WIFEXITED(status)) {
        result.exited = true;
        result.exitCode = WEXITSTATUS(status);
      }
      return;
    }
    if (maximumWaitMilliseconds >= 0 && std::chrono::steady_clock::now() >= deadline) {
      unreaped().push_back(child);
      return;
    }
    UiLoop::pumpAndWait(outputClosed ? -1 : outputEnd);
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
  pid_t child = 0;
  int outputEnd = -1;
  if (!startChild(arguments, captureOutput, child, outputEnd, result)) return result;
  awaitChild(child, outputEnd, maximumWaitMilliseconds, result);
  if (outputEnd >= 0) {
    drain(outputEnd, result.output);
    close(outputEnd);
  }
  return result;
}

}  // namespace qmui
