// The shaping controls in the running engine: wet-path automation and
// response changes without clicks (the measurement the shaping blocks' tests
// use: a sine's largest sample step during the change against its steady
// step), the mix back to bit for bit once every control is at its default
// again, and a dragged response knob that rebuilds a few times and lands on
// its last value.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "Patience.h"
#include "ReferenceConvolution.h"
#include "ShapingReference.h"
#include "irLib/ConvolverThread.h"
#include "irLib/EngineConstants.h"
#include "irLib/ParameterTable.h"
#include "irLib/ShapingControls.h"

namespace {

using enginetest::StereoSignal;
using IRLib::LatencyMode;

constexpr double kPi = 3.14159265358979323846;
constexpr int kRate = 48000;
constexpr double kAllowedStepRatio = 1.5;
// The change is posted at a host block boundary of every block size here;
// the engine-blocks mode hears it up to its latency and two engine blocks later.
constexpr std::size_t kChangeAt = 32768;
constexpr std::size_t kSettledAt = kChangeAt + 3 * IRLib::kInitialDelay + 16384;
constexpr std::size_t kTotal = kSettledAt + 8192;

struct Post {
  IRLib::ParameterIndex index;
  double value;
};

struct ClickCase {
  const char* name;
  std::vector<Post> before;
  std::vector<Post> after;
  bool everyBlock;  // `after` is reached in steps, one at every host block
};

void PrintTo(const ClickCase& c, std::ostream* out) { *out << c.name; }

Post preDelay(double ms) { return {IRLib::kPreDelay, IRLib::preDelayValue(ms / 1000.0)}; }
Post lowCut(double hz) { return {IRLib::kLowCut, IRLib::lowCutValue(hz)}; }
Post highCut(double hz) { return {IRLib::kHighCut, IRLib::highCutValue(hz)}; }
Post width(double ratio) { return {IRLib::kWidth, IRLib::widthValue(ratio)}; }

void post(IRLib::CConvolverThread& engine, const std::vector<Post>& posts, double fraction = 1.0) {
  for (const Post& p : posts) {
    const double from = IRLib::controlRow(p.index).defaultValue;
    engine.postParameter(p.index, static_cast<float>(from + (p.value - from) * fraction));
  }
}

// A response whose wet of a sine is a sine: two impulses, one in the head,
// one in the device's part.
std::string writeTwoImpulses(enginetest::TempFolder& folder) {
  std::vector<float> h(12000, 0.0f);
  h[0] = 1.0f;
  h[10000] = 0.5f;
  const std::string path = folder.file("impulses.wav");
  enginetest::writeFloatWav(path, {h, h}, kRate);
  return path;
}

StereoSignal sine(double frequency, std::size_t frames) {
  StereoSignal s{std::vector<float>(frames), std::vector<float>(frames)};
  for (std::size_t n = 0; n < frames; ++n) {
    const double phase = 2.0 * kPi * frequency * static_cast<double>(n) / kRate;
    s.left[n] = static_cast<float>(0.8 * std::sin(phase));
    s.right[n] = static_cast<float>(0.8 * std::sin(phase - kPi / 2.0));
  }
  return s;
}

// The engine's output for `input` in blocks of `blockFrames`; `atBlock`
// runs before each block with the block's first frame.
StereoSignal play(IRLib::CConvolverThread& engine, const StereoSignal& input, std::size_t blockFrames,
                  const std::function<void(std::size_t)>& atBlock) {
  StereoSignal output{std::vector<float>(input.frames()), std::vector<float>(input.frames())};
  for (std::size_t at = 0; at < input.frames(); at += blockFrames) {
    atBlock(at);
    const std::size_t frames = std::min(blockFrames, input.frames() - at);
    const float* inputs[2] = {input.left.data() + at, input.right.data() + at};
    float* outputs[2] = {output.left.data() + at, output.right.data() + at};
    if (!engine.process(inputs, outputs, static_cast<std::uint32_t>(frames))) ADD_FAILURE() << "no output";
  }
  return output;
}

class ShapingEngine : public ::testing::Test {
 protected:
  // A wet-only engine (dry 0) on the two impulses, `before` set at the load.
  void load(IRLib::CConvolverThread& engine, LatencyMode latency, const std::vector<Post>& before) {
    ASSERT_TRUE(engine.start());
    engine.setHostSampleRate(kRate);
    engine.postParameter(IRLib::kDryVol, 0.0f);
    post(engine, before);
    ASSERT_TRUE(engine.requestLoad(path, 0, latency));
  }

  enginetest::TempFolder folder;
  std::string path = writeTwoImpulses(folder);
};

class ShapingEngineWetPathClick : public ShapingEngine, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ShapingEngineWetPathClick, NoStepBeyondWhatTheSineExplainsInEitherMode) {
  const ClickCase& c = GetParam();
  const StereoSignal input = sine(220.0, kTotal);
  for (LatencyMode latency : {LatencyMode::engineBlocks, LatencyMode::zero}) {
    for (std::size_t blockFrames : {std::size_t{1}, std::size_t{64}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(latency == LatencyMode::zero ? "zero latency" : "engine blocks") + ", blocks of " +
                   std::to_string(blockFrames));
      IRLib::CConvolverThread engine;
      load(engine, latency, c.before);
      const std::size_t steps = (kSettledAt - 16384 - kChangeAt) / blockFrames;
      const StereoSignal out = play(engine, input, blockFrames, [&](std::size_t at) {
        if (at < kChangeAt) return;
        const std::size_t step = (at - kChangeAt) / blockFrames + 1;
        if (c.everyBlock && step <= steps) post(engine, c.after, static_cast<double>(step) / steps);
        if (!c.everyBlock && at == kChangeAt) post(engine, c.after);
      });
      double steady = 0.0;
      double change = 0.0;
      for (const std::vector<float>* side : {&out.left, &out.right}) {
        steady = std::max({steady, shapingref::largestStep(*side, kChangeAt / 2, kChangeAt),
                           shapingref::largestStep(*side, kSettledAt, kTotal)});
        change = std::max(change, shapingref::largestStep(*side, kChangeAt, kSettledAt));
      }
      ASSERT_GT(steady, 0.0);
      EXPECT_LE(change / steady, kAllowedStepRatio) << "step " << change << " against steady " << steady;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapingEngineWetPathClick,
    ::testing::Values(ClickCase{"PreDelayOn", {}, {preDelay(20.0)}, false},
                      ClickCase{"PreDelayLonger", {preDelay(20.0)}, {preDelay(120.0)}, false},
                      ClickCase{"PreDelayOff", {preDelay(120.0)}, {}, false},
                      ClickCase{"LowCutOn", {}, {lowCut(120.0)}, false},
                      ClickCase{"LowCutUp", {lowCut(120.0)}, {lowCut(1000.0)}, false},
                      ClickCase{"LowCutOff", {lowCut(300.0)}, {}, false},
                      ClickCase{"HighCutOnAndDown", {}, {highCut(1000.0)}, false},
                      ClickCase{"NarrowToMono", {}, {width(0.0)}, false},
                      ClickCase{"MonoToWide", {width(0.0)}, {width(2.0)}, false},
                      ClickCase{"EverythingAtOnce", {}, {preDelay(30.0), lowCut(200.0), highCut(4000.0), width(1.5)},
                                false},
                      ClickCase{"LowCutAutomatedEveryBlock", {}, {lowCut(1000.0)}, true},
                      ClickCase{"WidthAndDelayAutomatedEveryBlock", {}, {width(2.0), preDelay(50.0)}, true}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

// A response change mid-note (the engine waits for the rebuild at the change,
// as an offline host does, so that the swap falls inside the measured
// stretch): the new response takes over the past and fades in over a block,
// so the reverb of the sine goes on without a step or a gap.
class ShapingEngineResponseClick : public ShapingEngine, public ::testing::WithParamInterface<ClickCase> {};

TEST_P(ShapingEngineResponseClick, NoStepAndNoGapInEitherMode) {
  const ClickCase& c = GetParam();
  const StereoSignal input = sine(220.0, kTotal);
  for (LatencyMode latency : {LatencyMode::engineBlocks, LatencyMode::zero}) {
    for (std::size_t blockFrames : {std::size_t{64}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(latency == LatencyMode::zero ? "zero latency" : "engine blocks") + ", blocks of " +
                   std::to_string(blockFrames));
      IRLib::CConvolverThread engine;
      load(engine, latency, c.before);
      ASSERT_TRUE(testsupport::waitUntil([&] { return engine.shapingSettled(); }));
      const StereoSignal out = play(engine, input, blockFrames, [&](std::size_t at) {
        if (at != kChangeAt) return;
        post(engine, c.after);
        if (!testsupport::waitUntil([&] { return engine.shapingSettled(); })) ADD_FAILURE() << "never rebuilt";
      });
      double steady = 0.0;
      double change = 0.0;
      double quietest = 1.0;
      for (const std::vector<float>* side : {&out.left, &out.right}) {
        steady = std::max({steady, shapingref::largestStep(*side, kChangeAt / 2, kChangeAt),
                           shapingref::largestStep(*side, kSettledAt, kTotal)});
        change = std::max(change, shapingref::largestStep(*side, kChangeAt, kSettledAt));
        for (std::size_t from = kChangeAt; from + 1024 <= kSettledAt; from += 1024) {
          double peak = 0.0;
          for (std::size_t t = from; t < from + 1024; ++t) peak = std::max(peak, std::fabs(double((*side)[t])));
          quietest = std::min(quietest, peak);
        }
      }
      ASSERT_GT(steady, 0.0);
      EXPECT_LE(change / steady, kAllowedStepRatio) << "step " << change << " against steady " << steady;
      // The quietest of the two responses' sines peaks at 0.1 x 0.5 x 0.8.
      EXPECT_GT(quietest, 0.02) << "a window fell silent";
    }
  }
}

constexpr double kTwoImpulsesSeconds = 12000.0 / kRate;
Post start(double seconds) { return {IRLib::kStart, IRLib::responseTimeValue(seconds, kTwoImpulsesSeconds)}; }
Post length(double seconds) { return {IRLib::kLength, IRLib::lengthValue(seconds, kTwoImpulsesSeconds)}; }
Post stretch(double ratio) { return {IRLib::kStretch, IRLib::stretchValue(ratio)}; }
Post reverse() { return {IRLib::kReverse, IRLib::reverseValue(true)}; }

INSTANTIATE_TEST_SUITE_P(
    Cases, ShapingEngineResponseClick,
    ::testing::Values(ClickCase{"StartPastTheFirstImpulse", {}, {start(0.01)}, false},
                      ClickCase{"LengthBeforeTheSecond", {}, {length(0.1)}, false},
                      ClickCase{"LengthBackToAll", {length(0.1)}, {}, false},
                      ClickCase{"Reversed", {}, {reverse()}, false},
                      ClickCase{"Stretched", {}, {stretch(1.5)}, false}),
    [](const ::testing::TestParamInfo<ClickCase>& info) { return std::string(info.param.name); });

TEST_F(ShapingEngine, BackAtTheDefaultsTheOutputIsBitForBitWhatItWasWithoutShaping) {
  const StereoSignal input{enginetest::whiteNoise(kTotal, 81), enginetest::whiteNoise(kTotal, 82)};
  for (LatencyMode latency : {LatencyMode::engineBlocks, LatencyMode::zero}) {
    SCOPED_TRACE(latency == LatencyMode::zero ? "zero latency" : "engine blocks");
    // Engines of one index: their blocks fall alike, so their rounding is alike.
    IRLib::CConvolverThread untouched(5);
    load(untouched, latency, {});
    const StereoSignal expected = play(untouched, input, 512, [](std::size_t) {});
    IRLib::CConvolverThread shaped(5);
    load(shaped, latency, {});
    const std::vector<Post> wet = {preDelay(40.0), lowCut(150.0), highCut(3000.0), width(1.7)};
    const StereoSignal output = play(shaped, input, 512, [&](std::size_t at) {
      if (at == 512 * 8) post(shaped, wet);
      if (at == kChangeAt) post(shaped, wet, 0.0);
    });
    EXPECT_NE(output.left, expected.left) << "the controls were heard";
    // Once settled the wet path is out of the mix: the same bits as ever.
    const std::vector<float> tail(output.left.begin() + kSettledAt, output.left.end());
    const std::vector<float> expectedTail(expected.left.begin() + kSettledAt, expected.left.end());
    EXPECT_EQ(tail, expectedTail);
    EXPECT_TRUE(std::equal(output.right.begin() + kSettledAt, output.right.end(), expected.right.begin() + kSettledAt));
  }
}

TEST_F(ShapingEngine, ADraggedResponseKnobRebuildsAFewTimesAndLandsOnItsLastValue) {
  // A response of decaying noise; Start dragged through 200 values, as fast
  // as a host's automation can send them.
  const std::size_t frames = 24000;
  const std::vector<float> h = enginetest::decayingNoise(frames, 91);
  const std::string noisy = folder.file("noise.wav");
  enginetest::writeFloatWav(noisy, {h, h}, kRate);
  for (LatencyMode latency : {LatencyMode::engineBlocks, LatencyMode::zero}) {
    SCOPED_TRACE(latency == LatencyMode::zero ? "zero latency" : "engine blocks");
    IRLib::CConvolverThread engine;
    ASSERT_TRUE(engine.start());
    engine.setHostSampleRate(kRate);
    ASSERT_TRUE(engine.requestLoad(noisy, 0, latency));
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.shapingSettled(); }));
    enginetest::TraceRecorder trace;
    const double seconds = static_cast<double>(frames) / kRate;
    const double lastStart = 0.1;  // seconds
    for (int i = 1; i <= 200; ++i)
      engine.postParameter(IRLib::kStart, static_cast<float>(IRLib::responseTimeValue(lastStart * i / 200, seconds)));
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.shapingSettled(); }));
    const std::size_t rebuilds = trace.matching("IR reshaped").size();
    EXPECT_GE(rebuilds, 1u);
    EXPECT_LE(rebuilds, 3u) << "one at once, then the newest value after the interval";

    // The response that plays starts at the last value.
    const float last = static_cast<float>(IRLib::responseTimeValue(lastStart, seconds));
    const auto start = static_cast<std::size_t>(std::llround(seconds * last * last * kRate));
    const std::vector<double> cut(h.begin() + static_cast<std::ptrdiff_t>(start), h.end());
    engine.postParameter(IRLib::kDryVol, 0.0f);
    // Silence first: the swap's crossfade (which begins with the next block's
    // output, in the zero latency mode up to two blocks on) passes unheard.
    StereoSignal input{std::vector<float>(3 * IRLib::partitionLength, 0.0f),
                       std::vector<float>(3 * IRLib::partitionLength, 0.0f)};
    const std::vector<float> noiseLeft = enginetest::whiteNoise(30000, 92);
    const std::vector<float> noiseRight = enginetest::whiteNoise(30000, 93);
    input.left.insert(input.left.end(), noiseLeft.begin(), noiseLeft.end());
    input.right.insert(input.right.end(), noiseRight.begin(), noiseRight.end());
    const StereoSignal output = enginetest::runThrough(engine, input, enginetest::fixedBlocks(512));
    const std::size_t latencyFrames = latency == LatencyMode::zero ? 0 : IRLib::kInitialDelay;
    const std::vector<double> wet =
        reference::linearConvolution(std::vector<double>(input.left.begin(), input.left.end()), cut);
    std::vector<double> expected(input.frames(), 0.0);
    for (std::size_t t = latencyFrames; t < input.frames(); ++t) expected[t] = IRLib::wetScale * wet[t - latencyFrames];
    EXPECT_LE(reference::maxRelativeError(output.left, expected), 2e-6);
  }
}

}  // namespace
