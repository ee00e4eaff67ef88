// The plug-in libraries as a host loads them, through quillmere-render: the
// CPU flavour renders the reference convolution; a flavour without a usable
// device shows the no-device message on standard error and passes audio
// through unchanged.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ReferenceConvolution.h"

namespace {

using enginetest::StereoSignal;

// The first line of the no-device message.
constexpr const char* kNoDeviceLine = "You need a device that is NVidia CUDA capable to use this effect.";

StereoSignal readStereo(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr || info.channels != 2) {
    if (file != nullptr) sf_close(file);
    return {};
  }
  std::vector<float> interleaved(static_cast<std::size_t>(info.frames) * 2);
  sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  StereoSignal signal;
  for (std::size_t t = 0; t < interleaved.size(); t += 2) {
    signal.left.push_back(interleaved[t]);
    signal.right.push_back(interleaved[t + 1]);
  }
  return signal;
}

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

class RenderTool : public ::testing::Test {
 protected:
  // Runs quillmere-render without a display; true when it exits with 0.
  bool render(const std::string& environment, const std::string& plugin, const std::string& options) {
    const std::string command = "env -u DISPLAY XDG_CACHE_HOME='" + folder.path() + "' " + environment + " '" +
                                QM_RENDER_TOOL + "' " + options + " '" + plugin + "' '" + inputPath + "' '" +
                                outputPath + "' >'" + folder.file("stdout.txt") + "' 2>'" + errorPath + "'";
    return std::system(command.c_str()) == 0;
  }

  void SetUp() override {
    input = StereoSignal{enginetest::whiteNoise(30000, 51), enginetest::whiteNoise(30000, 52)};
    enginetest::writeStereoWav(inputPath, input);
  }

  enginetest::TempFolder folder;
  const std::string inputPath = folder.file("in.wav");
  const std::string outputPath = folder.file("out.wav");
  const std::string errorPath = folder.file("stderr.txt");
  StereoSignal input;
};

// Ten hosts loading at once, each its own impulse response, one cache
// folder: the diagnostic copy left is the whole copy of one of them (written
// under a name of its own and renamed), and no temporary file stays behind.
TEST_F(RenderTool, TenProcessesLoadingAtOnceLeaveTheWholeCopyOfOne) {
  constexpr int kProcesses = 10;
  std::vector<StereoSignal> responses;
  std::string command = "cd '" + folder.path() + "' && env -u DISPLAY XDG_CACHE_HOME='" + folder.path() + "' sh -c '";
  for (int process = 0; process < kProcesses; ++process) {
    // Lengths differ, so a copy mixed of two cannot pass for either.
    const std::size_t frames = 40000 + 7919 * static_cast<std::size_t>(process);
    responses.push_back(StereoSignal{enginetest::whiteNoise(frames, 100 + process, 0.5f),
                                     enginetest::whiteNoise(frames, 200 + process, 0.5f)});
    const std::string name = "ir" + std::to_string(process);
    enginetest::writeStereoWav(folder.file(name + ".wav"), responses.back());
    command += "\"" + std::string(QM_RENDER_TOOL) + "\" --ir " + name + ".wav \"" + QM_CPU_PLUGIN + "\" in.wav " +
               name + "-out.wav >/dev/null 2>" + name + ".err & ";
  }
  command += "wait'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  for (int process = 0; process < kProcesses; ++process)
    ASSERT_EQ(readStereo(folder.file("ir" + std::to_string(process) + "-out.wav")).frames(), input.frames())
        << readText(folder.file("ir" + std::to_string(process) + ".err"));

  const StereoSignal copy = readStereo(folder.file("quillmere/irOut.wav"));
  ASSERT_GT(copy.frames(), 0u);
  int matches = 0;
  for (const StereoSignal& response : responses) {
    if (response.frames() != copy.frames()) continue;
    bool same = true;
    for (std::size_t t = 0; t < copy.frames() && same; ++t)
      same = std::fabs(copy.left[t] - response.left[t]) < 1e-4f && std::fabs(copy.right[t] - response.right[t]) < 1e-4f;
    matches += same;
  }
  EXPECT_EQ(matches, 1) << "the copy is the whole copy of one of the loads";
  for (const char* name : {".", "quillmere"}) {
    const std::string listCommand = "ls -A '" + folder.file(name) + "' | grep -c '^\\.' > '" + folder.file("hidden") + "'";
    std::system(listCommand.c_str());
    EXPECT_EQ(readText(folder.file("hidden")), "0\n") << "temporary files left in " << name;
  }
}

// Through the command line as a user meets it: a 16 KB response of 4096
// samples at 1e34 once rendered 31,616 non-finite samples of 48,000 and
// exited 0; now it is refused with its reason. An input beyond full scale
// with NaN and infinite samples, at Wet 0, renders the dry signal, every
// sample finite.
TEST_F(RenderTool, NoNonFiniteSampleReachesTheRenderedFile) {
  const std::string loud = folder.file("loud.wav");
  enginetest::writeStereoWav(loud, StereoSignal{std::vector<float>(4096, 1e34f), std::vector<float>(4096, 1e34f)});
  EXPECT_FALSE(render("", QM_CPU_PLUGIN, "--ir '" + loud + "'"));
  EXPECT_NE(readText(errorPath).find("samples too large"), std::string::npos) << readText(errorPath);

  StereoSignal hostile{std::vector<float>(30000, 3e38f), std::vector<float>(30000, -3e38f)};
  hostile.left[100] = std::numeric_limits<float>::quiet_NaN();
  hostile.right[200] = std::numeric_limits<float>::infinity();
  enginetest::writeStereoWav(inputPath, hostile);
  const std::string hall = folder.file("hall.wav");
  enginetest::writeStereoWav(hall, StereoSignal{enginetest::decayingNoise(5000, 55), enginetest::decayingNoise(5000, 56)});
  ASSERT_TRUE(render("", QM_CPU_PLUGIN, "--ir '" + hall + "' --wet 0")) << readText(errorPath);
  const StereoSignal output = readStereo(outputPath);
  ASSERT_EQ(output.frames(), hostile.frames());
  for (std::size_t t = 0; t < output.frames(); ++t) {
    ASSERT_TRUE(std::isfinite(output.left[t]) && std::isfinite(output.right[t])) << t;
    if (t >= 8192 && t != 8192 + 100) {
      ASSERT_EQ(output.left[t], 3e38f) << t;
    }
  }
}

TEST_F(RenderTool, CpuFlavourRendersTheReferenceConvolutionAtEitherLatency) {
  const StereoSignal response{enginetest::decayingNoise(12000, 53), enginetest::decayingNoise(12000, 54)};
  const std::string responsePath = folder.file("hall.wav");
  enginetest::writeStereoWav(responsePath, response);
  const struct {
    const char* option;
    std::size_t latency;
  } latencies[] = {{"", 8192}, {" --zero-latency", 0}};
  for (const auto& latency : latencies) {
    SCOPED_TRACE(latency.option);
    ASSERT_TRUE(render("", QM_CPU_PLUGIN,
                       "--ir '" + responsePath + "' --dry 0.5 --wet 0.8 --in 0.9 --out 0.7 --random-blocks 7 -b 5000" +
                           latency.option))
        << readText(errorPath);
    const StereoSignal output = readStereo(outputPath);
    ASSERT_EQ(output.frames(), input.frames());
    const reference::Levels levels{0.5, 0.8, 0.9, 0.7};
    for (int channel = 0; channel < 2; ++channel) {
      const std::vector<float>& x = channel == 0 ? input.left : input.right;
      const std::vector<float>& h = channel == 0 ? response.left : response.right;
      const std::vector<float>& y = channel == 0 ? output.left : output.right;
      const std::vector<double> expected = reference::engineOutput(x, h, levels, latency.latency);
      double peak = 0.0;
      double error = 0.0;
      for (std::size_t t = 0; t < expected.size(); ++t) {
        peak = std::max(peak, std::abs(expected[t]));
        error = std::max(error, std::abs(y[t] - expected[t]));
      }
      EXPECT_LE(error, 2e-6 * peak) << "channel " << channel;
    }
    EXPECT_EQ(readText(errorPath).find(kNoDeviceLine), std::string::npos);
  }
}

struct NoDeviceCase {
  const char* name;
  const char* environment;
  const char* plugin;
  const char* tracedBefore = nullptr;  // a line part shown once, before the message
};

class RenderToolNoDevice : public RenderTool, public ::testing::WithParamInterface<NoDeviceCase> {};

TEST_P(RenderToolNoDevice, ShowsTheMessageOnStandardErrorAndPlaysTheDelayedDryPath) {
  if (std::string(GetParam().plugin).empty()) GTEST_SKIP() << "flavour not built";
  ASSERT_TRUE(render(GetParam().environment, GetParam().plugin, "-b 1024")) << readText(errorPath);
  const std::string errors = readText(errorPath);
  const std::size_t first = errors.find(kNoDeviceLine);
  EXPECT_NE(first, std::string::npos) << errors;
  EXPECT_EQ(errors.find(kNoDeviceLine, first + 1), std::string::npos) << "shown once";
  if (const char* before = GetParam().tracedBefore) {
    const std::size_t traced = errors.find(before);
    EXPECT_LT(traced, first) << errors;
    EXPECT_EQ(errors.find(before, traced + 1), std::string::npos) << "traced once";
  }
  // The dry path alone, delayed by the 8192 samples the host was told.
  constexpr std::size_t kLatency = 8192;
  const StereoSignal output = readStereo(outputPath);
  ASSERT_EQ(output.frames(), input.frames());
  for (std::size_t t = 0; t < input.frames(); ++t) {
    ASSERT_EQ(output.left[t], t < kLatency ? 0.0f : input.left[t - kLatency]) << t;
    ASSERT_EQ(output.right[t], t < kLatency ? 0.0f : input.right[t - kLatency]) << t;
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, RenderToolNoDevice,
                         ::testing::Values(NoDeviceCase{"CpuEmulationDevice", "QUILLMERE_HOST_GPU=emulation", QM_CPU_PLUGIN},
                                           NoDeviceCase{"CpuNoDevice", "QUILLMERE_HOST_GPU=devices=0", QM_CPU_PLUGIN},
                                           NoDeviceCase{"CpuNoDriver", "QUILLMERE_HOST_GPU=fail", QM_CPU_PLUGIN},
                                           NoDeviceCase{"CudaOnThisMachine", "", QM_CUDA_PLUGIN},
                                           NoDeviceCase{"CudaWithoutCufft", "QUILLMERE_CUFFT_LIBRARY=libquillmere-no-such-cufft.so",
                                                        QM_CUDA_PLUGIN,
                                                        "Cannot load the cuFFT library (libquillmere-no-such-cufft.so)"}),
                         [](const ::testing::TestParamInfo<NoDeviceCase>& info) { return std::string(info.param.name); });

}  // namespace
