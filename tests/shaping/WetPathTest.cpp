// The wet path's real-time processors against double-precision references:
// the pre-delay as a shift, the cuts as bilinear Butterworth sections (the
// analytic magnitude, and sample by sample), width as mid/side, the level
// as a product; each at its default a bit-for-bit pass-through, and each the
// same whatever the host's block sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ShapingReference.h"
#include "irLib/LevelRamp.h"
#include "irLib/PreDelayLine.h"
#include "irLib/StereoWidth.h"
#include "irLib/WetFilter.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kPeakTolerance = 2e-6;  // of the reference's peak
constexpr std::size_t kRandomBlocks = 0;  // a block size that stands for "random"

using Stereo = std::vector<std::vector<float>>;

Stereo stereoNoise(std::size_t frames) {
  return {shapingref::noise(frames, 0.9, 21), shapingref::noise(frames, 0.9, 22)};
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Runs `process(channels, frames)` over the signal in blocks of `blockSize`
// (kRandomBlocks: sizes 1 to 700 at random).
template <typename Process>
void inBlocks(Stereo& signal, std::size_t blockSize, Process process) {
  std::mt19937 random(3);
  std::uniform_int_distribution<std::size_t> size(1, 700);
  const std::size_t frames = signal[0].size();
  for (std::size_t at = 0; at < frames;) {
    const std::size_t n = std::min(blockSize == kRandomBlocks ? size(random) : blockSize, frames - at);
    float* channels[] = {signal[0].data() + at, signal[1].data() + at};
    process(channels, n);
    at += n;
  }
}

const std::size_t kBlockSizes[] = {1, 64, 512, 4096, kRandomBlocks};

std::string blockName(std::size_t blockSize) {
  return blockSize == kRandomBlocks ? "random blocks" : "blocks of " + std::to_string(blockSize);
}

double peakOf(const std::vector<double>& v) {
  double peak = 0.0;
  for (double x : v) peak = std::max(peak, std::fabs(x));
  return peak;
}

double largestError(const std::vector<float>& actual, const std::vector<double>& expected) {
  double largest = 0.0;
  for (std::size_t n = 0; n < expected.size(); ++n) largest = std::max(largest, std::fabs(actual[n] - expected[n]));
  return largest;
}

// ---- pre-delay -----------------------------------------------------------------

struct DelayCase {
  std::uint32_t preparedRate;  // the highest rate the line was prepared for
  std::uint32_t rate;
  double seconds;
  std::size_t expectedFrames;
};

TEST(WetPathPreDelayLine, DelaysByWholeFramesExactlyInEveryBlockSize) {
  const DelayCase cases[] = {{48000, 48000, 0.0, 0},      {48000, 48000, 0.001, 48},  {44100, 44100, 0.02, 882},
                             {96000, 96000, 0.5, 48000},  {48000, 48000, 0.7, 24000}, {192000, 44100, 0.5, 22050},
                             {192000, 192000, 0.5, 96000}};
  for (const DelayCase& c : cases) {
    for (std::size_t blockSize : kBlockSizes) {
      IRLib::PreDelayLine line;
      if (c.preparedRate != c.rate) line.prepare(2, c.preparedRate);
      line.setDelay(c.seconds);
      line.prepare(2, c.rate);
      ASSERT_EQ(line.delayFrames(), c.expectedFrames);
      const Stereo input = stereoNoise(c.expectedFrames + 5000);
      Stereo output = input;
      inBlocks(output, blockSize, [&](float* const* channels, std::size_t n) { line.process(channels, n); });
      for (std::size_t ch = 0; ch < 2; ++ch) {
        std::vector<float> shifted(input[ch].size(), 0.0f);
        std::copy(input[ch].begin(), input[ch].end() - static_cast<std::ptrdiff_t>(c.expectedFrames),
                  shifted.begin() + static_cast<std::ptrdiff_t>(c.expectedFrames));
        EXPECT_TRUE(sameBits(output[ch], shifted)) << c.seconds << " s at " << c.rate << ", " << blockName(blockSize);
      }
    }
  }
}

TEST(WetPathPreDelayLine, AChangeCrossfadesBetweenTheTwoDelaysAndLandsOnTheLast) {
  const std::uint32_t rate = 48000;
  for (std::size_t blockSize : {std::size_t{1}, std::size_t{64}, std::size_t{512}, std::size_t{4096}}) {
    IRLib::PreDelayLine line;
    line.setDelay(0.01);
    line.prepare(2, rate);
    const Stereo input = stereoNoise(40000);
    Stereo output = input;
    const std::size_t changeAt = 8192;  // a block boundary for every size here
    std::size_t at = 0;
    inBlocks(output, blockSize, [&](float* const* channels, std::size_t n) {
      if (at == changeAt) {
        line.setDelay(0.3);    // several values within the crossfade:
        line.setDelay(0.002);  // the last one counts
      }
      line.process(channels, n);
      at += n;
    });
    const std::size_t oldDelay = 480, newDelay = 96;
    const std::size_t fadeEnd = changeAt + std::max<std::size_t>(blockSize, 240);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      for (std::size_t n = 0; n < input[ch].size(); ++n) {
        const float old = n >= oldDelay ? input[ch][n - oldDelay] : 0.0f;
        const float fresh = n >= newDelay ? input[ch][n - newDelay] : 0.0f;
        if (n < changeAt) {
          ASSERT_EQ(output[ch][n], old) << n;
        } else if (n >= fadeEnd) {
          ASSERT_EQ(output[ch][n], fresh) << n;
        } else {
          // Between the two taps, moving from the old to the new one.
          const double weight = (output[ch][n] - old) / (static_cast<double>(fresh) - old);
          if (std::fabs(fresh - old) > 1e-3) {
            ASSERT_GE(weight, -1e-6) << n;
            ASSERT_LE(weight, 1.0 + 1e-6) << n;
          }
        }
      }
    }
  }
}

// ---- filters -----------------------------------------------------------------

struct FilterCase {
  bool highPass;  // the low cut
  double cutoff;
  std::uint32_t rate;
};

TEST(WetPathWetFilter, MagnitudeIsTheButterworthResponseAtEveryFrequency) {
  const FilterCase cases[] = {{true, 20.0, 48000},    {true, 120.0, 44100},   {true, 1000.0, 96000},
                              {false, 1000.0, 48000}, {false, 5000.0, 44100}, {false, 20000.0, 48000},
                              {true, 20.0, 192000}};
  const double ratios[] = {0.25, 0.5, 1.0, 2.0, 4.0};
  for (const FilterCase& c : cases) {
    for (double ratio : ratios) {
      const double frequency = c.cutoff * ratio;
      if (frequency > 0.45 * c.rate) continue;
      IRLib::WetFilter filter;
      if (c.highPass) filter.setLowCut(c.cutoff);
      else filter.setHighCut(c.cutoff);
      filter.prepare(2, c.rate);
      // Whole periods after the filter has settled.
      const auto settle = static_cast<std::size_t>(c.rate * std::max(0.1, 20.0 / frequency));
      const double periods = std::ceil(std::max(20.0, 0.5 * frequency));
      const auto measured = static_cast<std::size_t>(std::round(periods * c.rate / frequency));
      Stereo signal(2, std::vector<float>(settle + measured));
      for (std::size_t n = 0; n < signal[0].size(); ++n)
        signal[0][n] = signal[1][n] = static_cast<float>(0.5 * std::sin(2.0 * kPi * frequency * n / c.rate));
      inBlocks(signal, 512, [&](float* const* channels, std::size_t n) { filter.process(channels, n); });
      const double gain =
          shapingref::sineAmplitude(signal[0], frequency, c.rate, settle, signal[0].size()) / 0.5;
      const double expected = shapingref::butterworthMagnitude(c.highPass, frequency, c.cutoff, c.rate);
      EXPECT_NEAR(20.0 * std::log10(gain), 20.0 * std::log10(expected), 0.01)
          << (c.highPass ? "low cut " : "high cut ") << c.cutoff << " Hz at " << c.rate << ", " << frequency << " Hz";
      if (ratio == 1.0) {
        EXPECT_NEAR(20.0 * std::log10(gain), -3.0103, 0.01);
      }
    }
  }
}

TEST(WetPathWetFilter, BothCutsFollowTheDirectFormReferenceInEveryBlockSize) {
  struct Pair {
    double lowCut, highCut;
    std::uint32_t rate;
  };
  const Pair pairs[] = {{20.0, 0.0, 44100}, {0.0, 1000.0, 48000}, {120.0, 8000.0, 48000}, {1000.0, 1200.0, 96000},
                        {30.0, 20000.0, 192000}};
  for (const Pair& p : pairs) {
    const Stereo input = stereoNoise(30000);
    std::vector<std::vector<double>> expected(2);
    for (std::size_t ch = 0; ch < 2; ++ch) {
      shapingref::ButterworthSection low(true, p.lowCut, p.rate), high(false, p.highCut, p.rate);
      for (float x : input[ch]) {
        double y = x;
        if (p.lowCut > 0) y = low.process(y);
        if (p.highCut > 0) y = high.process(y);
        expected[ch].push_back(y);
      }
    }
    for (std::size_t blockSize : kBlockSizes) {
      IRLib::WetFilter filter;
      filter.setLowCut(p.lowCut);
      filter.setHighCut(p.highCut);
      filter.prepare(2, p.rate);
      Stereo output = input;
      inBlocks(output, blockSize, [&](float* const* channels, std::size_t n) { filter.process(channels, n); });
      for (std::size_t ch = 0; ch < 2; ++ch)
        EXPECT_LT(largestError(output[ch], expected[ch]), kPeakTolerance * peakOf(expected[ch]))
            << p.lowCut << "/" << p.highCut << " Hz at " << p.rate << ", " << blockName(blockSize);
    }
  }
}

TEST(WetPathWetFilter, OffPassesEverySampleThroughAlsoAfterBeingOn) {
  const Stereo input = stereoNoise(50000);
  for (std::size_t blockSize : kBlockSizes) {
    IRLib::WetFilter filter;
    filter.prepare(2, 48000);
    Stereo output = input;
    std::size_t at = 0;
    inBlocks(output, blockSize, [&](float* const* channels, std::size_t n) {
      if (at >= 10000 && at < 20000) {
        filter.setLowCut(200.0);
        filter.setHighCut(3000.0);
      } else {
        filter.setLowCut(0.0);
        filter.setHighCut(0.0);
      }
      filter.process(channels, n);
      at += n;
    });
    // Untouched before it was ever on, and again once its ramp to off ended.
    const std::size_t quiet = 20000 + 4096 + 700;
    for (std::size_t ch = 0; ch < 2; ++ch) {
      EXPECT_EQ(std::memcmp(output[ch].data(), input[ch].data(), 10000 * sizeof(float)), 0) << blockName(blockSize);
      EXPECT_EQ(std::memcmp(output[ch].data() + quiet, input[ch].data() + quiet,
                            (input[ch].size() - quiet) * sizeof(float)),
                0)
          << blockName(blockSize);
      EXPECT_NE(std::memcmp(output[ch].data() + 12000, input[ch].data() + 12000, 1000 * sizeof(float)), 0);
    }
  }
}

TEST(WetPathWetFilter, SilenceDecaysToZeroWithoutDenormalState) {
  IRLib::WetFilter filter;
  filter.setLowCut(20.0);
  filter.setHighCut(1000.0);
  filter.prepare(2, 192000);
  Stereo signal = stereoNoise(4096);
  inBlocks(signal, 4096, [&](float* const* channels, std::size_t n) { filter.process(channels, n); });
  Stereo silence(2, std::vector<float>(192000 * 20, 0.0f));
  inBlocks(silence, 4096, [&](float* const* channels, std::size_t n) { filter.process(channels, n); });
  for (const auto& channel : silence) EXPECT_EQ(channel.back(), 0.0f);
  for (const auto& channel : silence)
    for (std::size_t n = channel.size() - 4096; n < channel.size(); ++n)
      ASSERT_NE(std::fpclassify(channel[n]), FP_SUBNORMAL) << n;
}

// ---- width ---------------------------------------------------------------------

TEST(WetPathStereoWidth, IsTheSideScaledAroundTheMid) {
  const Stereo input = stereoNoise(20000);
  for (double width : {0.0, 0.35, 1.0, 1.5, 2.0}) {
    for (std::size_t blockSize : kBlockSizes) {
      IRLib::StereoWidth stage;
      stage.setWidth(width);
      stage.prepare(48000);
      Stereo output = input;
      inBlocks(output, blockSize, [&](float* const* channels, std::size_t n) {
        stage.process(channels[0], channels[1], n);
      });
      if (width == 1.0) {
        EXPECT_TRUE(sameBits(output[0], input[0]) && sameBits(output[1], input[1])) << blockName(blockSize);
        continue;
      }
      std::vector<double> left, right;
      for (std::size_t n = 0; n < input[0].size(); ++n) {
        const double mid = (double{input[0][n]} + input[1][n]) / 2.0, side = (double{input[0][n]} - input[1][n]) / 2.0;
        left.push_back(mid + width * side);
        right.push_back(mid - width * side);
      }
      const double peak = std::max(peakOf(left), peakOf(right));
      EXPECT_LT(largestError(output[0], left), kPeakTolerance * peak) << width << ", " << blockName(blockSize);
      EXPECT_LT(largestError(output[1], right), kPeakTolerance * peak) << width << ", " << blockName(blockSize);
      if (width == 0.0) {
        EXPECT_TRUE(sameBits(output[0], output[1]));
      }
    }
  }
}

// ---- level ---------------------------------------------------------------------

TEST(WetPathLevelRamp, SteadyIsThePlainProductAndUnityIsUntouched) {
  const Stereo input = stereoNoise(10000);
  for (float gain : {1.0f, 0.5f, 0.1234f, 0.0f}) {
    for (std::size_t blockSize : kBlockSizes) {
      IRLib::LevelRamp level(gain);
      level.prepare(48000);
      Stereo output = input;
      inBlocks(output, blockSize, [&](float* const* channels, std::size_t n) { level.process(channels, 2, n); });
      for (std::size_t ch = 0; ch < 2; ++ch) {
        std::vector<float> product = input[ch];
        for (float& v : product) v *= gain;
        EXPECT_TRUE(sameBits(output[ch], product)) << gain << ", " << blockName(blockSize);
      }
    }
  }
}

TEST(WetPathLevelRamp, MovesLinearlyAcrossTheBlockOrTheShortestRamp) {
  struct RampCase {
    std::size_t blockSize;
    std::size_t rampFrames;  // the block, or 5 ms at 48 kHz when the block is shorter
  };
  for (const RampCase& c : {RampCase{4096, 4096}, RampCase{512, 512}, RampCase{64, 240}, RampCase{1, 240}}) {
    IRLib::LevelRamp level(0.25f);
    level.prepare(48000);
    Stereo signal(2, std::vector<float>(8192, 1.0f));
    std::size_t at = 0;
    inBlocks(signal, c.blockSize, [&](float* const* channels, std::size_t n) {
      if (at == 4096) level.setGain(0.75f);
      level.process(channels, 2, n);
      at += n;
    });
    for (std::size_t n = 0; n < signal[0].size(); ++n) {
      double expected = 0.25;
      if (n >= 4096) expected = n - 4096 + 1 >= c.rampFrames ? 0.75 : 0.25 + 0.5 * (n - 4096 + 1.0) / c.rampFrames;
      ASSERT_NEAR(signal[0][n], expected, 1e-7) << "frame " << n << ", " << blockName(c.blockSize);
      ASSERT_EQ(signal[1][n], signal[0][n]);
    }
  }
}

}  // namespace
