// quillmere-render as a user meets it: refused impulse responses, the tail
// past the input, the files it writes and what reaches the terminal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "SoundFiles.h"
#include "ToolProcess.h"

namespace {

const std::string kRender = QUILLMERE_RENDER_PATH;
const std::string kQuillmere = QUILLMERE_PLUGIN_PATH;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> result;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    result.push_back(text.substr(start, end - start));
  if (start < text.size()) result.push_back(text.substr(start));
  return result;
}

class RenderOutputRender : public testing::Test {
 protected:
  ToolResult run(std::vector<std::string> arguments, std::vector<std::string> environment = {},
                 const std::string& folder = {}) {
    return runTool(arguments, scratch.path(), environment, folder);
  }
  std::string file(const std::string& name) const { return scratch.file(name); }
  void writeInput(std::size_t frames = 4000) {
    ASSERT_TRUE(writeSound(file("in.wav"), noise(2, 48000, frames), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  }

  testsupport::ScratchFolder scratch;
};

struct RefusedKind {
  const char* what;
  const char* irName;       // in the scratch folder
  const char* reason;       // the start of the reason, "" for any
  std::vector<std::string> environment;
  std::vector<std::string> options = {};
};

void PrintTo(const RefusedKind& kind, std::ostream* out) { *out << kind.what; }

class RenderOutputRefusedImpulseResponses : public RenderOutputRender, public testing::WithParamInterface<RefusedKind> {
 protected:
  void makeFiles() {
    const Sound stereo = stereoClick(48000, 500, 0.5f);
    ASSERT_TRUE(writeSound(file("good.wav"), stereo, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::ofstream(file("text.wav")) << "this is no WAV file\n";
    ASSERT_EQ(mkdir(file("folder.wav").c_str(), 0755), 0);
    Sound poisoned = stereo;
    poisoned.interleaved[7] = std::numeric_limits<float>::quiet_NaN();
    ASSERT_TRUE(writeSound(file("nan.wav"), poisoned, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
    Sound three;
    three.channels = 3;
    three.sampleRate = 48000;
    three.interleaved.assign(3 * 500, 0.25f);
    ASSERT_TRUE(writeSound(file("three.wav"), three, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  }
};

TEST_P(RenderOutputRefusedImpulseResponses, ExitThreeNamingTheFileAndReasonWithoutWritingOutput) {
  makeFiles();
  writeInput();
  const RefusedKind& kind = GetParam();
  const std::string typed = file(kind.irName);
  std::vector<std::string> arguments = {kRender, "--ir", typed};
  arguments.insert(arguments.end(), kind.options.begin(), kind.options.end());
  arguments.insert(arguments.end(), {kQuillmere, file("in.wav"), file("out.wav")});
  const ToolResult result = run(arguments, kind.environment);
  EXPECT_EQ(result.exitCode, 3) << result.err;
  const std::string expected = "quillmere-render: " + typed + ": refused: " + kind.reason;
  EXPECT_TRUE(contains(result.err, expected)) << result.err;
  const std::size_t reasonAt = result.err.find(": refused: ");
  ASSERT_NE(reasonAt, std::string::npos);
  EXPECT_GT(result.err.find('\n', reasonAt) - reasonAt, std::strlen(": refused: ") + 3) << "a reason follows";
  EXPECT_EQ(result.err.find("refused"), result.err.rfind("refused")) << "the refusal once, not twice: " << result.err;
  EXPECT_FALSE(exists(file("out.wav"))) << "no dry file in place of the render";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RenderOutputRefusedImpulseResponses,
    testing::Values(RefusedKind{"missing", "none.wav", "file not found", {}},
                    RefusedKind{"folder", "folder.wav", "not a regular file", {}},
                    RefusedKind{"not_wav", "text.wav", "", {}},
                    RefusedKind{"not_finite", "nan.wav", "", {}},
                    RefusedKind{"three_channels", "three.wav", "", {}},
                    RefusedKind{"no_device", "good.wav", "no usable CUDA device",
                                {"QUILLMERE_HOST_GPU=devices=0", "DISPLAY="}},
                    RefusedKind{"device_not_present", "good.wav", "no CUDA device 5", {"QUILLMERE_HOST_GPU=devices=2"},
                                {"--device", "5"}}),
    [](const testing::TestParamInfo<RefusedKind>& info) { return std::string(info.param.what); });

TEST_F(RenderOutputRender, RelativeImpulseResponsePathIsMadeAbsoluteForTheChunk) {
  writeInput();
  ASSERT_EQ(mkdir(file("ir").c_str(), 0755), 0);
  ASSERT_TRUE(writeSound(file("ir/x.wav"), stereoClick(48000, 500, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const ToolResult result = run({kRender, "--ir", "ir/x.wav", "--chunk-out", "saved.chunk", kQuillmere,
                                 "in.wav", "out.wav"},
                                {}, scratch.path());
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const std::string chunk = readWholeFile(file("saved.chunk"));
  ASSERT_EQ(chunk.size(), 1044u);
  EXPECT_STREQ(chunk.data() + 16, file("ir/x.wav").c_str());
}

// An impulse response whose envelope falls by 60 dB a second, from 0 dBFS:
// at 2 s it passes -120 dBFS, and it runs on to 3 s.
Sound decayingHall(int rate) {
  Sound hall = noise(2, rate, static_cast<std::size_t>(3 * rate));
  for (std::size_t frame = 0; frame < hall.frames(); ++frame) {
    const double seconds = static_cast<double>(frame) / rate;
    const double envelope = std::pow(10.0, -3.0 * seconds);
    for (int channel = 0; channel < 2; ++channel)
      hall.interleaved[frame * 2 + channel] = static_cast<float>(hall.interleaved[frame * 2 + channel] * envelope);
  }
  return hall;
}

// The frame after the last one of magnitude -120 dBFS or more.
std::size_t quietFrom(const Sound& sound) {
  std::size_t end = 0;
  for (std::size_t frame = 0; frame < sound.frames(); ++frame)
    for (int channel = 0; channel < sound.channels; ++channel)
      if (std::fabs(sound.interleaved[frame * sound.channels + channel]) >= 1e-6f) end = frame + 1;
  return end;
}

TEST_F(RenderOutputRender, AutoTailEndsWhereTheReverbFallsBelowMinus120Dbfs) {
  constexpr int kRate = 48000;
  ASSERT_TRUE(writeSound(file("hall.wav"), decayingHall(kRate), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  ASSERT_TRUE(writeSound(file("click.wav"), stereoClick(kRate, kRate / 2, 1.0f), SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const std::vector<std::string> settings = {"--ir", file("hall.wav"), "--dry", "0", "--wet", "1", "--compensate"};
  std::vector<std::string> fixed = {kRender, "--tail", "4"};
  fixed.insert(fixed.end(), settings.begin(), settings.end());
  fixed.insert(fixed.end(), {kQuillmere, file("click.wav"), file("fixed.wav")});
  const ToolResult full = run(fixed);
  ASSERT_EQ(full.exitCode, 0) << full.err;
  const Sound whole = readSound(file("fixed.wav"));
  ASSERT_EQ(whole.frames(), static_cast<std::size_t>(kRate / 2 + 4 * kRate)) << "--tail adds its seconds";
  const std::size_t reverbEnd = quietFrom(whole);
  // The engine's wet level is its own; the hall rings for most of 2 s.
  ASSERT_GT(reverbEnd, static_cast<std::size_t>(kRate)) << "the hall rings";
  ASSERT_LT(reverbEnd, whole.frames() - kRate) << "and falls quiet before the render ends";

  std::vector<std::string> automatic = {kRender, "--tail", "auto"};
  automatic.insert(automatic.end(), settings.begin(), settings.end());
  automatic.insert(automatic.end(), {kQuillmere, file("click.wav"), file("auto.wav")});
  const ToolResult tail = run(automatic);
  ASSERT_EQ(tail.exitCode, 0) << tail.err;
  const Sound ended = readSound(file("auto.wav"));
  EXPECT_NEAR(static_cast<double>(ended.frames()) / kRate, static_cast<double>(reverbEnd) / kRate, 0.1);
  ASSERT_LE(ended.frames(), whole.frames());
  EXPECT_EQ(std::memcmp(ended.interleaved.data(), whole.interleaved.data(), ended.interleaved.size() * sizeof(float)), 0)
      << "the same render, only shorter";
}

TEST_F(RenderOutputRender, AutoTailStopsAfterTheImpulseResponsesLength) {
  constexpr int kRate = 48000;
  // Constant until its end: the output never falls quiet before the IR's
  // length has passed.
  Sound flat;
  flat.channels = 2;
  flat.sampleRate = kRate;
  flat.interleaved.assign(2 * 4800, 0.01f);
  ASSERT_TRUE(writeSound(file("flat.wav"), flat, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  Sound steady = noise(2, kRate, 2 * kRate);
  ASSERT_TRUE(writeSound(file("in.wav"), steady, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const ToolResult result = run({kRender, "--tail", "auto", "--ir", file("flat.wav"), "--compensate", kQuillmere,
                                 file("in.wav"), file("out.wav")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(readSound(file("out.wav")).frames(), steady.frames() + flat.frames());
}

struct OutputKind {
  const char* bits;
  int format;
  double step;  // one least significant bit; 0 for float
};

void PrintTo(const OutputKind& kind, std::ostream* out) { *out << kind.bits; }

class RenderOutputKinds : public RenderOutputRender, public testing::WithParamInterface<OutputKind> {};

// What sox says on standard error about a file: nothing, for a clean header.
std::string soxComplaints(const std::string& command, const std::string& path, const std::string& scratch) {
  const ToolResult info = runTool({"/usr/bin/" + command, path}, scratch);
  EXPECT_EQ(info.exitCode, 0) << command << " " << path << ": " << info.err;
  return info.err;
}

TEST_P(RenderOutputKinds, SoxAndLibsndfileReadThemWithoutWarnings) {
  const Sound input = noise(2, 48000, 20000);
  ASSERT_TRUE(writeSound(file("in.wav"), input, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  // Compensated, Quillmere's delayed dry path gives the input in place.
  const ToolResult result =
      run({kRender, "--compensate", "--bits", GetParam().bits, kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(soxComplaints("soxi", file("out.wav"), scratch.path()), "");
  const ToolResult soxInfo = runTool({"/usr/bin/sox", "--i", file("out.wav")}, scratch.path());
  EXPECT_EQ(soxInfo.exitCode, 0);
  EXPECT_EQ(soxInfo.err, "");
  const ToolResult converted = runTool({"/usr/bin/sox", file("out.wav"), file("copy.wav")}, scratch.path());
  EXPECT_EQ(converted.err, "") << "sox reads the samples without a warning too";
  const Sound out = readSound(file("out.wav"));
  EXPECT_EQ(out.format, GetParam().format);
  ASSERT_EQ(out.interleaved.size(), input.interleaved.size());
  double worst = 0.0;
  for (std::size_t i = 0; i < input.interleaved.size(); ++i)
    worst = std::max(worst, std::fabs(static_cast<double>(out.interleaved[i]) - input.interleaved[i]));
  // Rounding plus triangular dither stays within one and a half steps.
  EXPECT_LE(worst, GetParam().step * 1.5 + 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Bits, RenderOutputKinds,
                         testing::Values(OutputKind{"16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
                                         OutputKind{"24", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1.0 / 8388608},
                                         OutputKind{"32f", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 0.0}),
                         [](const testing::TestParamInfo<OutputKind>& info) {
                           return std::string("bits_") + info.param.bits;
                         });

TEST_F(RenderOutputRender, IntegerOutputIsDitheredWithTriangularNoise) {
  constexpr double kStep = 1.0 / 32768;
  // A level a quarter step above zero: rounding alone would give silence.
  Sound faint;
  faint.channels = 2;
  faint.sampleRate = 48000;
  faint.interleaved.assign(2 * 48000, static_cast<float>(0.25 * kStep));
  ASSERT_TRUE(writeSound(file("in.wav"), faint, SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const ToolResult result =
      run({kRender, "--compensate", "--bits", "16", kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const Sound out = readSound(file("out.wav"));
  ASSERT_EQ(out.interleaved.size(), faint.interleaved.size());
  double sum = 0.0;
  double squares = 0.0;
  for (float sample : out.interleaved) {
    const double error = sample / kStep - 0.25;
    sum += error;
    squares += error * error;
  }
  const double count = static_cast<double>(out.interleaved.size());
  EXPECT_NEAR(sum / count, 0.0, 0.02) << "the average keeps the quarter step";
  // Triangular dither (1/6 step²) plus rounding (1/12 step²).
  EXPECT_NEAR(squares / count, 0.25, 0.02);
}

TEST_F(RenderOutputRender, TerminalShowsOneProgressLineOneSummaryAndThePluginsWarningsOnly) {
  writeInput(30000);
  ASSERT_TRUE(writeSound(file("hall.wav"), stereoClick(48000, 2000, 0.5f), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const ToolResult quiet = run({kRender, "--progress", "--ir", file("hall.wav"), "-b", "64", "--log",
                                file("render.log"), kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "") << "the plug-in's printout stays off standard output";
  const std::vector<std::string> shown = lines(quiet.err);
  ASSERT_EQ(shown.size(), 2u) << quiet.err;
  EXPECT_EQ(shown[0].rfind("\rRendering [", 0), 0u) << shown[0];
  EXPECT_TRUE(contains(shown[0], "100%"));
  EXPECT_EQ(shown[1].rfind("quillmere-render: 30000 frames, 2 channels", 0), 0u) << shown[1];
  const std::string log = readWholeFile(file("render.log"));
  EXPECT_TRUE(contains(log, "Created ")) << "the engine's trace is in the log: " << log;
  EXPECT_TRUE(contains(log, "Device Name")) << log;

  const ToolResult verbose = run({kRender, "-v", "--ir", file("hall.wav"), kQuillmere, file("in.wav"), file("out.wav")});
  ASSERT_EQ(verbose.exitCode, 0) << verbose.err;
  EXPECT_TRUE(contains(verbose.err, "plug-in: IRLib::CConvolverThread::execute@")) << verbose.err;
  EXPECT_TRUE(contains(verbose.err, "plug-in: CudaLib::Device::printProperties@")) << "the device printout, prefixed";

  // The no-device box has no display to open on: its text is a warning.
  const ToolResult noDevice = run({kRender, kQuillmere, file("in.wav"), file("out.wav")},
                                  {"QUILLMERE_HOST_GPU=devices=0", "DISPLAY="});
  ASSERT_EQ(noDevice.exitCode, 0) << noDevice.err;
  EXPECT_TRUE(contains(noDevice.err, "plug-in: You need a device that is NVidia CUDA capable")) << noDevice.err;
  EXPECT_FALSE(contains(noDevice.err, "Initializing plugin")) << noDevice.err;
  EXPECT_FALSE(contains(noDevice.err, "Device Name")) << noDevice.err;
}

}  // namespace
