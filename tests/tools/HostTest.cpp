// quillmere-host against a real JACK server: jackd with its dummy backend,
// under a server name of the test's own, so other tests and a user's server
// are never touched.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFiles.h"
#include "ToolProcess.h"
#include "DummyJackServer.h"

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

TEST_F(Host, SaysSoWhenNoJackServerRuns) {
  const std::string unused = "quillmere-test-none-" + std::to_string(getpid());
  const ToolResult result = runTool({kHost, "--plugin", kQuillmere, "--seconds", "1"}, scratch.path(),
                                    {"JACK_DEFAULT_SERVER=" + unused, "DISPLAY="});
  EXPECT_EQ(result.exitCode, 5) << result.err;
  EXPECT_TRUE(contains(result.err, "quillmere-host: no JACK server is running")) << result.err;
  EXPECT_FALSE(contains(result.err, "plug-in: ")) << "libjack's own complaints stay off: " << result.err;
}

}  // namespace
