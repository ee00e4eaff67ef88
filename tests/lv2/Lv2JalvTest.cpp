// jalv, Debian's LV2 host for JACK, under JACK's dummy backend, loading the
// bundle with a state saved by lilv (`jalv -l DIR`): the state's response
// loads, its levels reach the ports, and the instance runs and reports its
// latency.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DummyJackServer.h"
#include "Lv2SignalFiles.h"
#include "Lv2TestHost.h"
#include "Patience.h"
#include "ScratchFolder.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class Lv2JalvHost : public testing::Test {
 protected:
  void TearDown() override {
    if (jalv > 0) {
      kill(jalv, SIGTERM);
      int status = 0;
      // The test's JACK server is gone by now: jalv's goodbye to it can
      // hang inside libjack, and then only a kill ends it.
      if (!testsupport::waitUntil([&] { return waitpid(jalv, &status, WNOHANG) == jalv; })) {
        kill(jalv, SIGKILL);
        waitpid(jalv, &status, 0);
      }
    }
    if (console >= 0) close(console);
  }

  void start(const std::string& server, const std::string& stateDir) {
    const std::string output = scratch.file("jalv.log");
    std::vector<std::string> arguments = {"/usr/bin/stdbuf", "-oL", "/usr/bin/jalv", "-x", "-n", "quillmere-jalv-" + std::to_string(getpid()),
                                          "-p", "-l", stateDir, "https://quillmere.example/plugins/quillmere"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    setenv("JACK_DEFAULT_SERVER", server.c_str(), 1);
    setenv("LV2_PATH", QUILLMERE_LV2_BUNDLES, 1);
    int pipeEnds[2];
    ASSERT_EQ(pipe2(pipeEnds, O_CLOEXEC), 0);
    console = pipeEnds[1];
    const pid_t parent = getpid();
    jalv = fork();
    if (jalv == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);
      // Its console reads commands: a pipe the test holds open and never
      // writes keeps it running.
      dup2(pipeEnds[0], 0);
      const int log = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (log >= 0) {
        dup2(log, 1);
        dup2(log, 2);
      }
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(pipeEnds[0]);
  }

  // jalv writes its lines through stdio: stdbuf makes them line-buffered.
  // Polls jalv's output until it holds `part`; false when jalv ended first or the deadline passed.
  bool waitForOutput(const std::string& part) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::patience(std::chrono::seconds(60));
    while (std::chrono::steady_clock::now() < deadline) {
      if (readText(scratch.file("jalv.log")).find(part) != std::string::npos) return true;
      int status = 0;
      if (waitpid(jalv, &status, WNOHANG) == jalv) {
        jalv = -1;
        return readText(scratch.file("jalv.log")).find(part) != std::string::npos;
      }
      std::this_thread::yield();
    }
    return false;
  }

  // Sends jalv's console command "monitors" (it prints the output ports)
  // until the answer holds `line`; one command at a time, each after the
  // previous answer. The port reads 0 until the instance has run.
  bool askUntilLatencyReads(const std::string& line) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::patience(std::chrono::seconds(60));
    std::size_t asked = 0;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string log = readText(scratch.file("jalv.log"));
      if (log.find(line) != std::string::npos) return true;
      std::size_t answered = 0;
      for (std::size_t at = log.find("latency = "); at != std::string::npos; at = log.find("latency = ", at + 1))
        ++answered;
      if (answered == asked) {
        if (write(console, "monitors\n", 9) != 9) return false;
        ++asked;
      }
      int status = 0;
      if (waitpid(jalv, &status, WNOHANG) == jalv) {
        jalv = -1;
        return false;
      }
      std::this_thread::yield();
    }
    return false;
  }

  testsupport::ScratchFolder scratch;
  pid_t jalv = -1;
  int console = -1;
};

TEST_F(Lv2JalvHost, LoadsTheBundleWithASavedState) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "jalv is not instrumented: it cannot load an instrumented plug-in";
#endif
  const std::string project = scratch.file("project");
  ASSERT_EQ(mkdir(project.c_str(), 0755), 0);
  ASSERT_TRUE(writeChannels(project + "/hall.wav", {decayingChannel(4000, 7), decayingChannel(4000, 8)}));
  {
    Lv2TestHost saving(QUILLMERE_LV2_BUNDLES);
    ASSERT_TRUE(saving.instantiate(48000.0, 1024));
    saving.activate();
    saving.setControl("wet_vol", 0.25f);
    saving.sendImpulseResponse(project + "/hall.wav");
    saving.run(0);
    saving.run(0);
    ASSERT_EQ(saving.reportedPaths().back(), project + "/hall.wav");
    ASSERT_TRUE(saving.saveState(project));
  }
  testsupport::DummyJackServer server(scratch.path(), 48000);
  ASSERT_TRUE(server.waitUntilReady()) << readText(scratch.file("jackd.log"));
  start(server.name, project);
  ASSERT_TRUE(waitForOutput("out_vol = ")) << readText(scratch.file("jalv.log"));
  EXPECT_TRUE(askUntilLatencyReads("latency = 8192.000000")) << readText(scratch.file("jalv.log"));
  const std::string log = readText(scratch.file("jalv.log"));
  EXPECT_NE(log.find("wet_vol = 0.250000"), std::string::npos) << log;
  EXPECT_NE(log.find("Attempting to load IR '" + project + "/hall.wav'\n"), std::string::npos) << log;
  EXPECT_NE(log.find("Load completed"), std::string::npos) << log;
}

}  // namespace
