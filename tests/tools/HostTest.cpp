// quillmere-host against a real JACK server: jackd with its dummy backend,
// under a server name of the test's own, so other tests and a user's server
// are never touched.
#include <fcntl.h>
#include <gtest/gtest.h>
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

#include "DummyJackServer.h"
#include "Patience.h"
#include "ScratchFolder.h"
#include "SoundFiles.h"
#include "ToolProcess.h"

namespace {

const std::string kHost = QUILLMERE_HOST_PATH;
const std::string kRender = QUILLMERE_RENDER_PATH;
const std::string kQuillmere = QUILLMERE_PLUGIN_PATH;
constexpr int kRate = 48000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class Host : public testing::Test {
 protected:
  std::string file(const std::string& name) const { return scratch.file(name); }
  testsupport::ScratchFolder scratch;
};

// quillmere-host on a pseudo-terminal, as a person types at it.
class TerminalSession {
 public:
  TerminalSession(const std::vector<std::string>& arguments, const std::string& errPath,
                  const std::vector<std::string>& environmentOverrides) {
    terminal = posix_openpt(O_RDWR | O_NOCTTY);
    if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) return;
    const std::string side = ptsname(terminal);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, side.c_str(), O_RDWR, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!spawnTool(child, actions, arguments, environmentOverrides)) child = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~TerminalSession() {
    if (child > 0) {
      kill(child, SIGTERM);
      waitpid(child, nullptr, 0);
    }
    if (terminal >= 0) close(terminal);
  }
  bool started() const { return child > 0; }
  void type(const std::string& keys) { ASSERT_EQ(write(terminal, keys.data(), keys.size()), static_cast<ssize_t>(keys.size())); }
  // The exit status once the host has ended by itself.
  int wait() {
    int status = 0;
    const pid_t ended = waitpid(child, &status, 0);
    child = -1;
    return ended > 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  int terminal = -1;
  pid_t child = -1;
};

// Polls until `path` holds `text`; false when the deadline passes.
bool waitForText(const std::string& path, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + testsupport::patience(std::chrono::seconds(60));
  while (std::chrono::steady_clock::now() < deadline) {
    if (contains(readWholeFile(path), text)) return true;
    std::this_thread::yield();
  }
  return false;
}

TEST_F(Host, RecordsUnderJackWhatAnOfflineRenderGives) {
  testsupport::DummyJackServer jack(scratch.path(), kRate);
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

TEST_F(Host, SpacePlaysAPausedHostAndQQuitsIt) {
  testsupport::DummyJackServer jack(scratch.path(), kRate);
  ASSERT_TRUE(jack.waitUntilReady()) << readWholeFile(file("jackd.log"));
  ASSERT_TRUE(writeSound(file("in.wav"), noise(2, kRate, kRate / 4), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::vector<std::string> environment = {"JACK_DEFAULT_SERVER=" + jack.name, "DISPLAY="};
  {
    // Paused, it would never reach its half second: space starts it.
    TerminalSession session({kHost, "--plugin", kQuillmere, "--paused", "--seconds", "0.5", "--output",
                             file("played.wav"), file("in.wav")},
                            file("paused.txt"), environment);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(waitForText(file("paused.txt"), "quillmere-host: paused:")) << readWholeFile(file("paused.txt"));
    session.type(" ");
    EXPECT_EQ(session.wait(), 0) << readWholeFile(file("paused.txt"));
    EXPECT_TRUE(contains(readWholeFile(file("paused.txt")), "quillmere-host: playing\n"));
    EXPECT_GE(readSound(file("played.wav")).frames(), static_cast<std::size_t>(kRate / 2));
  }
  {
    TerminalSession session({kHost, "--plugin", kQuillmere, file("in.wav")}, file("quit.txt"), environment);
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(waitForText(file("quit.txt"), "space: play/pause, q: quit")) << readWholeFile(file("quit.txt"));
    session.type("q");
    EXPECT_EQ(session.wait(), 0) << readWholeFile(file("quit.txt"));
  }
}

TEST_F(Host, LoopStartsTheFileAgainAtItsEnd) {
  testsupport::DummyJackServer jack(scratch.path(), kRate);
  ASSERT_TRUE(jack.waitUntilReady()) << readWholeFile(file("jackd.log"));
  const Sound phrase = noise(2, kRate, 10000);
  ASSERT_TRUE(writeSound(file("in.wav"), phrase, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  Sound repeated = phrase;
  for (int copy = 0; copy < 5; ++copy)
    repeated.interleaved.insert(repeated.interleaved.end(), phrase.interleaved.begin(), phrase.interleaved.end());
  ASSERT_TRUE(writeSound(file("repeated.wav"), repeated, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(writeSound(file("hall.wav"), stereoClick(kRate, 3000, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const ToolResult played = runTool({kHost, "--plugin", kQuillmere, "--ir", file("hall.wav"), "--loop", "--output",
                                     file("recorded.wav"), "--seconds", "1", file("in.wav")},
                                    scratch.path(), {"JACK_DEFAULT_SERVER=" + jack.name, "DISPLAY="});
  ASSERT_EQ(played.exitCode, 0) << played.err;
  const ToolResult offline = runTool({kRender, "--ir", file("hall.wav"), kQuillmere, file("repeated.wav"),
                                      file("offline.wav")},
                                     scratch.path());
  ASSERT_EQ(offline.exitCode, 0) << offline.err;
  const Sound recorded = readSound(file("recorded.wav"));
  const Sound expected = readSound(file("offline.wav"));
  ASSERT_GE(recorded.frames(), static_cast<std::size_t>(kRate));
  const std::size_t samples = std::min(recorded.interleaved.size(), expected.interleaved.size());
  ASSERT_GT(samples, 4 * phrase.interleaved.size()) << "the file played several times over";
  for (std::size_t i = 0; i < samples; ++i)
    ASSERT_EQ(recorded.interleaved[i], expected.interleaved[i]) << "frame " << i / 2;
}

// Rising zero crossings of the first channel in frames [begin, end).
std::size_t risingCrossings(const Sound& sound, std::size_t begin, std::size_t end) {
  std::size_t count = 0;
  for (std::size_t frame = begin + 1; frame < end; ++frame)
    count += sound.interleaved[2 * (frame - 1)] < 0.0f && sound.interleaved[2 * frame] >= 0.0f;
  return count;
}

// A 44.1 kHz file on a 48 kHz server: converted, it keeps its pitch (played
// as it is, a 1 kHz tone would come out at 1088 Hz, 8.8 % fast).
TEST_F(Host, AFileAtAnotherRateIsConvertedToTheServers) {
  testsupport::DummyJackServer jack(scratch.path(), kRate);
  ASSERT_TRUE(jack.waitUntilReady()) << readWholeFile(file("jackd.log"));
  ASSERT_EQ(std::system(("sox -n -r 44100 -c 2 -b 24 '" + file("tone.wav") + "' synth 0.5 sine 1000 vol 0.5").c_str()),
            0);
  const ToolResult played = runTool({kHost, "--plugin", kQuillmere, "--output", file("recorded.wav"), "--seconds", "1",
                                     file("tone.wav")},
                                    scratch.path(), {"JACK_DEFAULT_SERVER=" + jack.name, "DISPLAY="});
  ASSERT_EQ(played.exitCode, 0) << played.err;
  EXPECT_TRUE(contains(played.err, "quillmere-host: " + file("tone.wav") +
                                       " is 44100 Hz, the JACK server runs at 48000 Hz: converted to 48000 Hz\n"))
      << played.err;
  EXPECT_FALSE(contains(played.err, "wrong speed")) << played.err;
  // Without a response Quillmere plays its dry path, delayed by its latency.
  const std::size_t latency = kQuillmereLatency;
  const Sound recorded = readSound(file("recorded.wav"));
  ASSERT_GE(recorded.frames(), static_cast<std::size_t>(kRate / 2) + latency);
  // Half a second at 48 kHz, less the converter's edges: 400 ms of tone.
  const std::size_t crossings = risingCrossings(recorded, latency + 2400, latency + 2400 + 19200);
  EXPECT_NEAR(static_cast<double>(crossings), 400.0, 2.0) << "a 1 kHz tone stays at 1 kHz";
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
