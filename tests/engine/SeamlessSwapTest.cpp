// A response changed while audio runs (another file loaded, a project
// restored into the effect from another thread, or the loaded response
// reshaped) takes over the past: before the swap the output is the old
// response's convolution of the whole input, after it the new one's of the
// whole input (what it would be had the new one played from the start),
// with at most one crossfade's worth of samples between, and no window of
// the output falls silent. Each case against independent double-precision
// convolutions, in both latency modes, short and long (long partitions)
// responses, stereo and true stereo.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "EffectEngineFixture.h"
#include "EngineTestSupport.h"
#include "Patience.h"
#include "ReferenceConvolution.h"
#include "irLib/ConvolverThread.h"
#include "irLib/EngineConstants.h"
#include "irLib/ParameterTable.h"
#include "irLib/ShapingControls.h"
#include "irLib/SwapCrossfade.h"

namespace {

using enginetest::StereoSignal;
using IRLib::LatencyMode;

// loadAnother on the engine; restore: the effect's setChunk with another
// file's path, from a second thread, as a host's user interface does.
enum class Change { loadAnother, restore, reverse };

struct SwapCase {
  const char* name;
  LatencyMode latency;
  Change change;
  std::size_t oldFrames;
  std::size_t newFrames;  // the file loaded or restored
  bool trueStereo;        // the file loaded or restored has four paths
};

// One response's paths, in the file's order: LL, RR, or LL, LR, RL, RR.
using Paths = std::vector<std::vector<float>>;

Paths decayingPaths(std::size_t count, std::size_t frames, std::uint32_t seed) {
  Paths paths;
  for (std::size_t p = 0; p < count; ++p) paths.push_back(enginetest::decayingNoise(frames, seed + static_cast<std::uint32_t>(p)));
  return paths;
}

std::vector<double> plus(std::vector<double> a, const std::vector<double>& b) {
  for (std::size_t t = 0; t < a.size(); ++t) a[t] += b[t];
  return a;
}

// The wet output of `paths` for `input`, both channels, delayed by `latency`.
std::vector<std::vector<double>> expectedOutput(const StereoSignal& input, const Paths& paths, std::size_t latency) {
  const reference::Levels wetOnly{0.0, 1.0, 1.0, 1.0};
  auto through = [&](const std::vector<float>& signal, const std::vector<float>& response) {
    return reference::engineOutput(signal, response, wetOnly, latency);
  };
  if (paths.size() == 2) return {through(input.left, paths[0]), through(input.right, paths[1])};
  // out L = in L * LL + in R * RL; out R = in L * LR + in R * RR.
  return {plus(through(input.left, paths[0]), through(input.right, paths[2])),
          plus(through(input.left, paths[1]), through(input.right, paths[3]))};
}

bool matches(const std::vector<float>* output, const std::vector<std::vector<double>>& expected, std::size_t t,
             double tolerance) {
  return std::abs(output[0][t] - expected[0][t]) <= tolerance && std::abs(output[1][t] - expected[1][t]) <= tolerance;
}

double rms(const std::vector<double>& signal, std::size_t from, std::size_t count) {
  double sum = 0.0;
  for (std::size_t t = from; t < from + count; ++t) sum += signal[t] * signal[t];
  return std::sqrt(sum / static_cast<double>(count));
}

double rms(const std::vector<float>& signal, std::size_t from, std::size_t count) {
  return rms(std::vector<double>(signal.begin() + static_cast<std::ptrdiff_t>(from),
                                 signal.begin() + static_cast<std::ptrdiff_t>(from + count)),
             0, count);
}

class SeamlessSwap : public enginetest::EffectEngineFixture, public ::testing::WithParamInterface<SwapCase> {
 protected:
  static constexpr std::uint32_t kRate = 48000;
  static constexpr std::uint32_t kHostFrames = 512;
  static constexpr std::size_t kBlocksDuringChange = 64;  // 8 engine blocks

  // Renders input until `changed` says the change is complete, then as long
  // again as the new response needs to be heard whole.
  using Process = std::function<bool(const float* const* inputs, float* const* outputs, std::uint32_t frames)>;

  StereoSignal renderAcross(const Process& process, const StereoSignal& input, std::size_t warmUp,
                            const std::function<void()>& change, const std::function<bool()>& changed,
                            std::size_t afterwards) {
    StereoSignal output{std::vector<float>(input.frames()), std::vector<float>(input.frames())};
    std::size_t done = 0;
    auto renderTo = [&](std::size_t end) {
      for (; done < end; done += kHostFrames) {
        const float* inputs[2] = {input.left.data() + done, input.right.data() + done};
        float* outputs[2] = {output.left.data() + done, output.right.data() + done};
        if (!process(inputs, outputs, kHostFrames)) ADD_FAILURE() << "refused at " << done;
      }
    };
    renderTo(warmUp);
    change();
    // Audio goes on while the change is prepared, for as long as a real-time
    // host's would within the history's slack; past that an offline host
    // waits (a render far faster than real time would outrun the catch-up,
    // and the new response would start from silence).
    for (std::size_t blocks = 0; blocks < kBlocksDuringChange && !changed(); ++blocks) renderTo(done + kHostFrames);
    if (!testsupport::waitUntil(changed, std::chrono::seconds(60))) ADD_FAILURE() << "the change never completed";
    renderTo(std::min(input.frames(), done + afterwards));
    output.left.resize(done);
    output.right.resize(done);
    return output;
  }
};

TEST_P(SeamlessSwap, BeforeTheOldResponseAfterTheNewOneOverTheWholeInput) {
  const SwapCase& swap = GetParam();
  const Paths oldPaths = decayingPaths(2, swap.oldFrames, 11);
  Paths newPaths;
  const std::string oldFile = folder.file("old.wav");
  const std::string newFile = folder.file("new.wav");
  enginetest::writeFloatWav(oldFile, oldPaths, kRate);
  if (swap.change != Change::reverse) {
    newPaths = decayingPaths(swap.trueStereo ? 4 : 2, swap.newFrames, 21);
    enginetest::writeFloatWav(newFile, newPaths, kRate);
  } else {
    for (const std::vector<float>& path : oldPaths) newPaths.emplace_back(path.rbegin(), path.rend());
  }

  IRLib::CConvolverThread engine;
  std::unique_ptr<MyVSTAudioEffect> effect;
  Process process = [&](const float* const* inputs, float* const* outputs, std::uint32_t frames) {
    return engine.process(inputs, outputs, frames);
  };
  std::vector<char> newState;
  if (swap.change == Change::restore) {
    effect = makeEffect();
    effect->setSampleRate(static_cast<float>(kRate));
    effect->setLatencyMode(swap.latency);
    ASSERT_TRUE(effect->loadImpulseResponse(oldFile.c_str(), 0));
    effect->setParameter(IRLib::kDryVol, 0.0f);
    // The project names the other file, all else as it is.
    newState = chunkOf(*effect);
    std::fill(newState.begin() + 16, newState.begin() + 16 + 1024, '\0');
    std::copy(newFile.begin(), newFile.end(), newState.begin() + 16);
    process = [&](const float* const* inputs, float* const* outputs, std::uint32_t frames) {
      effect->processReplacing(const_cast<float**>(inputs), const_cast<float**>(outputs), static_cast<VstInt32>(frames));
      return true;
    };
  } else {
    ASSERT_TRUE(engine.start());
    engine.setHostSampleRate(static_cast<float>(kRate));
    engine.postParameter(IRLib::kDryVol, 0.0f);
    ASSERT_TRUE(engine.requestLoad(oldFile, 0, swap.latency));
    ASSERT_TRUE(testsupport::waitUntil([&] { return engine.shapingSettled(); }));
  }

  const std::size_t longest = std::max(swap.oldFrames, newPaths.front().size());
  const std::size_t total = 40 * longest + 400000;
  const StereoSignal input{enginetest::whiteNoise(total, 31), enginetest::whiteNoise(total, 32)};
  std::thread loader;
  std::atomic<bool> loaded{false};
  auto change = [&] {
    if (swap.change == Change::reverse) {
      engine.postParameter(IRLib::kReverse, static_cast<float>(IRLib::reverseValue(true)));
      return;
    }
    // From another thread, as a host's user interface restores a project.
    loader = std::thread([&] {
      if (swap.change == Change::restore) {
        EXPECT_EQ(effect->setChunk(newState.data(), static_cast<VstInt32>(newState.size()), false),
                  static_cast<VstInt32>(newState.size()));
      } else {
        EXPECT_TRUE(engine.requestLoad(newFile, 0, swap.latency, IRLib::LoadFailure::keepsPreviousResponse));
      }
      loaded.store(true);
    });
  };
  auto changed = [&] { return swap.change == Change::reverse ? engine.shapingSettled() : loaded.load(); };
  const std::size_t heardLate = 4 * IRLib::partitionLength;  // the output rings' latency, the fade, a block more
  const StereoSignal output =
      renderAcross(process, input, 2 * swap.oldFrames + 20000, change, changed, longest + heardLate);
  if (loader.joinable()) loader.join();

  const std::size_t latency = swap.latency == LatencyMode::zero ? 0 : IRLib::kInitialDelay;
  const StereoSignal heard{std::vector<float>(input.left.begin(), input.left.begin() + output.frames()),
                           std::vector<float>(input.right.begin(), input.right.begin() + output.frames())};
  const auto before = expectedOutput(heard, oldPaths, latency);
  const auto after = expectedOutput(heard, newPaths, latency);
  double peak = 0.0;
  for (const auto* expected : {&before, &after})
    for (const auto& channel : *expected)
      for (double sample : channel) peak = std::max(peak, std::abs(sample));
  const double tolerance = 1e-4 * peak;
  const std::vector<float> channels[2] = {output.left, output.right};

  std::size_t firstNew = 0;
  while (firstNew < output.frames() && matches(channels, before, firstNew, tolerance)) ++firstNew;
  std::size_t lastOld = output.frames();
  while (lastOld > 0 && matches(channels, after, lastOld - 1, tolerance)) --lastOld;
  ASSERT_LT(firstNew, output.frames()) << "the new response was never heard";
  EXPECT_GT(firstNew, swap.oldFrames + latency) << "the old response played until the change";
  EXPECT_LE(lastOld, firstNew + IRLib::kSwapCrossfadeFrames)
      << "old from the start to " << firstNew << ", new from " << lastOld << " to the end";
  EXPECT_LT(lastOld + longest, output.frames()) << "the new response was heard whole";

  // No window falls silent, the crossfade's included.
  constexpr std::size_t kWindow = 1024;
  for (std::size_t from = latency + swap.oldFrames; from + kWindow <= output.frames(); from += kWindow) {
    for (std::size_t c = 0; c < 2; ++c) {
      const double least = std::min(rms(before[c], from, kWindow), rms(after[c], from, kWindow));
      ASSERT_GE(rms(channels[c], from, kWindow), 0.25 * least) << "channel " << c << " at " << from;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SeamlessSwap,
    ::testing::Values(SwapCase{"EngineBlocksLoad", LatencyMode::engineBlocks, Change::loadAnother, 20000, 30000, false},
                      SwapCase{"ZeroLatencyLoad", LatencyMode::zero, Change::loadAnother, 20000, 30000, false},
                      SwapCase{"EngineBlocksLongLoad", LatencyMode::engineBlocks, Change::loadAnother, 150000, 200000,
                               false},
                      SwapCase{"ZeroLatencyLongReverse", LatencyMode::zero, Change::reverse, 150000, 0, false},
                      SwapCase{"EngineBlocksReverse", LatencyMode::engineBlocks, Change::reverse, 20000, 0, false},
                      SwapCase{"EngineBlocksTrueStereoLoad", LatencyMode::engineBlocks, Change::loadAnother, 20000,
                               40000, true},
                      SwapCase{"ZeroLatencyTrueStereoLongLoad", LatencyMode::zero, Change::loadAnother, 150000,
                               160000, true},
                      SwapCase{"EffectRestore", LatencyMode::engineBlocks, Change::restore, 20000, 30000, false},
                      SwapCase{"EffectRestoreZeroLatencyLong", LatencyMode::zero, Change::restore, 150000, 140000,
                               false}),
    [](const ::testing::TestParamInfo<SwapCase>& info) { return std::string(info.param.name); });

}  // namespace
