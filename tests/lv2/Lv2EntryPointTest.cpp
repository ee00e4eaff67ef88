// The LV2 entry points with what careless hosts hand them: missing features
// and options, ports left unconnected, runs of 0 and of more frames than
// announced, states with bad values, impulse responses that do not load.
#include <gtest/gtest.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Lv2SignalFiles.h"
#include "Lv2TestHost.h"
#include "ScratchFolder.h"

namespace {

constexpr std::int32_t kBlock = 256;
const char* const kAtomChunk = "http://lv2plug.in/ns/ext/atom#Chunk";
const char* const kAtomPath = "http://lv2plug.in/ns/ext/atom#Path";
const char* const kAtomString = "http://lv2plug.in/ns/ext/atom#String";
constexpr std::size_t kRecordSize = 1044;
constexpr std::size_t kPathOffset = 16;

// The settings record: four levels at 1, no path, device 0.
std::vector<std::uint8_t> defaultRecord() {
  std::vector<std::uint8_t> record(kRecordSize, 0);
  const float one = 1.0f;
  for (int level = 0; level < 4; ++level) std::memcpy(record.data() + 4 * level, &one, sizeof(float));
  return record;
}

// Without a response the output is the dry path: at the ports' levels (1
// here), delayed by the latency the plug-in reports.
constexpr std::size_t kLatency = 8192;
Channels delayedByTheLatency(const Channels& input) {
  Channels delayed;
  for (const std::vector<float>& channel : input) {
    std::vector<float> out(channel.size(), 0.0f);
    for (std::size_t t = kLatency; t < channel.size(); ++t) out[t] = channel[t - kLatency];
    delayed.push_back(out);
  }
  return delayed;
}

struct MissingOffer {
  const char* name;
  Lv2HostOffer offer;
};

void PrintTo(const MissingOffer& missing, std::ostream* out) { *out << missing.name; }

class Lv2EntryPointMissingFeature : public testing::TestWithParam<MissingOffer> {};

TEST_P(Lv2EntryPointMissingFeature, InstantiationIsRefused) {
  Lv2TestHost host(QUILLMERE_LV2_BUNDLES);
  ASSERT_TRUE(host.found());
  EXPECT_FALSE(host.instantiate(48000.0, kBlock, GetParam().offer));
}

INSTANTIATE_TEST_SUITE_P(Offers, Lv2EntryPointMissingFeature,
                         testing::Values(MissingOffer{"UridMap", {false, true, true, true, true}},
                                         MissingOffer{"Options", {true, false, true, true, true}},
                                         MissingOffer{"MaxBlockLength", {true, true, false, true, true}},
                                         MissingOffer{"SampleRate", {true, true, true, false, true}}),
                         [](const testing::TestParamInfo<MissingOffer>& info) { return std::string(info.param.name); });

class Lv2EntryPointInstance : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host.found());
    ASSERT_TRUE(host.instantiate(48000.0, kBlock));
    host.activate();
  }
  std::string stateText() {
    std::ifstream file(scratch.file("state.ttl"));
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
  }

  testsupport::ScratchFolder scratch;
  Lv2TestHost host{QUILLMERE_LV2_BUNDLES};
};

TEST_F(Lv2EntryPointInstance, AHostWithoutAWorkerGetsAnInstanceThatIgnoresPatchSet) {
  Lv2TestHost workerless(QUILLMERE_LV2_BUNDLES);
  ASSERT_TRUE(workerless.instantiate(48000.0, kBlock, {true, true, true, true, false}));
  workerless.activate();
  workerless.sendImpulseResponse(scratch.file("none.wav"));
  workerless.run(kBlock);
  workerless.run(kBlock);
  EXPECT_TRUE(workerless.reportedPaths().empty());
}

TEST_F(Lv2EntryPointInstance, UnconnectedPortsAndAnyFrameCountAreSurvived) {
  LilvInstance* instance = host.lilvInstance();
  const std::size_t frames = kLatency + kBlock * 4 + 3;
  const Channels input = {noiseChannel(frames, 1, 0.5f), noiseChannel(frames, 2, 0.5f)};
  // More frames than the announced block length, in one run: audio flows.
  const Channels output = host.process(input, kBlock * 4);
  EXPECT_EQ(output, delayedByTheLatency(input)) << "no response loaded: the dry path alone";
  host.run(0);
  const std::uint32_t ports = lilv_plugin_get_num_ports(host.lilvPlugin());
  for (std::uint32_t port = 0; port < ports + 2; ++port) lilv_instance_connect_port(instance, port, nullptr);
  lilv_instance_run(instance, 0);
  lilv_instance_run(instance, static_cast<std::uint32_t>(kBlock));
  lilv_instance_run(instance, 1u << 20);
}

TEST_F(Lv2EntryPointInstance, PatchGetReportsTheResponseAndAFailedLoadKeepsTheLoadedOne) {
  const std::string good = scratch.file("good.wav");
  ASSERT_TRUE(writeChannels(good, {decayingChannel(2000, 3), decayingChannel(2000, 4)}));
  std::ofstream(scratch.file("text.wav")) << "no sound file\n";
  host.sendImpulseResponse(good);
  host.run(kBlock);
  host.run(kBlock);
  host.sendImpulseResponse(scratch.file("text.wav"));
  host.run(kBlock);
  host.run(kBlock);
  host.sendGet();
  host.run(kBlock);
  host.run(kBlock);
  EXPECT_EQ(host.reportedPaths(), (std::vector<std::string>{good, good, good}));
}

TEST_F(Lv2EntryPointInstance, AStateNamingAMissingFileKeepsItsPath) {
  const std::string missing = scratch.file("gone/hall.wav");
  ASSERT_EQ(host.restoreProperties(defaultRecord(), kAtomChunk, missing, kAtomPath), LV2_STATE_SUCCESS);
  host.run(kBlock);
  ASSERT_EQ(host.reportedPaths(), std::vector<std::string>{missing});
  ASSERT_TRUE(host.saveState(scratch.path()));
  EXPECT_NE(stateText().find("gone/hall.wav"), std::string::npos) << stateText();
}

struct BadState {
  const char* name;
  std::vector<std::uint8_t> settings;
  const char* settingsType;  // "" leaves the property out
  std::string path;
  const char* pathType;
  int status;
  const char* savedPath;  // what a save afterwards names, "" for none
};

void PrintTo(const BadState& state, std::ostream* out) { *out << state.name; }

std::vector<std::uint8_t> withBadExtension() {
  std::vector<std::uint8_t> chunk = defaultRecord();
  chunk.insert(chunk.end(), {'Q', 'M', 'X', 'T', 1, 0, 0, 0, 4, 0, 0, 0, 1, 0, 0, 0, 0xde, 0xad, 0xbe, 0xef});
  return chunk;
}

std::vector<std::uint8_t> withLevels(float level) {
  std::vector<std::uint8_t> chunk = defaultRecord();
  for (int index = 0; index < 4; ++index) std::memcpy(chunk.data() + 4 * index, &level, sizeof(float));
  return chunk;
}

class Lv2EntryPointBadState : public Lv2EntryPointInstance, public testing::WithParamInterface<BadState> {};

TEST_P(Lv2EntryPointBadState, IsRefusedOrRestoredSafelyAndAudioFlows) {
  const BadState& state = GetParam();
  EXPECT_EQ(host.restoreProperties(state.settings, state.settingsType, state.path, state.pathType), state.status);
  const Channels input = {noiseChannel(kLatency + kBlock * 3, 5, 0.5f), noiseChannel(kLatency + kBlock * 3, 6, 0.5f)};
  const Channels output = host.process(input, kBlock);
  EXPECT_EQ(output, delayedByTheLatency(input)) << "nothing loaded: the dry path alone at the ports' levels";
  ASSERT_TRUE(host.saveState(scratch.path()));
  if (*state.savedPath)
    EXPECT_NE(stateText().find(state.savedPath), std::string::npos) << stateText();
  else
    EXPECT_EQ(stateText().find("impulseResponse"), std::string::npos) << stateText();
}

INSTANTIATE_TEST_SUITE_P(
    States, Lv2EntryPointBadState,
    testing::Values(BadState{"NoSettings", {}, "", "/x.wav", kAtomPath, LV2_STATE_ERR_NO_PROPERTY, ""},
                    BadState{"SettingsAsString", defaultRecord(), kAtomString, "", "", LV2_STATE_ERR_BAD_TYPE, ""},
                    BadState{"ShortSettings", std::vector<std::uint8_t>(10, 0xff), kAtomChunk, "", "",
                             LV2_STATE_ERR_BAD_TYPE, ""},
                    BadState{"HugeSettings", std::vector<std::uint8_t>(1 << 17, 0), kAtomChunk, "", "",
                             LV2_STATE_ERR_BAD_TYPE, ""},
                    BadState{"BadExtension", withBadExtension(), kAtomChunk, "", "", LV2_STATE_ERR_BAD_TYPE, ""},
                    BadState{"NaNLevels", withLevels(std::nanf("")), kAtomChunk, "", "", LV2_STATE_SUCCESS, ""},
                    BadState{"PathAsString", defaultRecord(), kAtomChunk, "/tmp/x.wav", kAtomString,
                             LV2_STATE_SUCCESS, ""},
                    BadState{"PathTooLong", defaultRecord(), kAtomChunk, "/" + std::string(5000, 'a'), kAtomPath,
                             LV2_STATE_SUCCESS, ""},
                    BadState{"PathNotAFile", defaultRecord(), kAtomChunk, "/proc", kAtomPath, LV2_STATE_SUCCESS,
                             "proc"}),
    [](const testing::TestParamInfo<BadState>& info) { return std::string(info.param.name); });

}  // namespace
