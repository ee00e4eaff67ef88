// The LV2 build rendering through a host on lilv: the impulse response set
// by patch:Set or by a restored state, at either latency, gives the VST
// build's render (quillmere-render, same blocks; equal to the bit with the
// same FFT plans) and the linear convolution, each within 2e-6 of the peak;
// the latency port reads the latency in force.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "Lv2SignalFiles.h"
#include "Lv2TestHost.h"
#include "ReferenceConvolution.h"
#include "ScratchFolder.h"

namespace {

constexpr std::uint32_t kBlock = 512;
constexpr double kRate = 48000.0;
constexpr std::size_t kInputFrames = 30000;
const char* const kAtomChunk = "http://lv2plug.in/ns/ext/atom#Chunk";

std::string readText(const std::string& path) {
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), {});
}

struct LatencyCase {
  const char* name;
  bool zeroLatency;
  float latency;
};

void PrintTo(const LatencyCase& latencyCase, std::ostream* out) { *out << latencyCase.name; }

class Lv2Render : public testing::TestWithParam<LatencyCase> {
 protected:
  void SetUp() override {
    input = {noiseChannel(kInputFrames, 51, 0.5f), noiseChannel(kInputFrames, 52, 0.5f)};
    response = {decayingChannel(12000, 53), decayingChannel(12000, 54)};
    ASSERT_TRUE(writeChannels(scratch.file("in.wav"), input));
    ASSERT_TRUE(writeChannels(responsePath, response));
    renderWithVstBuild();
    // The FFT plans the VST render measured and saved: plans measured anew
    // may round differently.
    setenv("XDG_CACHE_HOME", scratch.path().c_str(), 1);
  }

  // quillmere-render's output and chunk for the same settings and blocks.
  void renderWithVstBuild() {
    const std::string command = std::string("cd '") + scratch.path() + "' && env -u DISPLAY XDG_CACHE_HOME='" +
                                scratch.path() + "' '" + QUILLMERE_RENDER_PATH + "' -b " + std::to_string(kBlock) +
                                " --bits 32f --ir '" + responsePath + "' --dry 0.5 --wet 0.8 --in 0.9 --out 0.7" +
                                (GetParam().zeroLatency ? " --zero-latency" : "") + " --chunk-out vst.chunk '" +
                                QUILLMERE_PLUGIN_PATH + "' in.wav vst.wav >vst.log 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(scratch.file("vst.log"));
    vstOutput = readChannels(scratch.file("vst.wav"));
    ASSERT_EQ(vstOutput.size(), 2u);
    vstChunk = readBytes(scratch.file("vst.chunk"));
  }

  // A host with the levels of the VST render, in the case's latency mode
  // (set, as a host restoring a project would, by the VST build's chunk
  // without its path), and no impulse response yet.
  void startHost(Lv2TestHost& host) {
    ASSERT_TRUE(host.found()) << "no plug-in in " << QUILLMERE_LV2_BUNDLES;
    ASSERT_TRUE(host.instantiate(kRate, static_cast<std::int32_t>(kBlock)));
    host.setControl("dry_vol", 0.5f);
    host.setControl("wet_vol", 0.8f);
    host.setControl("in_vol", 0.9f);
    host.setControl("out_vol", 0.7f);
    host.activate();
    if (GetParam().zeroLatency) {
      ASSERT_EQ(host.restoreProperties(vstChunk, kAtomChunk, "", ""), 0);
    }
  }

  void loadByPatchSet(Lv2TestHost& host, const std::string& path) {
    host.sendImpulseResponse(path);
    host.run(0);  // takes the message; the worker loads after the run
    host.run(0);  // the worker's response, reported on the notify port
    ASSERT_FALSE(host.reportedPaths().empty());
    EXPECT_EQ(host.reportedPaths().back(), path);
  }

  void expectVstRenderAndConvolution(Lv2TestHost& host) {
    const Channels output = host.process(input, kBlock);
    EXPECT_EQ(host.control("latency"), GetParam().latency);
    const reference::Levels levels{0.5, 0.8, 0.9, 0.7};
    for (int channel = 0; channel < 2; ++channel) {
      SCOPED_TRACE("channel " + std::to_string(channel));
      ASSERT_EQ(output[channel].size(), vstOutput[channel].size());
      // Rounding apart: FFT plans measured in another process may differ.
      double vstPeak = 0.0;
      double fromVst = 0.0;
      for (std::size_t t = 0; t < output[channel].size(); ++t) {
        vstPeak = std::max(vstPeak, std::abs(double(vstOutput[channel][t])));
        fromVst = std::max(fromVst, std::abs(double(output[channel][t]) - vstOutput[channel][t]));
      }
      EXPECT_LE(fromVst, 2e-6 * vstPeak) << "the VST build's render";
      const std::vector<double> expected = reference::engineOutput(input[channel], response[channel], levels,
                                                                   static_cast<std::size_t>(GetParam().latency));
      double peak = 0.0;
      double error = 0.0;
      for (std::size_t t = 0; t < expected.size(); ++t) {
        peak = std::max(peak, std::abs(expected[t]));
        error = std::max(error, std::abs(output[channel][t] - expected[t]));
      }
      EXPECT_LE(error, 2e-6 * peak);
    }
  }

  testsupport::ScratchFolder scratch;
  const std::string responsePath = scratch.file("hall.wav");
  Channels input;
  Channels response;
  Channels vstOutput;
  std::vector<std::uint8_t> vstChunk;
};

TEST_P(Lv2Render, ResponseSetByPatchSetRendersAsTheVstBuild) {
  Lv2TestHost host(QUILLMERE_LV2_BUNDLES);
  startHost(host);
  loadByPatchSet(host, responsePath);
  expectVstRenderAndConvolution(host);
}

// The state is saved by lilv into a project folder that holds the response,
// the folder is moved, and a new instance restores it from the new place.
TEST_P(Lv2Render, ResponseNamedByARestoredStateRendersAsTheVstBuild) {
  namespace fs = std::filesystem;
  const std::string project = scratch.file("project");
  fs::create_directory(project);
  fs::copy_file(responsePath, project + "/hall.wav");
  {
    Lv2TestHost saving(QUILLMERE_LV2_BUNDLES);
    startHost(saving);
    loadByPatchSet(saving, project + "/hall.wav");
    ASSERT_TRUE(saving.saveState(project));
  }
  EXPECT_EQ(readText(project + "/state.ttl").find(project), std::string::npos)
      << "the state names the response relative to the project:\n" << readText(project + "/state.ttl");
  const std::string moved = scratch.file("moved");
  fs::rename(project, moved);

  Lv2TestHost host(QUILLMERE_LV2_BUNDLES);
  ASSERT_TRUE(host.instantiate(kRate, static_cast<std::int32_t>(kBlock)));
  host.activate();
  ASSERT_TRUE(host.restoreState(moved + "/state.ttl"));
  EXPECT_EQ(host.control("dry_vol"), 0.5f) << "the port values come back with the state";
  host.run(0);
  ASSERT_FALSE(host.reportedPaths().empty());
  EXPECT_EQ(fs::path(host.reportedPaths().back()), fs::path(moved) / "hall.wav");
  expectVstRenderAndConvolution(host);
}

INSTANTIATE_TEST_SUITE_P(Latencies, Lv2Render,
                         testing::Values(LatencyCase{"EngineBlocks", false, 8192.0f}, LatencyCase{"Zero", true, 0.0f}),
                         [](const testing::TestParamInfo<LatencyCase>& info) { return std::string(info.param.name); });

}  // namespace
