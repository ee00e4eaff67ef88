// A host that changes its sample rate mid-stream: the converted response
// takes over at an engine-block boundary while the old one keeps playing
// until then, and the audio callback allocates nothing meanwhile. In the
// allocation binary: the test allocator counts the callback's allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AllocationHooks.h"
#include "EngineTestSupport.h"
#include "irLib/ConvolverThread.h"
#include "irLib/EngineConstants.h"
#include "irLib/RateConversion.h"

namespace {

constexpr std::uint32_t kBlock = IRLib::partitionLength;
constexpr std::uint32_t kHostFrames = 512;
constexpr std::uint32_t kFileRate = 44100;
constexpr std::uint32_t kNewRate = 48000;
constexpr std::size_t kResponseFrames = 300;

enum class BlockKind { Old, New, Neither };

// Every engine block of input holds one left impulse at its start, so every
// block of output is 0.1 x one response at its start, whichever is playing.
BlockKind classify(const float* block, const std::vector<float>& oldResponse, const std::vector<float>& newResponse) {
  auto matches = [block](const std::vector<float>& response) {
    double error = 0.0;
    for (std::size_t t = 0; t < kBlock; ++t) {
      const double expected = t < response.size() ? 0.1 * response[t] : 0.0;
      error = std::max(error, std::abs(block[t] - expected));
    }
    return error < 1e-4;
  };
  if (matches(oldResponse)) return BlockKind::Old;
  if (matches(newResponse)) return BlockKind::New;
  return BlockKind::Neither;
}

TEST(HostRateChange, ConvertedResponseTakesOverAtABlockBoundaryWithoutAllocating) {
  enginetest::TempFolder folder;
  std::vector<float> response = enginetest::decayingNoise(kResponseFrames, 5);
  response[0] = 0.9f;
  const std::string path = folder.file("response.wav");
  enginetest::writeFloatWav(path, {response, response}, kFileRate);
  std::vector<float> converted;
  ASSERT_TRUE(IRLib::convertRate(response, kFileRate, kNewRate, converted));

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.setHostSampleRate(static_cast<float>(kFileRate));
  ASSERT_TRUE(engine.requestLoad(path, 0));
  engine.postParameter(IRLib::kDryVol, 0.0f);

  std::vector<float> inLeft(kBlock, 0.0f);
  inLeft[0] = 1.0f;
  const std::vector<float> silence(kBlock, 0.0f);
  std::vector<float> outLeft;
  std::vector<float> outRight(kHostFrames);
  std::size_t allocatingCalls = 0;
  bool rateChanged = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<BlockKind> kinds;
  // Until some blocks after the change have come out converted.
  while (std::count(kinds.begin(), kinds.end(), BlockKind::New) < 4) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the converted response never arrived";
    for (std::uint32_t offset = 0; offset < kBlock; offset += kHostFrames) {
      const float* inputs[2] = {inLeft.data() + offset, silence.data() + offset};
      outLeft.resize(outLeft.size() + kHostFrames);
      float* outputs[2] = {outLeft.data() + outLeft.size() - kHostFrames, outRight.data()};
      const std::uint32_t waitsBefore = engine.getWaitCount();
      const std::size_t allocationsBefore = testsupport::countedAllocations();
      testsupport::countThisThreadsAllocations(true);
      const bool served = engine.process(inputs, outputs, kHostFrames);
      testsupport::countThisThreadsAllocations(false);
      ASSERT_TRUE(served);
      // A callback that waited traced its wait; the others must not allocate.
      if (engine.getWaitCount() == waitsBefore && testsupport::countedAllocations() != allocationsBefore)
        ++allocatingCalls;
    }
    const std::size_t blocks = outLeft.size() / kBlock;
    // The first blocks are the priming silence.
    if (blocks > IRLib::primingBlocks) {
      kinds.push_back(classify(outLeft.data() + (blocks - 1) * kBlock, response, converted));
      if (!rateChanged && kinds.size() == 3) {
        engine.setHostSampleRate(static_cast<float>(kNewRate));
        rateChanged = true;
      }
    }
  }
  EXPECT_EQ(allocatingCalls, 0u);
  ASSERT_GE(kinds.size(), 7u);
  EXPECT_EQ(kinds[0], BlockKind::Old);
  const auto firstNew = std::find(kinds.begin(), kinds.end(), BlockKind::New);
  EXPECT_TRUE(std::all_of(kinds.begin(), firstNew, [](BlockKind kind) { return kind == BlockKind::Old; }))
      << "the old response plays whole blocks until the change";
  EXPECT_TRUE(std::all_of(firstNew, kinds.end(), [](BlockKind kind) { return kind == BlockKind::New; }))
      << "from its first block on the converted response plays whole blocks";
  EXPECT_EQ(engine.lastLoadReason(), "");
}

}  // namespace

namespace {

// A host changes its rate while suspended and resumes: waitForHostRate (what
// resuming calls) returns once the converted response plays, so a render as
// fast as the machine goes has it from its first block, in both modes.
TEST(HostRateChange, AfterWaitingForTheRateTheFirstBlockHasTheConvertedResponse) {
  enginetest::TempFolder folder;
  std::vector<float> response = enginetest::decayingNoise(kResponseFrames, 6);
  response[0] = 0.9f;
  const std::string path = folder.file("response.wav");
  enginetest::writeFloatWav(path, {response, response}, kFileRate);
  std::vector<float> converted;
  ASSERT_TRUE(IRLib::convertRate(response, kFileRate, kNewRate, converted));

  for (const IRLib::LatencyMode mode : {IRLib::LatencyMode::engineBlocks, IRLib::LatencyMode::zero}) {
    SCOPED_TRACE(mode == IRLib::LatencyMode::zero ? "zero latency" : "engine latency");
    IRLib::CConvolverThread engine;
    ASSERT_TRUE(engine.start());
    engine.setHostSampleRate(static_cast<float>(kFileRate));
    ASSERT_TRUE(engine.requestLoad(path, 0, mode));
    engine.postParameter(IRLib::kDryVol, 0.0f);
    engine.setHostSampleRate(static_cast<float>(kNewRate));
    engine.waitForHostRate();

    std::vector<float> inLeft(kBlock, 0.0f);
    inLeft[0] = 1.0f;
    const std::vector<float> silence(kBlock, 0.0f);
    const std::size_t blocks = 6;
    std::vector<float> outLeft(blocks * kBlock);
    std::vector<float> outRight(kBlock);
    for (std::size_t block = 0; block < blocks; ++block) {
      const float* inputs[2] = {inLeft.data(), silence.data()};
      float* outputs[2] = {outLeft.data() + block * kBlock, outRight.data()};
      ASSERT_TRUE(engine.process(inputs, outputs, kBlock));
    }
    const std::size_t firstHeard = mode == IRLib::LatencyMode::zero ? 0 : IRLib::primingBlocks;
    for (std::size_t block = firstHeard; block < blocks; ++block)
      EXPECT_EQ(classify(outLeft.data() + block * kBlock, response, converted), BlockKind::New) << "block " << block;
  }
}

}  // namespace
