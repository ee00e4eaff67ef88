// The effect with its engine on the host flavour: device probe and the
// no-device message, the audio path in each state, loads, the settings
// chunk end to end, and the teardown order.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "Patience.h"
#include "ReferenceConvolution.h"
#include "platform/x11/ShowMessage.h"
#include "plugin/MyVSTAudioEffect.h"
#include "plugin/NoDeviceMessage.h"

namespace {

using enginetest::StereoSignal;
using enginetest::TraceRecorder;

struct AutomationEvent {
  VstInt32 index;
  float value;
};

std::vector<AutomationEvent>* automationLog = nullptr;
// What the host answers audioMasterGetCurrentProcessLevel.
std::atomic<VstInt32> hostProcessLevel{kVstProcessLevelRealtime};

VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  if (opcode == audioMasterAutomate && automationLog != nullptr) automationLog->push_back({index, opt});
  if (opcode == audioMasterGetCurrentProcessLevel) return hostProcessLevel.load();
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

class EffectEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    automationLog = &automation;
    qmui::setMessageBoxRecorder([this](const std::string& text, unsigned) { messages.push_back(text); });
  }
  void TearDown() override {
    qmui::setMessageBoxRecorder(nullptr);
    automationLog = nullptr;
    hostProcessLevel = kVstProcessLevelRealtime;
    hostgpu::reset();
  }

  static std::unique_ptr<MyVSTAudioEffect> makeEffect() { return std::make_unique<MyVSTAudioEffect>(&recordingHost); }

  std::string writeResponse(const std::string& name, std::size_t frames) {
    const std::string path = folder.file(name);
    enginetest::writeStereoWav(path, responseOf(frames));
    return path;
  }
  static StereoSignal responseOf(std::size_t frames) {
    return StereoSignal{enginetest::decayingNoise(frames, 31), enginetest::decayingNoise(frames, 32)};
  }

  // Runs `input` through processReplacing in blocks of `blockFrames`.
  static StereoSignal render(MyVSTAudioEffect& effect, const StereoSignal& input, std::size_t blockFrames) {
    StereoSignal output{std::vector<float>(input.frames(), -9.0f), std::vector<float>(input.frames(), -9.0f)};
    for (std::size_t done = 0; done < input.frames(); done += blockFrames) {
      const std::size_t frames = std::min(blockFrames, input.frames() - done);
      float* inputs[2] = {const_cast<float*>(input.left.data() + done), const_cast<float*>(input.right.data() + done)};
      float* outputs[2] = {output.left.data() + done, output.right.data() + done};
      effect.processReplacing(inputs, outputs, static_cast<VstInt32>(frames));
    }
    return output;
  }

  static std::vector<char> chunkOf(MyVSTAudioEffect& effect) {
    void* data = nullptr;
    const VstInt32 size = effect.getChunk(&data, false);
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
  }

  static float floatAt(const std::vector<char>& chunk, std::size_t offset) {
    float value;
    std::memcpy(&value, chunk.data() + offset, sizeof value);
    return value;
  }

  static bool matchesReference(const StereoSignal& output, const StereoSignal& input, const StereoSignal& response,
                               const reference::Levels& levels, std::size_t latency = 8192) {
    const auto expected = reference::engineOutput(input.left, response.left, levels, latency);
    double peak = 0.0;
    double error = 0.0;
    for (std::size_t t = 0; t < expected.size(); ++t) {
      peak = std::max(peak, std::abs(expected[t]));
      error = std::max(error, std::abs(output.left[t] - expected[t]));
    }
    return error <= 2e-6 * peak;
  }

  enginetest::TempFolder folder;
  std::vector<std::string> messages;
  std::vector<AutomationEvent> automation;
};

struct ProbeCase {
  const char* name;
  std::vector<cudaDeviceProp> devices;
  bool usable;
};

cudaDeviceProp withRevision(int major, int minor) {
  cudaDeviceProp device = hostgpu::defaultDeviceProperties();
  device.major = major;
  device.minor = minor;
  return device;
}

class DeviceProbe : public EffectEngineTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(DeviceProbe, DecidesBetweenEngineAndPassThroughWithTheMessageOnce) {
  hostgpu::setDevices(GetParam().devices);
  auto effect = makeEffect();
  EXPECT_EQ(effect->isDeviceUsable(), GetParam().usable);
  if (GetParam().usable) {
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(effect->getDeviceMemoryMB(), static_cast<std::uint32_t>(GetParam().devices[0].totalGlobalMem >> 20));
  } else {
    EXPECT_EQ(messages, std::vector<std::string>{noDeviceMessage});
    EXPECT_EQ(effect->getDeviceMemoryMB(), 0u);
    EXPECT_FALSE(effect->loadImpulseResponse(writeResponse("any.wav", 100).c_str(), 0));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Devices, DeviceProbe,
    ::testing::Values(ProbeCase{"ThisMachine", {hostgpu::defaultDeviceProperties()}, true},
                      ProbeCase{"NoDevice", {}, false},
                      ProbeCase{"Emulation", {hostgpu::emulationDeviceProperties()}, false},
                      // One rule everywhere: emulation is 9999.9999, both numbers.
                      ProbeCase{"MajorOnly9999", {withRevision(9999, 0)}, true}),
    [](const ::testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST_F(EffectEngineTest, FailingRuntimeMeansNoDevice) {
  hostgpu::setRuntimeFailure(cudaErrorInsufficientDriver);
  auto effect = makeEffect();
  EXPECT_FALSE(effect->isDeviceUsable());
  EXPECT_EQ(messages.size(), 1u);
}

TEST_F(EffectEngineTest, AudioPathCopiesUntilLoadedConvolvesAfterAndPlaysOnAfterTheUsersFailedLoad) {
  auto effect = makeEffect();
  ASSERT_TRUE(effect->isDeviceUsable());
  const StereoSignal input{enginetest::whiteNoise(40000, 41), enginetest::whiteNoise(40000, 42)};
  EXPECT_EQ(render(*effect, input, 512).left, input.left) << "usable device, no impulse response";

  const std::string path = writeResponse("hall.wav", 10000);
  ASSERT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
  // Host blocks above 8192 are served in pieces with the same signal.
  const StereoSignal convolved = render(*effect, input, 20000);
  EXPECT_TRUE(matchesReference(convolved, input, responseOf(10000), reference::Levels{}));

  // A file the user chose that cannot play: the record and the sound stay
  // what they were, the stream going on from the input already played.
  EXPECT_FALSE(effect->loadImpulseResponse(folder.file("missing.wav").c_str(), 0));
  EXPECT_EQ(effect->getImpulseResponsePath(), path) << "a failed load records nothing";
  const StereoSignal goesOn = render(*effect, input, 512);
  StereoSignal wholeInput = input;
  wholeInput.left.insert(wholeInput.left.end(), input.left.begin(), input.left.end());
  StereoSignal wholeOutput = convolved;
  wholeOutput.left.insert(wholeOutput.left.end(), goesOn.left.begin(), goesOn.left.end());
  EXPECT_TRUE(matchesReference(wholeOutput, wholeInput, responseOf(10000), reference::Levels{}));
}

TEST_F(EffectEngineTest, ChunkAfterConstructionHoldsTheDefaults) {
  auto effect = makeEffect();
  const std::vector<char> chunk = chunkOf(*effect);
  ASSERT_EQ(chunk.size(), 1044u);
  for (std::size_t offset = 0; offset < 16; offset += 4) EXPECT_EQ(floatAt(chunk, offset), 1.0f);
  EXPECT_TRUE(std::all_of(chunk.begin() + 16, chunk.end(), [](char byte) { return byte == 0; }));
}

TEST_F(EffectEngineTest, SavedChunkRestoresFileLevelsAndSoundInAFreshInstance) {
  const std::string path = writeResponse("hall.wav", 5000);
  std::vector<char> saved;
  {
    auto effect = makeEffect();
    ASSERT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
    effect->setParameter(1, 0.3f);
    saved = chunkOf(*effect);
  }
  EXPECT_EQ(std::string(saved.data() + 16), path);
  EXPECT_EQ(floatAt(saved, 4), 0.3f);

  auto restored = makeEffect();
  TraceRecorder trace;
  EXPECT_EQ(restored->setChunk(saved.data(), 1044, false), 1044);
  EXPECT_EQ(restored->getImpulseResponsePath(), path);
  EXPECT_EQ(restored->getParameter(1), 0.3f);
  const auto bracket = trace.matching("Restor");
  ASSERT_EQ(bracket.size(), 2u);
  EXPECT_EQ(bracket.front(), "MyVSTAudioEffect::setChunk: Restoring plugin settings");
  EXPECT_EQ(bracket.back(), "MyVSTAudioEffect::setChunk: Restore completed");
  const StereoSignal input{enginetest::whiteNoise(30000, 43), enginetest::whiteNoise(30000, 44)};
  reference::Levels levels;
  levels.wet = 0.3;
  EXPECT_TRUE(matchesReference(render(*restored, input, 1000), input, responseOf(5000), levels));
}

TEST_F(EffectEngineTest, OversizedChunkIsRefusedUntouched) {
  auto effect = makeEffect();
  std::vector<char> block(1045, 0);
  TraceRecorder trace;
  EXPECT_EQ(effect->setChunk(block.data(), 1045, false), 0);
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(effect->getParameter(0), 1.0f);
}

TEST_F(EffectEngineTest, ShortAndEmptyChunksReloadTheRecordedFile) {
  const std::string path = writeResponse("hall.wav", 3000);
  auto effect = makeEffect();
  ASSERT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
  const float levels[4] = {0.5f, 0.25f, 0.75f, 1.0f};
  {
    TraceRecorder trace;
    automation.clear();
    EXPECT_EQ(effect->setChunk(const_cast<float*>(levels), 16, false), 16);
    EXPECT_EQ(trace.matching("Attempting to load IR").size(), 1u);
    EXPECT_EQ(effect->getParameter(2), 0.75f);
    EXPECT_EQ(automation.size(), 4u);
  }
  {
    TraceRecorder trace;
    automation.clear();
    EXPECT_EQ(effect->setChunk(nullptr, 0, false), 0);
    EXPECT_EQ(trace.matching("Attempting to load IR '" + path + "'").size(), 1u);
    ASSERT_EQ(automation.size(), 4u);
    EXPECT_EQ(automation[1].value, 0.25f);
    EXPECT_EQ(effect->getImpulseResponsePath(), path);
  }
}

TEST_F(EffectEngineTest, ChunkWithMissingFileOrDeviceKeepsItsFieldsAndPassesAudioThrough) {
  const std::string good = writeResponse("hall.wav", 3000);
  auto effect = makeEffect();
  ASSERT_TRUE(effect->loadImpulseResponse(good.c_str(), 0));
  const StereoSignal input{enginetest::whiteNoise(9000, 45), enginetest::whiteNoise(9000, 46)};

  std::vector<char> chunk = chunkOf(*effect);
  const std::string missing = folder.file("gone.wav");
  std::memset(chunk.data() + 16, 0, 1024);
  std::memcpy(chunk.data() + 16, missing.c_str(), missing.size());
  EXPECT_EQ(effect->setChunk(chunk.data(), 1044, false), 1044);
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(std::string(chunkOf(*effect).data() + 16), missing);
  EXPECT_EQ(render(*effect, input, 512).left, input.left);

  chunk = chunkOf(*effect);
  std::memcpy(chunk.data() + 16, good.c_str(), good.size() + 1);
  const std::int32_t absentDevice = 5;
  std::memcpy(chunk.data() + 1040, &absentDevice, sizeof absentDevice);
  EXPECT_EQ(effect->setChunk(chunk.data(), 1044, false), 1044);
  EXPECT_EQ(effect->getDeviceIndex(), 5);
  EXPECT_EQ(render(*effect, input, 512).left, input.left);
}

TEST_F(EffectEngineTest, PathFieldWithoutZeroIsReadAsAtMost1023Bytes) {
  auto effect = makeEffect();
  std::vector<char> chunk = chunkOf(*effect);
  std::memset(chunk.data() + 16, 'a', 1024);
  TraceRecorder trace;
  EXPECT_EQ(effect->setChunk(chunk.data(), 1044, false), 1044);
  EXPECT_EQ(trace.matching("Attempting to load IR '" + std::string(1023, 'a') + "'").size(), 1u);
  EXPECT_EQ(effect->getImpulseResponsePath(), std::string(1023, 'a'));
}

TEST_F(EffectEngineTest, TwoInstancesLoadProcessAndAutomateAtOnce) {
  const std::string first = writeResponse("first.wav", 7000);
  const std::string second = folder.file("second.wav");
  const StereoSignal secondResponse{enginetest::decayingNoise(20000, 33), enginetest::decayingNoise(20000, 34)};
  enginetest::writeStereoWav(second, secondResponse);
  const StereoSignal input{enginetest::whiteNoise(30000, 47), enginetest::whiteNoise(30000, 48)};
  // Constructed one after the other on this thread, as a host's
  // user-interface thread does; loading, automation and audio run at once.
  auto firstEffect = makeEffect();
  auto secondEffect = makeEffect();
  auto run = [&](MyVSTAudioEffect* effect, const std::string& path, float wet) {
    StereoSignal output;
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
      effect->setParameter(1, wet);
      output = render(*effect, input, 700 + 300 * round);
      std::vector<char> saved = chunkOf(*effect);
      EXPECT_EQ(floatAt(saved, 4), wet);
    }
    return output;
  };
  auto other = std::async(std::launch::async, [&] { return run(secondEffect.get(), second, 0.4f); });
  const StereoSignal firstOutput = run(firstEffect.get(), first, 0.9f);
  const StereoSignal secondOutput = other.get();
  reference::Levels firstLevels;
  firstLevels.wet = 0.9;
  reference::Levels secondLevels;
  secondLevels.wet = 0.4;
  EXPECT_TRUE(matchesReference(firstOutput, input, responseOf(7000), firstLevels));
  EXPECT_TRUE(matchesReference(secondOutput, input, secondResponse, secondLevels));
}

TEST_F(EffectEngineTest, TeardownTracesEffectThenEngineLines) {
  auto effect = makeEffect();
  TraceRecorder trace;
  effect.reset();
  std::vector<std::string> lines;
  for (const std::string& line : trace.lines()) lines.push_back(enginetest::withoutLineNumber(line));
  EXPECT_EQ(lines, (std::vector<std::string>{"MyVSTAudioEffect::~MyVSTAudioEffect: Plugin is being destroyed",
                                             "MyVSTAudioEffect::~MyVSTAudioEffect: Plugin destroyed",
                                             "IRLib::CConvolverThread::~CConvolverThread: Destroying",
                                             "IRLib::CConvolverThread::~CConvolverThread: Destroy completed"}));
}

}  // namespace

TEST_F(EffectEngineTest, ZeroLatencyProjectConvolvesWithoutDelayAndReloadsZeroLatency) {
  const std::string path = writeResponse("hall.wav", 20000);
  std::vector<char> saved;
  {
    auto effect = makeEffect();
    ASSERT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
    effect->setLatencyMode(LatencyMode::zero);
    EXPECT_EQ(effect->getAeffect()->initialDelay, 0);
    saved = chunkOf(*effect);
  }
  ASSERT_GT(saved.size(), 1044u);
  auto restored = makeEffect();
  ASSERT_EQ(restored->setChunk(saved.data(), static_cast<VstInt32>(saved.size()), false),
            static_cast<VstInt32>(saved.size()));
  EXPECT_EQ(restored->getAeffect()->initialDelay, 0);
  const StereoSignal input{enginetest::whiteNoise(40000, 45), enginetest::whiteNoise(40000, 46)};
  EXPECT_TRUE(matchesReference(render(*restored, input, 333), input, responseOf(20000), reference::Levels{}, 0));
}

TEST_F(EffectEngineTest, ZeroLatencyWithoutAUsableDevicePassesAudioThroughUndelayed) {
  hostgpu::setDevices({});
  auto effect = makeEffect();
  effect->setLatencyMode(LatencyMode::zero);
  EXPECT_EQ(effect->getAeffect()->initialDelay, 0);
  const StereoSignal input{enginetest::whiteNoise(9000, 47), enginetest::whiteNoise(9000, 48)};
  EXPECT_EQ(render(*effect, input, 512).left, input.left);
}

// A rate change whose conversion is held inside the runtime: a real-time
// host's blocks go on with the previous response, an offline host's next
// block waits until the converted response plays.
TEST_F(EffectEngineTest, OnlyAnOfflineBlockWaitsForARateChange) {
  const std::string path = folder.file("hall44.wav");
  const StereoSignal response = responseOf(3000);
  enginetest::writeFloatWav(path, {response.left, response.right}, 44100);
  for (const VstInt32 level : {kVstProcessLevelRealtime, kVstProcessLevelOffline}) {
    SCOPED_TRACE(level == kVstProcessLevelOffline ? "offline" : "real time");
    hostProcessLevel = level;
    auto effect = makeEffect();
    effect->setSampleRate(44100.0f);
    ASSERT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
    const StereoSignal input{enginetest::whiteNoise(512, 43), enginetest::whiteNoise(512, 44)};
    render(*effect, input, 512);

    hostgpu::holdNextCall("cudaMallocHost");  // inside the conversion
    effect->setSampleRate(48000.0f);
    ASSERT_TRUE(hostgpu::waitForHeldCall(testsupport::patience(std::chrono::minutes(2))));
    std::atomic<bool> returned{false};
    auto block = std::async(std::launch::async, [&] {
      render(*effect, input, 512);
      returned = true;
    });
    if (level == kVstProcessLevelOffline) {
      // Held, the conversion cannot end: a block that returns did not wait.
      EXPECT_EQ(block.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
          << "the offline block did not wait for the conversion";
    } else {
      EXPECT_TRUE(testsupport::waitUntil([&] { return returned.load(); })) << "the real-time block waited";
    }
    hostgpu::releaseHeldCall();
    block.get();
    EXPECT_TRUE(returned.load());
  }
}
