// The audio path under loads, extreme block sizes and extreme levels.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "tests/regression/RegressionSupport.h"

namespace regression {
namespace {

constexpr std::uint64_t kLatency = 8192;

// Never 0, so silence and signal cannot be confused; the period is prime, so
// no shift by a multiple of the engine block hides a misalignment.
float ramp(std::uint64_t position) { return static_cast<float>(position % 4099 + 1); }

class AudioRegressionAudioUnderLoads : public EffectSession {
 protected:
  void SetUp() override {
    response = scratch.file("response.wav");
    writeStereoResponse(response, 3000);
    ASSERT_TRUE(effect->loadImpulseResponse(response.c_str(), 0));
    // WetVol 0: every engine epoch outputs its input exactly 8192 samples later.
    record->setParameter(record, 1, 0.0f);
  }

  // One host block of the ramp; counts output samples that are neither the
  // silence after a load nor the input of exactly 8192 samples before.
  std::uint64_t processAndCountMisplaced(std::uint64_t& position, VstInt32 frames,
                                         std::uint64_t* heard = nullptr) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    std::vector<float> outLeft(left.size()), outRight(left.size());
    for (std::size_t t = 0; t < left.size(); ++t) {
      left[t] = ramp(position + t);
      right[t] = -ramp(position + t);
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    record->processReplacing(record, inputs, outputs, frames);
    std::uint64_t misplaced = 0;
    for (std::size_t t = 0; t < left.size(); ++t) {
      const std::uint64_t at = position + t;
      const float expected = at >= latency ? ramp(at - latency) : 0.0f;
      if (outLeft[t] != 0.0f && outLeft[t] != expected) ++misplaced;
      if (outRight[t] != 0.0f && outRight[t] != -expected) ++misplaced;
      if (heard) *heard += (outLeft[t] != 0.0f) + (outRight[t] != 0.0f);
    }
    position += left.size();
    return misplaced;
  }

  // After a load or a restore: the engine keeps the past, so the dry delay
  // still holds what came before and a level glides to its new value; both
  // pass here, uncounted.
  void settle(std::uint64_t& position) { processAndCountMisplaced(position, kLatency + 4096); }

  // One host block of the ramp (at most 4099); counts output samples that are
  // not finite or beyond what unity levels could make of it.
  std::uint64_t processAndCountUnbounded(VstInt32 frames) {
    std::vector<float> left(static_cast<std::size_t>(frames)), right(left.size());
    std::vector<float> outLeft(left.size()), outRight(left.size());
    for (std::size_t t = 0; t < left.size(); ++t) {
      left[t] = ramp(t);
      right[t] = -ramp(t);
    }
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    record->processReplacing(record, inputs, outputs, frames);
    constexpr float kBound = 1e6f;
    std::uint64_t unbounded = 0;
    for (std::size_t t = 0; t < left.size(); ++t)
      unbounded += !(std::fabs(outLeft[t]) < kBound) + !(std::fabs(outRight[t]) < kBound);
    return unbounded;
  }

  std::string response;
  std::uint64_t latency = kLatency;  // of the dry path: the reported latency
};

// Found by the soak: a load that completes while processReplacing waits for
// the worker gave the new rings less input than output, so the rest of that
// epoch came early (latency below 8192) or, with a deficit above one engine
// block, the callback waited for output that could never come.
TEST_F(AudioRegressionAudioUnderLoads, LoadsDuringWaitingCallbacksKeepTheLatencyAndNeverHang) {
  std::atomic<bool> stop{false};
  std::atomic<int> loads{0};
  std::thread loader([&] {
    while (!stop.load()) {
      EXPECT_TRUE(effect->loadImpulseResponse(response.c_str(), 0));
      loads.fetch_add(1);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });
  std::uint64_t misplaced = 0;
  runWithDeadline("processing during loads", 120.0, [&] {
    // Blocks above the priming wait for the worker in their second piece.
    const VstInt32 sizes[] = {16384, 12000, 8193, 24576, 8192, 4097, 513, 1};
    std::uint64_t position = 0;
    for (int call = 0; call < 3000 && (call < 200 || loads.load() < 100); ++call)
      misplaced += processAndCountMisplaced(position, sizes[call % 8]);
  });
  stop.store(true);
  loader.join();
  EXPECT_GE(loads.load(), 20);
  EXPECT_EQ(misplaced, 0u) << "output samples that came with the wrong latency";
}

// Found by the sanitizer runs of the seamless swap: restores one after the
// other from a second thread, each taking over the rings and the past of the
// response before it (a short one and one long enough for long partitions),
// while audio runs in blocks of every size, in both latency modes. With Wet
// at 0 the output is the dry signal at the reported latency, exactly, through
// every swap. QUILLMERE_SWAP_SOAK_SECONDS keeps it going that long (the
// sanitizer runs); else 24 restores per mode.
TEST_F(AudioRegressionAudioUnderLoads, RestoresOneAfterTheOtherWhileAudioRuns) {
  const std::string longResponse = scratch.file("long.wav");
  writeStereoResponse(longResponse, 150000);
  const char* soak = std::getenv("QUILLMERE_SWAP_SOAK_SECONDS");
  const double seconds = soak != nullptr ? std::atof(soak) : 0.0;
  for (const LatencyMode mode : {LatencyMode::engineBlocks, LatencyMode::zero}) {
    SCOPED_TRACE(mode == LatencyMode::zero ? "zero latency" : "engine blocks");
    effect->setLatencyMode(mode);
    latency = mode == LatencyMode::zero ? 0 : kLatency;
    void* saved = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &saved);
    const std::vector<char> current(static_cast<char*>(saved), static_cast<char*>(saved) + size);
    auto naming = [&](const std::string& path) {
      std::vector<char> state = current;
      if (state.size() < kSettingsSize || path.size() >= 1024) return state;  // the record holds the path
      std::memset(state.data() + 16, 0, 1024);
      std::memcpy(state.data() + 16, path.data(), path.size());
      return state;
    };
    const std::vector<char> states[2] = {naming(response), naming(longResponse)};
    std::atomic<bool> stop{false};
    std::atomic<int> restores{0};
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::thread restorer([&] {
      while (!stop.load()) {
        std::vector<char> state = states[restores.load() % 2];
        EXPECT_EQ(restore(state), static_cast<VstIntPtr>(state.size()));
        restores.fetch_add(1);
      }
    });
    std::uint64_t misplaced = 0;
    runWithDeadline("audio during restores", 600.0 + seconds, [&] {
      const VstInt32 sizes[] = {512, 4096, 8193, 64, 12000, 1, 3000};
      std::uint64_t position = 0;
      settle(position);
      for (int call = 0; restores.load() < 24 || std::chrono::steady_clock::now() < until; ++call)
        misplaced += processAndCountMisplaced(position, sizes[call % 7]);
    });
    stop.store(true);
    restorer.join();
    EXPECT_EQ(misplaced, 0u) << "dry samples misplaced across " << restores.load() << " restores";
  }
}

// Negative counts touch nothing; a block far above the rings (a million
// frames) is served whole, each sample exactly 8192 samples late.
TEST_F(AudioRegressionAudioUnderLoads, NegativeAndHugeFrameCounts) {
  float left[4] = {1, 2, 3, 4}, right[4] = {5, 6, 7, 8};
  float* channels[2] = {left, right};
  for (VstInt32 frames : {-1, -4096, std::numeric_limits<VstInt32>::min()}) {
    record->processReplacing(record, channels, channels, frames);
    EXPECT_EQ(left[0], 1.0f);
    EXPECT_EQ(right[3], 8.0f);
  }
  std::uint64_t position = 0;
  std::uint64_t misplaced = 0;
  runWithDeadline("a block of a million frames", 120.0, [&] {
    misplaced += processAndCountMisplaced(position, 1000000);
    misplaced += processAndCountMisplaced(position, 3);
    misplaced += processAndCountMisplaced(position, 100000);
  });
  EXPECT_EQ(misplaced, 0u);
}

// NaN, infinite and huge levels pass through the display, the chunk and the
// engine without undefined behaviour (the sanitizer runs check the
// conversions): they are stored as given, while the audio gets each clamped
// to 0..1 (NaN as 0), so no output sample is ever non-finite or huge and
// finite levels afterwards find the engine whole.
TEST_F(AudioRegressionAudioUnderLoads, NonFiniteAndHugeLevelsThroughEveryPath) {
  const float extremes[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), 3.4e38f, -3.4e38f, 1e-45f, -0.0f};
  for (float value : extremes) {
    for (VstInt32 index = 0; index < 4; ++index) record->setParameter(record, index, value);
    for (VstInt32 index = 0; index < 4; ++index) {
      const std::string text = displayOf(index);
      EXPECT_LE(text.size(), 8u) << text;
    }
    void* saved = nullptr;
    ASSERT_EQ(dispatch(effGetChunk, 0, 0, &saved), kSettingsSize);
    std::vector<char> chunk(static_cast<char*>(saved), static_cast<char*>(saved) + kSettingsSize);
    EXPECT_EQ(restore(chunk), kSettingsSize);  // reloads the file with these levels
    for (VstInt32 frames : {4096, 8192, 100}) EXPECT_EQ(processAndCountUnbounded(frames), 0u) << value;
  }
  // Finite levels again: the engine is whole.
  const float unity[4] = {1.0f, 0.0f, 1.0f, 1.0f};
  for (VstInt32 index = 0; index < 4; ++index) record->setParameter(record, index, unity[index]);
  ASSERT_TRUE(effect->loadImpulseResponse(response.c_str(), 0));
  std::uint64_t position = 0;
  std::uint64_t misplaced = 0;
  settle(position);
  for (int call = 0; call < 8; ++call) misplaced += processAndCountMisplaced(position, 4096);
  EXPECT_EQ(misplaced, 0u);
}

struct LevelCase {
  const char* name;
  VstInt32 index;
  float stored;
  bool heard;  // applied as 1 (else as 0)
};

// Dry, input and output levels, the wet level at 0: a level applied as 1
// gives the input 8192 samples late, one applied as 0 gives silence; either
// way no sample is misplaced. A level set through the chunk must act like one
// set by the host, and each must come back from the chunk and from
// getParameter exactly as given.
TEST_F(AudioRegressionAudioUnderLoads, LevelsOutsideZeroToOneAreClampedForTheAudioAndStoredAsGiven) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const LevelCase cases[] = {
      {"DryVol 1e30", 0, 1e30f, true},   {"DryVol +inf", 0, infinity, true},
      {"DryVol NaN", 0, nan, false},     {"DryVol -1e30", 0, -1e30f, false},
      {"InVol 1e30", 2, 1e30f, true},    {"InVol NaN", 2, nan, false},
      {"InVol -inf", 2, -infinity, false}, {"OutVol 1e30", 3, 1e30f, true},
      {"OutVol NaN", 3, nan, false},     {"OutVol 7", 3, 7.0f, true},
  };
  std::uint64_t position = 0;  // one stream across the restores
  for (const bool throughChunk : {false, true}) {
    for (const LevelCase& level : cases) {
      SCOPED_TRACE(std::string(level.name) + (throughChunk ? " through the chunk" : " through setParameter"));
      for (VstInt32 index = 0; index < 4; ++index) record->setParameter(record, index, index == 1 ? 0.0f : 1.0f);
      if (throughChunk) {
        std::vector<char> chunk = chunkWithPath(response);
        const float levels[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        std::memcpy(chunk.data(), levels, sizeof(levels));
        std::memcpy(chunk.data() + 4 * level.index, &level.stored, sizeof(float));
        ASSERT_EQ(restore(chunk), kSettingsSize);
      } else {
        record->setParameter(record, level.index, level.stored);
        ASSERT_TRUE(effect->loadImpulseResponse(response.c_str(), 0));
      }
      const float got = record->getParameter(record, level.index);
      EXPECT_EQ(std::memcmp(&got, &level.stored, sizeof(float)), 0) << got;
      void* saved = nullptr;
      ASSERT_EQ(dispatch(effGetChunk, 0, 0, &saved), kSettingsSize);
      EXPECT_EQ(std::memcmp(static_cast<char*>(saved) + 4 * level.index, &level.stored, sizeof(float)), 0);

      std::uint64_t misplaced = 0, heard = 0;
      settle(position);
      for (int call = 0; call < 6; ++call) misplaced += processAndCountMisplaced(position, 4096, &heard);
      EXPECT_EQ(misplaced, 0u);
      if (level.heard)
        EXPECT_EQ(heard, 2u * 6 * 4096) << "every sample";
      else
        EXPECT_EQ(heard, 0u) << "silence";
    }
  }
}

// The wet level applied as at most 1: the convolved signal stays bounded.
TEST_F(AudioRegressionAudioUnderLoads, HugeWetLevelsGiveBoundedOutput) {
  for (float wet : {1e30f, std::numeric_limits<float>::infinity(), 3.4e38f}) {
    record->setParameter(record, 1, wet);
    for (VstInt32 frames : {4096, 8192, 4096}) EXPECT_EQ(processAndCountUnbounded(frames), 0u) << wet;
  }
}

// A host bug, but real: two threads calling processReplacing at once. Every
// call returns (the second of two at once gets its input passed through),
// and afterwards a single caller gets the engine's output again.
TEST_F(AudioRegressionAudioUnderLoads, TwoThreadsCallingAtOnceNeverHang) {
  record->setParameter(record, 1, 1.0f);
  runWithDeadline("two threads in processReplacing", 120.0, [&] {
    auto callLoop = [&](unsigned seed) {
      const VstInt32 sizes[] = {8192, 4097, 6000, 513, 8191, 1, 3000};
      std::vector<float> left(8192, 0.5f), right(8192, -0.5f), outLeft(8192), outRight(8192);
      float* inputs[2] = {left.data(), right.data()};
      float* outputs[2] = {outLeft.data(), outRight.data()};
      for (int call = 0; call < 1500; ++call)
        record->processReplacing(record, inputs, outputs, sizes[(call + seed) % 7]);
    };
    std::thread other(callLoop, 3u);
    callLoop(0u);
    other.join();
  });
  record->setParameter(record, 1, 0.0f);
  ASSERT_TRUE(effect->loadImpulseResponse(response.c_str(), 0));
  std::uint64_t position = 0, misplaced = 0;
  runWithDeadline("one thread after two", 120.0, [&] {
    settle(position);
    for (int call = 0; call < 8; ++call) misplaced += processAndCountMisplaced(position, 4096);
  });
  EXPECT_EQ(misplaced, 0u);
}

}  // namespace
}  // namespace regression
