// jackd with its dummy backend as a child process of a test, under a server
// name of its own (clients reach it with JACK_DEFAULT_SERVER=name), so other
// tests and a user's own server are never touched. Stopped with the object.
#pragma once

#include <fcntl.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Patience.h"

extern char** environ;

namespace testsupport {

inline void ignoreJackMessage(const char*) {}

// True once the server `name` runs whole: a client can connect and
// activate, and the dummy driver's playback ports exist. A server that only
// accepts connections may still be starting its driver and refuse the next
// client.
inline bool serverAnswers(const std::string& name) {
  jack_set_error_function(ignoreJackMessage);
  jack_set_info_function(ignoreJackMessage);
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("quillmere-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, name.c_str());
  if (!probe) return false;
  const bool running = jack_activate(probe) == 0 && jack_port_by_name(probe, "system:playback_1") != nullptr;
  jack_client_close(probe);
  return running;
}

// jackd -d dummy as a child process, stopped with the test.
class DummyJackServer {
 public:
  DummyJackServer(const std::string& scratch, int rate)
      : name("quillmere-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++)) {
    const std::string log = scratch + "/jackd.log";
    // No real-time scheduling, a generous client time-out (a loaded machine
    // or a sanitizer build must not get the client thrown out), one rate.
    std::vector<std::string> arguments = {"/usr/bin/jackd", "-n", name, "-r", "-t", "20000", "-d", "dummy",
                                          "-r", std::to_string(rate), "-p", "1024"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    // A test that crashes must not leave its server behind: orphans pile up
    // in JACK's registry of servers, which holds only a few, and later tests
    // then find no server. The child asks for SIGKILL when its parent ends,
    // and between fork and exec calls only async-signal-safe functions.
    const pid_t parent = getpid();
    server = fork();
    if (server == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (output >= 0) {
        dup2(output, 1);
        dup2(output, 2);
      }
      execve(argv[0], argv.data(), environ);
      _exit(127);
    }
  }
  ~DummyJackServer() {
    if (server <= 0) return;
    kill(server, SIGTERM);
    int status = 0;
    waitpid(server, &status, 0);
  }
  // Polls until clients can connect; false when the deadline passes first
  // or the server ended.
  bool waitUntilReady() {
    const auto deadline = std::chrono::steady_clock::now() + patience(std::chrono::seconds(60));
    while (std::chrono::steady_clock::now() < deadline) {
      if (server <= 0) return false;
      int status = 0;
      if (waitpid(server, &status, WNOHANG) == server) {
        server = -1;
        return false;
      }
      if (serverAnswers(name)) return true;
      std::this_thread::yield();
    }
    return false;
  }
  const std::string name;

 private:
  static inline int counter = 0;
  pid_t server = -1;
};

}  // namespace testsupport
