// The effect with its engine on the host flavour: device probe and the
// no-device message, the audio path in each state, loads, two instances,
// the latency mode without a device, and the teardown order (the settings
// chunk end to end is in tests/chunk/).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EffectEngineFixture.h"
#include "Patience.h"
#include "plugin/NoDeviceMessage.h"

namespace {

using enginetest::StereoSignal;
using enginetest::TraceRecorder;

using EffectEngineTest = enginetest::EffectEngineFixture;
using enginetest::hostProcessLevel;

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

class EffectEngineDeviceProbe : public EffectEngineTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(EffectEngineDeviceProbe, DecidesBetweenEngineAndPassThroughWithTheMessageOnce) {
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
    Devices, EffectEngineDeviceProbe,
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

TEST_F(EffectEngineTest, AudioPathPlaysTheDryPathUntilLoadedConvolvesAfterAndPlaysOnAfterTheUsersFailedLoad) {
  auto effect = makeEffect();
  ASSERT_TRUE(effect->isDeviceUsable());
  const StereoSignal input{enginetest::whiteNoise(40000, 41), enginetest::whiteNoise(40000, 42)};
  EXPECT_EQ(render(*effect, input, 512).left, dryPathOf(input, *effect).left) << "usable device, no impulse response";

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

// Every state without a response sounds as a silent response would: the dry
// path alone, Out x Dry x In x input, delayed by the latency the host was
// told, exactly, in both latency modes.
enum class NoResponseState { beforeTheFirstLoad, restoreWhoseFileIsMissing, failedRestoreAfterAResponsePlayed, noDevice };

std::string stateName(const ::testing::TestParamInfo<NoResponseState>& info) {
  switch (info.param) {
    case NoResponseState::beforeTheFirstLoad: return "BeforeTheFirstLoad";
    case NoResponseState::restoreWhoseFileIsMissing: return "RestoreWhoseFileIsMissing";
    case NoResponseState::failedRestoreAfterAResponsePlayed: return "FailedRestoreAfterAResponsePlayed";
    case NoResponseState::noDevice: return "NoDevice";
  }
  return "Unknown";
}

class EffectEngineNoResponse : public EffectEngineTest, public ::testing::WithParamInterface<NoResponseState> {
 protected:
  static std::unique_ptr<MyVSTAudioEffect> effectIn(LatencyMode mode) {
    auto effect = makeEffect();
    effect->setLatencyMode(mode);
    return effect;
  }

  // A chunk naming `path`, taken from an effect that loaded it in `mode`.
  static std::vector<char> chunkNaming(const std::string& path, LatencyMode mode) {
    auto source = effectIn(mode);
    EXPECT_TRUE(source->loadImpulseResponse(path.c_str(), 0));
    return chunkOf(*source);
  }

  static void restore(MyVSTAudioEffect& effect, std::vector<char> chunk) {
    effect.setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), false);
  }

  std::unique_ptr<MyVSTAudioEffect> reach(NoResponseState state, LatencyMode mode) {
    switch (state) {
      case NoResponseState::beforeTheFirstLoad:
        return effectIn(mode);
      case NoResponseState::restoreWhoseFileIsMissing: {
        const std::string path = writeResponse("gone.wav", 3000);
        std::vector<char> chunk = chunkNaming(path, mode);
        std::remove(path.c_str());
        auto effect = makeEffect();
        restore(*effect, chunk);
        return effect;
      }
      case NoResponseState::failedRestoreAfterAResponsePlayed: {
        const std::string path = writeResponse("broken.wav", 3000);
        std::vector<char> chunk = chunkNaming(path, mode);
        // The file is still there, but no longer a sound file.
        std::FILE* file = std::fopen(path.c_str(), "wb");
        std::fputs("not a sound file", file);
        std::fclose(file);
        auto effect = effectIn(mode);
        EXPECT_TRUE(effect->loadImpulseResponse(writeResponse("hall.wav", 3000).c_str(), 0));
        render(*effect, StereoSignal{enginetest::whiteNoise(5000, 53), enginetest::whiteNoise(5000, 54)}, 512);
        restore(*effect, chunk);
        return effect;
      }
      case NoResponseState::noDevice: {
        hostgpu::setDevices({});
        auto effect = effectIn(mode);
        EXPECT_FALSE(effect->isDeviceUsable());
        return effect;
      }
    }
    return nullptr;
  }
};

// Every state without a response sounds as a silent response would: the dry
// path alone, Out x Dry x In x input, delayed by the latency the host was
// told, exactly, in both latency modes.
TEST_P(EffectEngineNoResponse, OutputIsTheLeveledInputDelayedByTheReportedLatency) {
  const StereoSignal input{enginetest::whiteNoise(30000, 51), enginetest::whiteNoise(30000, 52)};
  for (const LatencyMode mode : {LatencyMode::engineBlocks, LatencyMode::zero}) {
    SCOPED_TRACE(mode == LatencyMode::zero ? "zero latency" : "engine latency");
    auto effect = reach(GetParam(), mode);
    effect->setParameter(IRLib::kDryVol, 0.5f);
    effect->setParameter(IRLib::kInVol, 0.75f);
    effect->setParameter(IRLib::kOutVol, 0.25f);
    const StereoSignal output = render(*effect, input, 700);
    const std::size_t delay = static_cast<std::size_t>(effect->getAeffect()->initialDelay);
    EXPECT_EQ(delay, mode == LatencyMode::zero ? 0u : 8192u) << "the latency the host was told";
    const auto audible = [](IRLib::ParameterIndex index, float value) {
      return IRLib::audibleValue(IRLib::controlRow(index), value);
    };
    const float dry = audible(IRLib::kDryVol, 0.5f);
    const float in = audible(IRLib::kInVol, 0.75f);
    const float out = audible(IRLib::kOutVol, 0.25f);
    const auto expected = [&](const std::vector<float>& x, std::size_t t) {
      return t < delay ? 0.0f : out * (dry * (in * x[t - delay]));
    };
    for (std::size_t t = 0; t < input.frames(); ++t) {
      ASSERT_EQ(output.left[t], expected(input.left, t)) << "sample " << t;
      ASSERT_EQ(output.right[t], expected(input.right, t)) << "sample " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(States, EffectEngineNoResponse,
                         ::testing::Values(NoResponseState::beforeTheFirstLoad,
                                           NoResponseState::restoreWhoseFileIsMissing,
                                           NoResponseState::failedRestoreAfterAResponsePlayed,
                                           NoResponseState::noDevice),
                         stateName);

// Hosts' scanners read a plug-in's standard output as their protocol: the
// device printout of the probe and of every load goes to standard error.
TEST_F(EffectEngineTest, NothingReachesStandardOutput) {
  const std::string path = writeResponse("hall.wav", 3000);
  TraceRecorder trace;
  std::fflush(stdout);
  ::testing::internal::CaptureStdout();
  {
    auto effect = makeEffect();
    EXPECT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
    const StereoSignal input{enginetest::whiteNoise(9000, 43), enginetest::whiteNoise(9000, 44)};
    render(*effect, input, 512);
    std::vector<char> chunk = chunkOf(*effect);
    EXPECT_EQ(effect->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size()), false), 1044);
  }
  std::fflush(stdout);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(trace.matching("Device Name:").size(), 3u) << "the probe and two loads, on the trace";
}

// Whatever the host sends and whatever overflows inside, every NaN or
// infinite sample leaves the plug-in as 0.0 (silence); finite samples pass
// as they are.
TEST_F(EffectEngineTest, NonFiniteSamplesNeverLeaveThePlugin) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  StereoSignal input{enginetest::whiteNoise(20000, 47), enginetest::whiteNoise(20000, 48)};
  input.left[10] = nan;
  input.left[11] = infinity;
  input.right[12] = -infinity;
  auto effect = makeEffect();
  const StereoSignal passed = render(*effect, input, 512);
  const StereoSignal dry = dryPathOf(input, *effect);
  for (std::size_t t = 0; t < input.frames(); ++t) {
    ASSERT_EQ(passed.left[t], std::isfinite(dry.left[t]) ? dry.left[t] : 0.0f) << t;
    ASSERT_EQ(passed.right[t], std::isfinite(dry.right[t]) ? dry.right[t] : 0.0f) << t;
  }
  // Beyond full scale the wet signal overflows inside the engine.
  ASSERT_TRUE(effect->loadImpulseResponse(writeResponse("hall.wav", 5000).c_str(), 0));
  const StereoSignal loud{std::vector<float>(20000, 3e38f), std::vector<float>(20000, -3e38f)};
  const StereoSignal convolved = render(*effect, loud, 512);
  for (const std::vector<float>* channel : {&convolved.left, &convolved.right})
    EXPECT_TRUE(std::all_of(channel->begin(), channel->end(), [](float sample) { return std::isfinite(sample); }));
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
  // The second load of the same file takes over the past: the two rounds'
  // output is one convolution of the two rounds' input.
  auto run = [&](MyVSTAudioEffect* effect, const std::string& path, float wet) {
    StereoSignal output;
    for (int round = 0; round < 2; ++round) {
      EXPECT_TRUE(effect->loadImpulseResponse(path.c_str(), 0));
      effect->setParameter(1, wet);
      const StereoSignal heard = render(*effect, input, 700 + 300 * round);
      output.left.insert(output.left.end(), heard.left.begin(), heard.left.end());
      output.right.insert(output.right.end(), heard.right.begin(), heard.right.end());
      std::vector<char> saved = chunkOf(*effect);
      EXPECT_EQ(floatAt(saved, 4), wet);
    }
    return output;
  };
  StereoSignal twice = input;
  twice.left.insert(twice.left.end(), input.left.begin(), input.left.end());
  twice.right.insert(twice.right.end(), input.right.begin(), input.right.end());
  auto other = std::async(std::launch::async, [&] { return run(secondEffect.get(), second, 0.4f); });
  const StereoSignal firstOutput = run(firstEffect.get(), first, 0.9f);
  const StereoSignal secondOutput = other.get();
  reference::Levels firstLevels;
  firstLevels.wet = 0.9;
  reference::Levels secondLevels;
  secondLevels.wet = 0.4;
  EXPECT_TRUE(matchesReference(firstOutput, twice, responseOf(7000), firstLevels));
  EXPECT_TRUE(matchesReference(secondOutput, twice, secondResponse, secondLevels));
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

TEST_F(EffectEngineTest, ZeroLatencyWithoutAUsableDevicePlaysTheDryPathUndelayed) {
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

// Listen: the response itself at the output, once, from the block after the
// press; a second press starts it again; a new load stops it.
TEST_F(EffectEngineTest, ListenPlaysTheResponseOnceRestartsOnAPressAndStopsOnANewLoad) {
  constexpr std::size_t kFrames = 3000;
  auto effect = makeEffect();
  ASSERT_TRUE(effect->loadImpulseResponse(writeResponse("hall.wav", kFrames).c_str(), 0));
  const StereoSignal response = responseOf(kFrames);
  const auto silence = [](std::size_t frames) {
    return StereoSignal{std::vector<float>(frames, 0.0f), std::vector<float>(frames, 0.0f)};
  };
  const auto expectResponse = [&](const StereoSignal& heard) {
    for (std::size_t t = 0; t < heard.frames(); ++t) {
      ASSERT_EQ(heard.left[t], t < kFrames ? response.left[t] : 0.0f) << t;
      ASSERT_EQ(heard.right[t], t < kFrames ? response.right[t] : 0.0f) << t;
    }
  };
  EXPECT_EQ(render(*effect, silence(8000), 512).left, silence(8000).left) << "nothing before a press";
  effect->listenToResponse();
  expectResponse(render(*effect, silence(8000), 512));
  EXPECT_EQ(render(*effect, silence(4000), 256).left, silence(4000).left) << "once";

  effect->listenToResponse();
  render(*effect, silence(1024), 512);
  effect->listenToResponse();
  expectResponse(render(*effect, silence(8000), 64));

  effect->listenToResponse();
  render(*effect, silence(1024), 512);
  ASSERT_TRUE(effect->loadImpulseResponse(writeResponse("other.wav", 2000).c_str(), 0));
  EXPECT_EQ(render(*effect, silence(8000), 512).left, silence(8000).left) << "stopped by the load";
}
