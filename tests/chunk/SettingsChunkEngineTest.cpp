// The settings chunk end to end through the effect with its engine: what a
// saved project restores (file, levels, latency mode, sound), and what short,
// oversized or stale chunks do.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EffectEngineFixture.h"

namespace {

using enginetest::StereoSignal;
using enginetest::TraceRecorder;
using SettingsChunkEngine = enginetest::EffectEngineFixture;

TEST_F(SettingsChunkEngine, ChunkAfterConstructionHoldsTheDefaults) {
  auto effect = makeEffect();
  const std::vector<char> chunk = chunkOf(*effect);
  ASSERT_EQ(chunk.size(), 1044u);
  for (std::size_t offset = 0; offset < 16; offset += 4) EXPECT_EQ(floatAt(chunk, offset), 1.0f);
  EXPECT_TRUE(std::all_of(chunk.begin() + 16, chunk.end(), [](char byte) { return byte == 0; }));
}

TEST_F(SettingsChunkEngine, SavedChunkRestoresFileLevelsAndSoundInAFreshInstance) {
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
  // The restored levels are heard in every run, whichever thread gets there first.
  for (int run = 0; run < 20; ++run) {
    auto again = makeEffect();
    ASSERT_EQ(again->setChunk(saved.data(), 1044, false), 1044);
    EXPECT_TRUE(matchesReference(render(*again, input, 1000), input, responseOf(5000), levels)) << "run " << run;
  }
}

TEST_F(SettingsChunkEngine, OversizedChunkIsRefusedUntouched) {
  auto effect = makeEffect();
  std::vector<char> block(1045, 0);
  TraceRecorder trace;
  EXPECT_EQ(effect->setChunk(block.data(), 1045, false), 0);
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(effect->getParameter(0), 1.0f);
}

TEST_F(SettingsChunkEngine, ShortAndEmptyChunksReloadTheRecordedFile) {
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
    EXPECT_EQ(automation.size(), 14u);
  }
  {
    TraceRecorder trace;
    automation.clear();
    EXPECT_EQ(effect->setChunk(nullptr, 0, false), 0);
    EXPECT_EQ(trace.matching("Attempting to load IR '" + path + "'").size(), 1u);
    ASSERT_EQ(automation.size(), 14u);
    EXPECT_EQ(automation[1].value, 0.25f);
    EXPECT_EQ(effect->getImpulseResponsePath(), path);
  }
}

TEST_F(SettingsChunkEngine, ChunkWithMissingFileOrDeviceKeepsItsFieldsAndPlaysTheDryPath) {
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
  EXPECT_EQ(render(*effect, input, 512).left, dryPathOf(input, *effect).left);

  chunk = chunkOf(*effect);
  std::memcpy(chunk.data() + 16, good.c_str(), good.size() + 1);
  const std::int32_t absentDevice = 5;
  std::memcpy(chunk.data() + 1040, &absentDevice, sizeof absentDevice);
  EXPECT_EQ(effect->setChunk(chunk.data(), 1044, false), 1044);
  EXPECT_EQ(effect->getDeviceIndex(), 5);
  EXPECT_EQ(render(*effect, input, 512).left, dryPathOf(input, *effect).left);
}

TEST_F(SettingsChunkEngine, PathFieldWithoutZeroIsRefusedAndKeptInTheRecord) {
  auto effect = makeEffect();
  std::vector<char> chunk = chunkOf(*effect);
  std::memset(chunk.data() + 16, 'a', 1024);
  TraceRecorder trace;
  EXPECT_EQ(effect->setChunk(chunk.data(), 1044, false), 1044);
  EXPECT_TRUE(trace.matching("Attempting to load IR").empty());
  EXPECT_EQ(trace.matching("Refused an impulse-response path").size(), 1u);
  EXPECT_EQ(effect->getImpulseResponsePath(), std::string(1024, 'a'));
  EXPECT_EQ(chunkOf(*effect), chunk);
}

TEST_F(SettingsChunkEngine, ZeroLatencyProjectConvolvesWithoutDelayAndReloadsZeroLatency) {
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

}  // namespace
