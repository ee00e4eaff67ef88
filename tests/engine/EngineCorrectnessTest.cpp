// The engine's output against the double-precision reference, its latency,
// channel separation, host block-size independence and parameter timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "ReferenceConvolution.h"
#include "irLib/ConvolverThread.h"
#include "irLib/OutputMix.h"
#include "irLib/EngineConstants.h"

namespace {

using reference::maxRelativeError;

using enginetest::StereoSignal;

constexpr std::size_t kBlock = IRLib::partitionLength;
constexpr std::size_t kLatency = IRLib::kInitialDelay;
// Largest error allowed, relative to the reference's peak: single-precision
// transforms and accumulation against a double-precision reference.
constexpr double kRelativeTolerance = 2e-6;

class EngineCorrectnessEngine : public ::testing::Test {
 protected:
  std::string writeResponse(const std::string& name, const StereoSignal& response) {
    const std::string path = folder.file(name);
    enginetest::writeStereoWav(path, response);
    return path;
  }

  static StereoSignal noiseInput(std::size_t frames) {
    return StereoSignal{enginetest::whiteNoise(frames, 11), enginetest::whiteNoise(frames, 12)};
  }

  static void postLevels(IRLib::CConvolverThread& engine, const reference::Levels& levels) {
    engine.postParameter(IRLib::kDryVol, static_cast<float>(levels.dry));
    engine.postParameter(IRLib::kWetVol, static_cast<float>(levels.wet));
    engine.postParameter(IRLib::kInVol, static_cast<float>(levels.input));
    engine.postParameter(IRLib::kOutVol, static_cast<float>(levels.output));
  }

  enginetest::TempFolder folder;
};

struct ReferenceCase {
  const char* name;
  std::size_t responseFrames;
  reference::Levels levels;
};

class EngineCorrectnessAgainstReference : public EngineCorrectnessEngine, public ::testing::WithParamInterface<ReferenceCase> {};

TEST_P(EngineCorrectnessAgainstReference, OutputIsTheMixedConvolutionDelayedBy8192) {
  const ReferenceCase& testCase = GetParam();
  const StereoSignal response{enginetest::decayingNoise(testCase.responseFrames, 1),
                              enginetest::decayingNoise(testCase.responseFrames, 2)};
  const std::string path = writeResponse("response.wav", response);
  const std::size_t frames = kLatency + std::max<std::size_t>(testCase.responseFrames, 3 * kBlock) + 2 * kBlock;
  const StereoSignal input = noiseInput(frames);

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  // Stale values first: only the newest value of each index may count;
  // indices outside 0..3 have no effect.
  postLevels(engine, reference::Levels{0.2, 0.2, 0.2, 0.2});
  postLevels(engine, testCase.levels);
  engine.postParameter(IRLib::kParameterCount, 0.0f);
  engine.postParameter(-1, 0.0f);
  ASSERT_TRUE(engine.requestLoad(path, 0));
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(512));

  const auto expectedLeft = reference::engineOutput(input.left, response.left, testCase.levels, kLatency);
  const auto expectedRight = reference::engineOutput(input.right, response.right, testCase.levels, kLatency);
  EXPECT_LE(maxRelativeError(output.left, expectedLeft), kRelativeTolerance);
  EXPECT_LE(maxRelativeError(output.right, expectedRight), kRelativeTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    ResponsesAndLevels, EngineCorrectnessAgainstReference,
    ::testing::Values(ReferenceCase{"OneSample", 1, {1.0, 1.0, 1.0, 1.0}},
                      ReferenceCase{"OnePartition", 4096, {0.5, 1.0, 1.0, 1.0}},
                      ReferenceCase{"PartitionAndOneSample", 4097, {1.0, 0.3, 1.0, 1.0}},
                      ReferenceCase{"ThreePartitions", 10000, {1.0, 1.0, 0.5, 1.0}},
                      ReferenceCase{"ThreePartitionsQuiet", 10000, {1.0, 1.0, 1.0, 0.25}},
                      ReferenceCase{"DryOnly", 10000, {1.0, 0.0, 0.7, 0.9}},
                      ReferenceCase{"WetOnly", 4097, {0.0, 1.0, 1.0, 1.0}},
                      // Long partitions from the 33rd short one's length on.
                      ReferenceCase{"JustPastTheShortPartitions", 32 * 4096 + 1, {1.0, 1.0, 1.0, 1.0}},
                      ReferenceCase{"TwoAndAHalfSeconds", 120000, {0.8, 0.6, 0.9, 0.7}}),
    [](const ::testing::TestParamInfo<ReferenceCase>& info) { return std::string(info.param.name); });

// Where the host's first sample falls in the engine's block grid must not
// change the result: every bin of the block products counts, Nyquist
// included. The right channel's response is weighted towards Nyquist.
// Engines of one process end their blocks at different host positions and
// start their long partitions in different blocks; each still gives the
// convolution delayed by exactly 8192, in host blocks that do not divide
// the offsets.
TEST_F(EngineCorrectnessEngine, EveryEngineOfAProcessGivesTheSameDelayedConvolution) {
  const std::size_t responseFrames = 33 * kBlock + 1;
  const StereoSignal response{enginetest::decayingNoise(responseFrames, 8), enginetest::decayingNoise(responseFrames, 9)};
  const std::string path = writeResponse("response.wav", response);
  const StereoSignal input = noiseInput(kLatency + responseFrames + 9 * kBlock);
  const reference::Levels levels{0.5, 1.0, 1.0, 1.0};
  const auto expectedLeft = reference::engineOutput(input.left, response.left, levels, kLatency);
  const auto expectedRight = reference::engineOutput(input.right, response.right, levels, kLatency);
  for (std::uint32_t index : {0u, 3u, 7u, 13u}) {
    SCOPED_TRACE("engine " + std::to_string(index));
    IRLib::CConvolverThread engine(index);
    ASSERT_TRUE(engine.start());
    postLevels(engine, levels);
    ASSERT_TRUE(engine.requestLoad(path, 0));
    const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(300));
    EXPECT_LE(maxRelativeError(output.left, expectedLeft), kRelativeTolerance);
    EXPECT_LE(maxRelativeError(output.right, expectedRight), kRelativeTolerance);
  }
}

struct PhaseCase {
  const char* name;
  std::size_t leadingSilence;
  enginetest::BlockPlan plan;
};

class EngineCorrectnessBlockPhase : public EngineCorrectnessEngine, public ::testing::WithParamInterface<PhaseCase> {};

TEST_P(EngineCorrectnessBlockPhase, OutputIsTheLinearConvolutionWhereverTheStreamMeetsTheBlockGrid) {
  constexpr std::size_t kResponseFrames = 10000;
  StereoSignal response{enginetest::decayingNoise(kResponseFrames, 31), enginetest::decayingNoise(kResponseFrames, 32)};
  for (std::size_t t = 0; t < kResponseFrames; ++t) {
    response.right[t] = (t % 2 == 0 ? 1.0f : -1.0f) * std::abs(response.right[t]);
  }
  const std::string path = writeResponse("response.wav", response);
  const std::size_t lead = GetParam().leadingSilence;
  const std::size_t frames = lead + kLatency + kResponseFrames + 3 * kBlock;
  StereoSignal input = noiseInput(frames);
  std::fill_n(input.left.begin(), lead, 0.0f);
  std::fill_n(input.right.begin(), lead, 0.0f);
  const reference::Levels wetOnly{0.0, 1.0, 1.0, 1.0};

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  postLevels(engine, wetOnly);
  ASSERT_TRUE(engine.requestLoad(path, 0));
  const StereoSignal output = enginetest::runThrough(engine, input, GetParam().plan);

  EXPECT_LE(maxRelativeError(output.left, reference::engineOutput(input.left, response.left, wetOnly, kLatency)),
            kRelativeTolerance);
  EXPECT_LE(maxRelativeError(output.right, reference::engineOutput(input.right, response.right, wetOnly, kLatency)),
            kRelativeTolerance);
}

INSTANTIATE_TEST_SUITE_P(
    SilenceAndBlocks, EngineCorrectnessBlockPhase,
    ::testing::Values(PhaseCase{"NoSilenceBlocksOf512", 0, enginetest::fixedBlocks(512)},
                      PhaseCase{"Silence1024BlocksOf1024", 1024, enginetest::fixedBlocks(1024)},
                      PhaseCase{"Silence2048BlocksOf64", 2048, enginetest::fixedBlocks(64)},
                      PhaseCase{"Silence3072BlocksOf8", 3072, enginetest::fixedBlocks(8)},
                      PhaseCase{"NoSilenceRandomBlocks", 0, enginetest::randomBlocks(41, 3000)},
                      PhaseCase{"Silence1024RandomBlocks", 1024, enginetest::randomBlocks(42, 700)},
                      PhaseCase{"Silence2048RandomBlocks", 2048, enginetest::randomBlocks(43, 5000)},
                      PhaseCase{"Silence3072RandomBlocks", 3072, enginetest::randomBlocks(44, 3)}),
    [](const ::testing::TestParamInfo<PhaseCase>& info) { return std::string(info.param.name); });

TEST_F(EngineCorrectnessEngine, UnitImpulseLeavesExactly8192SamplesLaterOnItsOwnChannel) {
  StereoSignal response{std::vector<float>(3000, 0.0f), std::vector<float>(3000, 0.0f)};
  response.left[0] = 1.0f;
  response.right[0] = 1.0f;
  const std::string path = writeResponse("impulse.wav", response);
  StereoSignal input{std::vector<float>(4 * kBlock, 0.0f), std::vector<float>(4 * kBlock, 0.0f)};
  input.left[0] = 1.0f;

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.postParameter(IRLib::kWetVol, 0.0f);
  ASSERT_TRUE(engine.requestLoad(path, 0));
  EXPECT_EQ(engine.blockSize.load(), kBlock);
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(700));
  std::vector<float> expectedLeft(input.frames(), 0.0f);
  expectedLeft[kLatency] = 1.0f;
  EXPECT_EQ(output.left, expectedLeft);
  EXPECT_EQ(output.right, std::vector<float>(input.frames(), 0.0f));
}

TEST_F(EngineCorrectnessEngine, NoCrossFeedBetweenChannels) {
  const StereoSignal response{enginetest::decayingNoise(5000, 3), enginetest::decayingNoise(5000, 4)};
  const std::string path = writeResponse("response.wav", response);
  StereoSignal input{enginetest::whiteNoise(6 * kBlock, 5), std::vector<float>(6 * kBlock, 0.0f)};

  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(path, 0));
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(1024));
  EXPECT_EQ(output.right, std::vector<float>(input.frames(), 0.0f));
  EXPECT_GT(*std::max_element(output.left.begin(), output.left.end()), 0.1f);
}

struct BlockCase {
  const char* name;
  enginetest::BlockPlan plan;
};

class EngineCorrectnessHostBlockSizes : public EngineCorrectnessEngine, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(EngineCorrectnessHostBlockSizes, GiveTheSameStreamSampleForSample) {
  const StereoSignal response{enginetest::decayingNoise(9000, 6), enginetest::decayingNoise(9000, 7)};
  const std::string path = writeResponse("response.wav", response);
  const StereoSignal input = noiseInput(12 * kBlock + 123);
  auto render = [&](const enginetest::BlockPlan& plan) {
    // Engines of the same index: their blocks fall at the same places.
    IRLib::CConvolverThread engine(0);
    EXPECT_TRUE(engine.start());
    EXPECT_TRUE(engine.requestLoad(path, 0));
    return enginetest::runThrough(engine, input, plan);
  };
  const StereoSignal baseline = render(enginetest::fixedBlocks(kBlock));
  const StereoSignal output = render(GetParam().plan);
  EXPECT_EQ(output.left, baseline.left);
  EXPECT_EQ(output.right, baseline.right);
}

INSTANTIATE_TEST_SUITE_P(
    Plans, EngineCorrectnessHostBlockSizes,
    ::testing::Values(BlockCase{"One", enginetest::fixedBlocks(1)}, BlockCase{"Of64", enginetest::fixedBlocks(64)},
                      BlockCase{"Of512", enginetest::fixedBlocks(512)},
                      BlockCase{"Of8192", enginetest::fixedBlocks(8192)},
                      BlockCase{"Of16384", enginetest::fixedBlocks(16384)},
                      BlockCase{"Of20000", enginetest::fixedBlocks(20000)},
                      BlockCase{"RandomUpTo20000", enginetest::randomBlocks(21, 20000)},
                      BlockCase{"RandomUpTo300", enginetest::randomBlocks(22, 300)},
                      BlockCase{"EmptyBlocksBetween",
                                [](std::size_t call) { return call % 2 == 0 ? 0u : 777u; }}),
    [](const ::testing::TestParamInfo<BlockCase>& info) { return std::string(info.param.name); });

TEST_F(EngineCorrectnessEngine, ResponseWhoseSpectraOverflowIsRefusedAndTheAudioStaysFinite) {
  // Finite samples of 1e35 pass the reader's check, but a partition's
  // transform overflows: loaded, every later output sample would be NaN,
  // even with the wet level at 0.
  StereoSignal response{enginetest::decayingNoise(2 * kBlock, 13), std::vector<float>(2 * kBlock, 1e35f)};
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.postParameter(IRLib::kWetVol, 0.0f);
  EXPECT_FALSE(engine.requestLoad(writeResponse("huge.wav", response), 0));
  const StereoSignal input = noiseInput(4 * kBlock);
  const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(512));
  // No response: the dry path alone, delayed by the reported latency.
  for (std::size_t t = 0; t < input.frames(); ++t) {
    ASSERT_EQ(output.left[t], t < kLatency ? 0.0f : input.left[t - kLatency]) << t;
    ASSERT_EQ(output.right[t], t < kLatency ? 0.0f : input.right[t - kLatency]) << t;
  }
}

TEST_F(EngineCorrectnessEngine, EmptyBlockChangesNothing) {
  const StereoSignal response{enginetest::decayingNoise(100, 8), enginetest::decayingNoise(100, 9)};
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(writeResponse("short.wav", response), 0));
  float untouched = 42.0f;
  const float* inputs[2] = {&untouched, &untouched};
  float* outputs[2] = {&untouched, &untouched};
  EXPECT_TRUE(engine.process(inputs, outputs, 0));
  EXPECT_EQ(untouched, 42.0f);
  EXPECT_EQ(engine.getWaitCount(), 0u);
}

// A level posted before a call is heard from that call's first output
// sample, in the dry path, the head and the device's part alike, moving
// linearly to its new value over kLevelRampFrames samples: the same sample
// in every render, whatever the worker's timing, in both latency modes.
TEST_F(EngineCorrectnessEngine, LevelChangeIsHeardFromTheFirstSampleOfTheNextCallRamped) {
  const StereoSignal response{enginetest::decayingNoise(20000, 10), enginetest::decayingNoise(20000, 11)};
  const std::string path = writeResponse("response.wav", response);
  const StereoSignal input = noiseInput(12 * kBlock);
  constexpr std::size_t kHostBlock = 1000;
  constexpr std::size_t kPostBeforeCall = 21;  // not on an engine block's boundary
  constexpr std::size_t kChangedFrom = kPostBeforeCall * kHostBlock;

  for (const IRLib::LatencyMode mode : {IRLib::LatencyMode::engineBlocks, IRLib::LatencyMode::zero}) {
    SCOPED_TRACE(mode == IRLib::LatencyMode::zero ? "zero latency" : "engine latency");
    auto render = [&](bool change) {
      IRLib::CConvolverThread engine(0);
      EXPECT_TRUE(engine.start());
      EXPECT_TRUE(engine.requestLoad(path, 0, mode));
      const enginetest::BlockPlan plan = [&, change](std::size_t call) {
        if (change && call == kPostBeforeCall) engine.postParameter(IRLib::kOutVol, 0.5f);
        return static_cast<std::uint32_t>(kHostBlock);
      };
      return enginetest::runThrough(engine, input, plan);
    };
    const StereoSignal baseline = render(false);
    const StereoSignal changed = render(true);
    EXPECT_EQ(changed.left, render(true).left) << "two renders of the same change differ";

    EXPECT_TRUE(std::equal(baseline.left.begin(), baseline.left.begin() + kChangedFrom, changed.left.begin()))
        << "heard before the call it was posted before";
    for (std::size_t t = kChangedFrom; t < input.frames(); ++t) {
      const float step = static_cast<float>(std::min<std::size_t>(t - kChangedFrom + 1, IRLib::kLevelRampFrames));
      const float gain = 1.0f - 0.5f * step / static_cast<float>(IRLib::kLevelRampFrames);
      ASSERT_NEAR(changed.left[t], gain * baseline.left[t], 1e-5f * std::abs(baseline.left[t]) + 1e-9f)
          << "sample " << t - kChangedFrom << " of the change";
    }
  }
}

// Levels moved at fixed frames through random host blocks, rendered as fast
// as the machine goes: every render is the same, bit for bit, however the
// worker's blocks fall against the host's calls, in both latency modes.
TEST_F(EngineCorrectnessEngine, RendersOfTheSameAutomationAreIdentical) {
  const StereoSignal response{enginetest::decayingNoise(40000, 12), enginetest::decayingNoise(40000, 13)};
  const std::string path = writeResponse("response.wav", response);
  const StereoSignal input = noiseInput(16 * kBlock);
  struct Move {
    std::size_t frame;
    std::int32_t index;
    float value;
  };
  const Move moves[] = {{3000, IRLib::kWetVol, 0.4f}, {9000, IRLib::kDryVol, 0.0f}, {20000, IRLib::kOutVol, 0.7f},
                        {20001, IRLib::kWetVol, 1.0f}, {41000, IRLib::kInVol, 0.5f}, {50000, IRLib::kDryVol, 0.8f}};
  for (const IRLib::LatencyMode mode : {IRLib::LatencyMode::engineBlocks, IRLib::LatencyMode::zero}) {
    SCOPED_TRACE(mode == IRLib::LatencyMode::zero ? "zero latency" : "engine latency");
    std::vector<StereoSignal> renders;
    for (std::uint32_t engineIndex = 0; engineIndex < 6; ++engineIndex) {
      IRLib::CConvolverThread engine(engineIndex * 8);  // the same block offset, other long-partition phases
      ASSERT_TRUE(engine.start());
      ASSERT_TRUE(engine.requestLoad(path, 0, mode));
      const enginetest::BlockPlan sizes = enginetest::randomBlocks(77, 1500);
      std::size_t position = 0;
      std::size_t nextMove = 0;
      const enginetest::BlockPlan plan = [&](std::size_t call) {
        // Before each call: every move whose frame this call reaches.
        const std::uint32_t frames = sizes(call);
        while (nextMove < std::size(moves) && moves[nextMove].frame < position + frames) {
          engine.postParameter(moves[nextMove].index, moves[nextMove].value);
          ++nextMove;
        }
        position += frames;
        return frames;
      };
      renders.push_back(enginetest::runThrough(engine, input, plan));
    }
    for (std::size_t r = 1; r < renders.size(); ++r) {
      EXPECT_EQ(renders[r].left, renders[0].left) << "render " << r;
      EXPECT_EQ(renders[r].right, renders[0].right) << "render " << r;
    }
  }
}

// Without a response the dry path alone: input x In x Dry x Out, delayed by
// exactly the latency the host was told, whether or not a worker runs.
TEST_F(EngineCorrectnessEngine, TheDryPathAloneIsTheLeveledInputDelayedByTheReportedLatency) {
  const StereoSignal input = noiseInput(3 * kBlock);
  for (const IRLib::LatencyMode mode : {IRLib::LatencyMode::engineBlocks, IRLib::LatencyMode::zero}) {
    SCOPED_TRACE(mode == IRLib::LatencyMode::zero ? "zero latency" : "engine latency");
    IRLib::CConvolverThread engine;  // never started: no device needed
    engine.setReportedLatency(mode);
    engine.postParameter(IRLib::kDryVol, 0.5f);
    engine.postParameter(IRLib::kInVol, 0.75f);
    engine.postParameter(IRLib::kOutVol, 0.25f);
    const float* inputs[2] = {input.left.data(), input.right.data()};
    StereoSignal output{std::vector<float>(input.frames()), std::vector<float>(input.frames())};
    for (std::size_t done = 0; done < input.frames(); done += 1000) {
      const std::size_t frames = std::min<std::size_t>(1000, input.frames() - done);
      const float* pieceInputs[2] = {inputs[0] + done, inputs[1] + done};
      float* pieceOutputs[2] = {output.left.data() + done, output.right.data() + done};
      EXPECT_FALSE(engine.process(pieceInputs, pieceOutputs, static_cast<std::uint32_t>(frames)));
      ASSERT_TRUE(engine.processDryPath(pieceInputs, pieceOutputs, static_cast<std::uint32_t>(frames)));
    }
    const std::size_t delay = mode == IRLib::LatencyMode::zero ? 0 : kLatency;
    for (std::size_t t = 0; t < input.frames(); ++t) {
      const float expected = t < delay ? 0.0f : 0.25f * (0.5f * (input.left[t - delay] * 0.75f));
      ASSERT_EQ(output.left[t], expected) << "sample " << t;
    }
  }
}

}  // namespace
