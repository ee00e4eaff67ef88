// quillmere-host against a real JACK server: jackd with its dummy backend,
// under a server name of the test's own, so other tests and a user's server
// are never touched.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFiles.h"
#include "ToolProcess.h"

namespace {

const std::string kHost = QUILLMERE_HOST_PATH;
const std::string kRender = QUILLMERE_RENDER_PATH;
const std::string kQuillmere = QUILLMERE_PLUGIN_PATH;
constexpr int kRate = 48000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

void ignoreJackMessage(const char*) {}

// True once a client can connect to the server `name`.
bool serverAnswers(const std::string& name) {
  jack_set_error_function(ignoreJackMessage);
  jack_set_info_function(ignoreJackMessage);
  jack_status_t status{};
  jack_client_t* probe = jack_client_open("quillmere-test-probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                          &status, name.c_str());
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

// jackd -d dummy as a child process, stopped with the test.
class DummyJackServer {
 public:
  explicit DummyJackServer(const std::string& scratch)
      : name("quillmere-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++)) {
    const std::string log = scratch + "/jackd.log";
    // No real-time scheduling, a generous client time-out (a loaded machine
    // or a sanitizer build must not get the client thrown out), one rate.
    std::vector<std::string> arguments = {"/usr/bin/jackd", "-n", name, "-r", "-t", "20000", "-d", "dummy",
                                          "-r", std::to_string(kRate), "-p", "1024"};
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawn(&server, argv[0], &actions, nullptr, argv.data(), environ) != 0) server = -1;
    posix_spawn_file_actions_destroy(&actions);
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
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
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

class Host : public testing::Test {
 protected:
  std::string file(const std::string& name) const { return scratch.file(name); }
  testsupport::ScratchFolder scratch;
};

TEST_F(Host, RecordsUnderJackWhatAnOfflineRenderGives) {
  DummyJackServer jack(scratch.path());
  ASSERT_TRUE(jack.waitUntilReady()) << readWholeFile(file("jackd.log"));
  const Sound phrase = noise(2, kRate, kRate / 2);
  ASSERT_TRUE(writeSound(file("in.wav"), phrase, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(writeSound(file("hall.wav"), stereoClick(kRate, 6000, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + jack.name, "DISPLAY="};
  const ToolResult played = runTool({kHost, "--plugin", kQuillmere, "--ir", file("hall.wav"), "--output",
                                     file("recorded.wav"), "--seconds", "1", file("in.wav")},
                                    scratch.path(), environment);
  ASSERT_EQ(played.exitCode, 0) << played.err;
  EXPECT_TRUE(contains(played.err, "playing")) << played.err;
  const ToolResult offline = runTool({kRender, "--ir", file("hall.wav"), "--tail", "1", kQuillmere, file("in.wav"),
                                      file("offline.wav")},
                                     scratch.path());
  ASSERT_EQ(offline.exitCode, 0) << offline.err;
  const Sound recorded = readSound(file("recorded.wav"));
  const Sound expected = readSound(file("offline.wav"));
  ASSERT_EQ(recorded.sampleRate, kRate);
  ASSERT_GE(recorded.frames(), static_cast<std::size_t>(kRate)) << "a second played";
  const std::size_t samples = std::min(recorded.interleaved.size(), expected.interleaved.size());
  ASSERT_GT(samples, phrase.interleaved.size());
  for (std::size_t i = 0; i < samples; ++i)
    ASSERT_EQ(recorded.interleaved[i], expected.interleaved[i]) << "frame " << i / 2;
}

TEST_F(Host, SaysSoWhenNoJackServerRuns) {
  const std::string unused = "quillmere-test-none-" + std::to_string(getpid());
  const ToolResult result = runTool({kHost, "--plugin", kQuillmere, "--seconds", "1"}, scratch.path(),
                                    {"JACK_DEFAULT_SERVER=" + unused, "DISPLAY="});
  EXPECT_EQ(result.exitCode, 5) << result.err;
  EXPECT_TRUE(contains(result.err, "quillmere-host: no JACK server is running")) << result.err;
  EXPECT_FALSE(contains(result.err, "plug-in: ")) << "libjack's own complaints stay off: " << result.err;
}

}  // namespace
