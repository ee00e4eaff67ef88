// quillmere-render's checks before and after a render, as a new user meets
// them: the output's format from its name, an output that would destroy an
// input, levels in decibels, clipping of integer output and the time left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFiles.h"
#include "ToolProcess.h"

namespace {

const std::string kRender = QUILLMERE_RENDER_PATH;
const std::string kInfo = QUILLMERE_INFO_PATH;
const std::string kHost = QUILLMERE_HOST_PATH;
const std::string kQuillmere = QUILLMERE_PLUGIN_PATH;
constexpr int kRate = 48000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class RenderChecks : public testing::Test {
 protected:
  ToolResult run(std::vector<std::string> arguments, const std::string& folder = {}) {
    return runTool(arguments, scratch.path(), {}, folder);
  }
  std::string file(const std::string& name) const { return scratch.file(name); }
  // Noise at half scale: no format clips it.
  Sound writeQuietInput(std::size_t frames = 12000) {
    Sound input = noise(2, kRate, frames);
    for (float& sample : input.interleaved) sample *= 0.5f;
    EXPECT_TRUE(writeSound(file("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    return input;
  }

  testsupport::ScratchFolder scratch;
};

struct FormatCase {
  const char* name;
  std::vector<std::string> options;
  int format;          // as libsndfile reports the file
  double tolerance;    // largest difference from the input
};

void PrintTo(const FormatCase& kind, std::ostream* out) { *out << kind.name; }

class RenderChecksOutputFormats : public RenderChecks, public testing::WithParamInterface<FormatCase> {};

// Without an impulse response Quillmere plays the dry path delayed by its
// latency; compensated, the file holds the input in the named format.
TEST_P(RenderChecksOutputFormats, TheFileNameChoosesTheFormat) {
  const Sound input = writeQuietInput();
  std::vector<std::string> arguments = {kRender, "--compensate"};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  arguments.insert(arguments.end(), {kQuillmere, file("in.wav"), file(GetParam().name)});
  const ToolResult result = run(arguments);
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Sound out = readSound(file(GetParam().name));
  EXPECT_EQ(out.format, GetParam().format) << std::hex << out.format;
  EXPECT_EQ(out.channels, 2);
  EXPECT_EQ(out.sampleRate, kRate);
  ASSERT_EQ(out.interleaved.size(), input.interleaved.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < input.interleaved.size(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(out.interleaved[i]) - input.interleaved[i]));
  EXPECT_LE(worst, GetParam().tolerance);
  const ToolResult soxi = runTool({"/usr/bin/soxi", file(GetParam().name)}, scratch.path());
  EXPECT_EQ(soxi.exitCode, 0) << "sox reads it too: " << soxi.err;
}

constexpr double kStep16 = 1.5 / 32768 + 1e-9;
constexpr double kStep24 = 1.5 / 8388608 + 1e-9;

INSTANTIATE_TEST_SUITE_P(
    Names, RenderChecksOutputFormats,
    testing::Values(FormatCase{"out.flac", {}, SF_FORMAT_FLAC | SF_FORMAT_PCM_24, kStep24},
                    FormatCase{"out16.FLAC", {"--bits", "16"}, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kStep16},
                    FormatCase{"out.aiff", {}, SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 0.0},
                    FormatCase{"out.aif", {"--bits", "24"}, SF_FORMAT_AIFF | SF_FORMAT_PCM_24, kStep24},
                    // Vorbis is lossy: noise comes back near, not equal.
                    FormatCase{"out.ogg", {}, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.5},
                    FormatCase{"out.wav", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, kStep16}),
    [](const testing::TestParamInfo<FormatCase>& info) {
      std::string name;
      for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
      return name;
    });

TEST_F(RenderChecks, VorbisKeepsTheSignalsLevel) {
  const Sound input = writeQuietInput(48000);
  ASSERT_EQ(run({kRender, "--compensate", kQuillmere, file("in.wav"), file("out.ogg")}).exitCode, 0);
  const Sound out = readSound(file("out.ogg"));
  ASSERT_EQ(out.interleaved.size(), input.interleaved.size());
  double signal = 0.0;
  double residual = 0.0;
  for (std::size_t i = 0; i < input.interleaved.size(); ++i) {
    signal += static_cast<double>(input.interleaved[i]) * input.interleaved[i];
    const double difference = static_cast<double>(out.interleaved[i]) - input.interleaved[i];
    residual += difference * difference;
  }
  EXPECT_LT(10.0 * std::log10(residual / signal), -10.0) << "the encoded noise is the input's, within Vorbis's loss";
}

struct RefusedName {
  const char* what;
  const char* output;
  std::vector<std::string> options;
  const char* message;
};

void PrintTo(const RefusedName& refused, std::ostream* out) { *out << refused.what; }

class RenderChecksRefusedOutputs : public RenderChecks, public testing::WithParamInterface<RefusedName> {};

TEST_P(RenderChecksRefusedOutputs, AreRefusedBeforeAnythingIsRead) {
  writeQuietInput(100);
  std::vector<std::string> arguments = {kRender};
  arguments.insert(arguments.end(), GetParam().options.begin(), GetParam().options.end());
  arguments.insert(arguments.end(), {kQuillmere, file("in.wav"), file(GetParam().output)});
  const ToolResult result = run(arguments);
  EXPECT_EQ(result.exitCode, 1) << result.err;
  EXPECT_TRUE(contains(result.err, GetParam().message)) << result.err;
  EXPECT_EQ(occurrences(result.err, "\n"), 1u) << "one line: " << result.err;
  struct stat info {};
  EXPECT_NE(stat(file(GetParam().output).c_str(), &info), 0) << "nothing written";
}

INSTANTIATE_TEST_SUITE_P(
    Names, RenderChecksRefusedOutputs,
    testing::Values(RefusedName{"mp3", "out.mp3", {}, "cannot write '.mp3' files ('"},
                    RefusedName{"no_extension", "out", {}, "the output's name must end in .wav, .flac, .aiff"},
                    RefusedName{"float_flac", "out.flac", {"--bits", "32f"}, "FLAC holds 16 or 24-bit samples"},
                    RefusedName{"ogg_bits", "out.ogg", {"--bits", "16"}, "Ogg Vorbis has no bit depth"}),
    [](const testing::TestParamInfo<RefusedName>& info) { return std::string(info.param.what); });

// The output as the input under other names: the input stays as it was.
TEST_F(RenderChecks, AnOutputThatIsTheInputIsRefusedUnderAnyName) {
  writeQuietInput(100);
  ASSERT_TRUE(writeSound(file("hall.wav"), stereoClick(kRate, 300, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  ASSERT_EQ(symlink(file("in.wav").c_str(), file("link.wav").c_str()), 0);
  ASSERT_EQ(link(file("in.wav").c_str(), file("hard.wav").c_str()), 0);
  ASSERT_EQ(mkdir(file("sub").c_str(), 0755), 0);
  const std::string before = readWholeFile(file("in.wav"));
  const struct {
    const char* output;
    const char* input;
    const char* what;
  } names[] = {{"in.wav", "in.wav", "the input"},           {"./in.wav", "in.wav", "the input"},
               {"sub/../in.wav", "in.wav", "the input"},    {"link.wav", "in.wav", "the input"},
               {"hard.wav", "in.wav", "the input"},         {"./hall.wav", "in.wav", "the impulse response"}};
  for (const auto& name : names) {
    const ToolResult result = run({kRender, "--ir", "hall.wav", kQuillmere, name.input, name.output}, scratch.path());
    EXPECT_EQ(result.exitCode, 1) << name.output << ": " << result.err;
    EXPECT_TRUE(contains(result.err, std::string("is ") + name.what)) << name.output << ": " << result.err;
    EXPECT_TRUE(contains(result.err, "name another output file")) << result.err;
  }
  EXPECT_EQ(readWholeFile(file("in.wav")), before) << "the input is untouched";
  EXPECT_EQ(readSound(file("hall.wav")).frames(), 300u);
}

TEST_F(RenderChecks, LevelsInDecibelsReachTheChunkAsGains) {
  writeQuietInput(100);
  const ToolResult result = run({kRender, "--wet", "-6dB", "--dry", "-inf", "--in", "0 dB", "--out", "0.25",
                                 "--chunk-out", file("saved.chunk"), kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string chunk = readWholeFile(file("saved.chunk"));
  ASSERT_GE(chunk.size(), 16u);
  float levels[4];
  std::memcpy(levels, chunk.data(), sizeof(levels));
  EXPECT_EQ(levels[0], 0.0f) << "dry -inf";
  EXPECT_FLOAT_EQ(levels[1], static_cast<float>(std::pow(10.0, -6.0 / 20.0))) << "wet -6 dB";
  EXPECT_EQ(levels[2], 1.0f) << "in 0 dB";
  EXPECT_EQ(levels[3], 0.25f);
}

// Half the samples at 1.5 (+3.5 dBFS), half at 0.25: exactly the loud ones
// clip, and the gain the warning names keeps every sample in range
// (compensated: the delayed dry path gives the input in place).
TEST_F(RenderChecks, ClippedIntegerOutputIsCountedAndTheAvoidingGainNamed) {
  Sound loud;
  loud.channels = 2;
  loud.sampleRate = kRate;
  for (int i = 0; i < 4000; ++i) loud.interleaved.push_back(i % 2 ? 0.25f : (i % 4 ? 1.5f : -1.5f));
  ASSERT_TRUE(writeSound(file("in.wav"), loud, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  for (const char* bits : {"16", "24"}) {
    const ToolResult clipped =
        run({kRender, "--compensate", "--bits", bits, kQuillmere, file("in.wav"), file("out.wav")});
    ASSERT_EQ(clipped.exitCode, 0) << clipped.err;
    EXPECT_TRUE(contains(clipped.err, std::string("quillmere-render: warning: 2000 of 4000 samples clipped in the ") +
                                          bits + "-bit output (peak +3.5 dBFS); --output-gain -3.6dB would avoid it"))
        << clipped.err;
    EXPECT_TRUE(contains(clipped.err, "--out -3.6dB")) << "Quillmere's own Out level: " << clipped.err;
    const ToolResult avoided =
        run({kRender, "--compensate", "--bits", bits, "--output-gain", "-3.6dB", kQuillmere, file("in.wav"),
             file("out.wav")});
    ASSERT_EQ(avoided.exitCode, 0) << avoided.err;
    EXPECT_FALSE(contains(avoided.err, "clipped")) << avoided.err;
    const Sound out = readSound(file("out.wav"));
    ASSERT_EQ(out.interleaved.size(), loud.interleaved.size());
    for (std::size_t i = 0; i < out.interleaved.size(); ++i)
      ASSERT_NEAR(out.interleaved[i], loud.interleaved[i] * std::pow(10.0, -3.6 / 20.0), 2.0 / 32768) << i;
  }
  const ToolResult floating = run({kRender, "--compensate", kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(floating.exitCode, 0) << floating.err;
  EXPECT_FALSE(contains(floating.err, "clipped")) << "float output never clips: " << floating.err;
  EXPECT_EQ(readSound(file("out.wav")).interleaved, loud.interleaved);
}

TEST_F(RenderChecks, ProgressShowsTheTimeLeft) {
  writeQuietInput(3 * kRate);
  const ToolResult result = run({kRender, "--progress", "-b", "256", kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(contains(result.err, "%, about ")) << result.err;
  EXPECT_TRUE(contains(result.err, " s left")) << result.err;
  EXPECT_TRUE(contains(result.err, "100%")) << result.err;
}

TEST_F(RenderChecks, EveryToolTellsItsVersion) {
  for (const std::string& tool : {kRender, kInfo, kHost}) {
    const ToolResult result = run({tool, "--version"});
    EXPECT_EQ(result.exitCode, 0) << tool << ": " << result.err;
    const std::string name = tool.substr(tool.rfind('/') + 1);
    EXPECT_EQ(result.out, name + " " + QUILLMERE_VERSION_TEXT + "\n");
    EXPECT_EQ(result.err, "");
  }
}

}  // namespace
