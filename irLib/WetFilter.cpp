#include "irLib/WetFilter.h"

#include <algorithm>
#include <cmath>

namespace IRLib {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kButterworthQ = 0.70710678118654752440;
// Below this a decaying state is flushed to 0: denormal numbers would cost
// the audio thread far more than their sound is worth.
constexpr double kSilentState = 1e-30;
// Where an off filter runs until it is first switched on: each range's end
// the end of its range that changes the least (low cut, high cut).
constexpr double kParkedHertz[] = {20.0, 20000.0};

struct CookbookTerms {
  double cosine;
  double alpha;
};

CookbookTerms cookbookTerms(double hertz, std::uint32_t sampleRate) {
  const double nyquist = 0.5 * static_cast<double>(sampleRate);
  const double clamped = std::clamp(hertz, 1.0, 0.98 * nyquist);
  const double omega = 2.0 * kPi * clamped / static_cast<double>(sampleRate);
  return {std::cos(omega), std::sin(omega) / (2.0 * kButterworthQ)};
}

BiquadCoefficients normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
  return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

double step(const BiquadCoefficients& k, double x, double& x1, double& x2, double& y1, double& y2) {
  const double y = k.b0 * x + k.b1 * x1 + k.b2 * x2 - k.a1 * y1 - k.a2 * y2;
  x2 = x1;
  x1 = x;
  y2 = y1;
  y1 = y;
  return y;
}

double flushed(double value) { return std::fabs(value) < kSilentState ? 0.0 : value; }

}  // namespace

bool BiquadCoefficients::operator==(const BiquadCoefficients& other) const {
  return b0 == other.b0 && b1 == other.b1 && b2 == other.b2 && a1 == other.a1 && a2 == other.a2;
}

BiquadCoefficients highPassCoefficients(double hertz, std::uint32_t sampleRate) {
  const CookbookTerms t = cookbookTerms(hertz, sampleRate);
  return normalised((1.0 + t.cosine) / 2.0, -(1.0 + t.cosine), (1.0 + t.cosine) / 2.0, 1.0 + t.alpha,
                    -2.0 * t.cosine, 1.0 - t.alpha);
}

BiquadCoefficients lowPassCoefficients(double hertz, std::uint32_t sampleRate) {
  const CookbookTerms t = cookbookTerms(hertz, sampleRate);
  return normalised((1.0 - t.cosine) / 2.0, 1.0 - t.cosine, (1.0 - t.cosine) / 2.0, 1.0 + t.alpha, -2.0 * t.cosine,
                    1.0 - t.alpha);
}

void WetFilter::prepare(std::size_t channels, std::uint32_t sampleRate) {
  channelCount = channels;
  rate = sampleRate;
  for (std::size_t s = 0; s < kStageCount; ++s) {
    Filter& filter = stages[s];
    filter.histories.assign(channels, History{});
    filter.glide.prepare(sampleRate);
    filter.fade.prepare(sampleRate);
    const bool on = filter.targetHertz > 0.0;
    filter.hertz = filter.toHertz = on ? filter.targetHertz : kParkedHertz[s];
    filter.mix = filter.toMix = on ? 1.0 : 0.0;
    filter.coefficients = coefficientsFor(static_cast<Stage>(s), filter.hertz);
  }
}

bool WetFilter::isRamping() const {
  for (const Filter& filter : stages)
    if (filter.glide.isRunning() || filter.fade.isRunning()) return true;
  return false;
}

BiquadCoefficients WetFilter::coefficientsFor(Stage stage, double hertz) const {
  if (rate == 0) return {};
  return stage == kLowCut ? highPassCoefficients(hertz, rate) : lowPassCoefficients(hertz, rate);
}

void WetFilter::takeTargets(Stage stage, std::size_t frames) {
  Filter& filter = stages[stage];
  const bool on = filter.targetHertz > 0.0;
  // Off keeps the frequency: switching back on glides from there.
  if (on && filter.targetHertz != (filter.glide.isRunning() ? filter.toHertz : filter.hertz)) {
    filter.fromHertz = filter.hertz;
    filter.toHertz = filter.targetHertz;
    filter.glide.start(frames);
  }
  const double mix = on ? 1.0 : 0.0;
  if (mix != (filter.fade.isRunning() ? filter.toMix : filter.mix)) {
    filter.fromMix = filter.mix;
    filter.toMix = mix;
    filter.fade.start(frames);
  }
}

void WetFilter::process(float* const* channels, std::size_t frames) {
  if (frames == 0 || rate == 0) return;
  // A stage's targets depend on nothing the other stage's run changes.
  for (std::size_t s = 0; s < kStageCount; ++s) takeTargets(static_cast<Stage>(s), frames);
  if (isSettled(stages[kLowCut]) && isSettled(stages[kHighCut])) {
    runSettled(channels, frames);
    return;
  }
  for (std::size_t s = 0; s < kStageCount; ++s) run(static_cast<Stage>(s), channels, frames);
}

bool WetFilter::isSettled(const Filter& filter) {
  return !filter.glide.isRunning() && !filter.fade.isRunning();
}

void WetFilter::runSettled(float* const* channels, std::size_t frames) {
  // run's steps for both stages, sample by sample and a channel pair at a
  // time with the state in registers: four independent recursions keep the
  // core busy where one waits on its own previous output.
  const BiquadCoefficients lowK = stages[kLowCut].coefficients;
  const BiquadCoefficients highK = stages[kHighCut].coefficients;
  const double lowMix = stages[kLowCut].mix;
  const double highMix = stages[kHighCut].mix;
  auto emit = [](double mix, double x, double y) {
    if (mix >= 1.0) return static_cast<float>(y);
    if (mix > 0.0) return static_cast<float>(x + (y - x) * mix);
    return static_cast<float>(x);
  };
  std::size_t c = 0;
  for (; c + 1 < channelCount; c += 2) {
    History lowA = stages[kLowCut].histories[c], lowB = stages[kLowCut].histories[c + 1];
    History highA = stages[kHighCut].histories[c], highB = stages[kHighCut].histories[c + 1];
    float* left = channels[c];
    float* right = channels[c + 1];
    for (std::size_t i = 0; i < frames; ++i) {
      const double xa = left[i];
      const double xb = right[i];
      const double ya = static_cast<double>(emit(lowMix, xa, step(lowK, xa, lowA.x1, lowA.x2, lowA.y1, lowA.y2)));
      const double yb = static_cast<double>(emit(lowMix, xb, step(lowK, xb, lowB.x1, lowB.x2, lowB.y1, lowB.y2)));
      left[i] = emit(highMix, ya, step(highK, ya, highA.x1, highA.x2, highA.y1, highA.y2));
      right[i] = emit(highMix, yb, step(highK, yb, highB.x1, highB.x2, highB.y1, highB.y2));
    }
    stages[kLowCut].histories[c] = lowA;
    stages[kLowCut].histories[c + 1] = lowB;
    stages[kHighCut].histories[c] = highA;
    stages[kHighCut].histories[c + 1] = highB;
  }
  for (; c < channelCount; ++c) {
    History low = stages[kLowCut].histories[c];
    History high = stages[kHighCut].histories[c];
    float* samples = channels[c];
    for (std::size_t i = 0; i < frames; ++i) {
      const double x = samples[i];
      const double y = static_cast<double>(emit(lowMix, x, step(lowK, x, low.x1, low.x2, low.y1, low.y2)));
      samples[i] = emit(highMix, y, step(highK, y, high.x1, high.x2, high.y1, high.y2));
    }
    stages[kLowCut].histories[c] = low;
    stages[kHighCut].histories[c] = high;
  }
  for (Filter& filter : stages) {
    for (History& h : filter.histories) {
      h.y1 = flushed(h.y1);
      h.y2 = flushed(h.y2);
    }
  }
}

void WetFilter::run(Stage stage, float* const* channels, std::size_t frames) {
  Filter& filter = stages[stage];
  const std::size_t gliding = filter.glide.isRunning() ? filter.glide.movingFrames(frames) : 0;
  const std::size_t fading = filter.fade.isRunning() ? filter.fade.movingFrames(frames) : 0;
  const double logFrom = std::log(filter.fromHertz > 0.0 ? filter.fromHertz : filter.hertz);
  const double logTo = std::log(filter.toHertz > 0.0 ? filter.toHertz : filter.hertz);
  const BiquadCoefficients settled = gliding > 0 ? coefficientsFor(stage, filter.toHertz) : filter.coefficients;
  const double settledMix = fading > 0 ? filter.toMix : filter.mix;
  for (std::size_t i = 0; i < frames; ++i) {
    const BiquadCoefficients k =
        i < gliding ? coefficientsFor(stage, std::exp(interpolate(logFrom, logTo, filter.glide.fractionAt(i)))) : settled;
    const double mix = i < fading ? interpolate(filter.fromMix, filter.toMix, filter.fade.fractionAt(i)) : settledMix;
    for (std::size_t c = 0; c < channelCount; ++c) {
      History& h = filter.histories[c];
      const double x = channels[c][i];
      const double y = step(k, x, h.x1, h.x2, h.y1, h.y2);
      // Off leaves the sample as it came; on writes the filter's own output.
      if (mix >= 1.0) {
        channels[c][i] = static_cast<float>(y);
      } else if (mix > 0.0) {
        channels[c][i] = static_cast<float>(x + (y - x) * mix);
      }
    }
  }
  for (History& h : filter.histories) {
    h.y1 = flushed(h.y1);
    h.y2 = flushed(h.y2);
  }
  if (gliding > 0) {
    filter.hertz = std::exp(interpolate(logFrom, logTo, filter.glide.fractionAt(gliding - 1)));
    filter.glide.advance(frames);
    if (!filter.glide.isRunning()) filter.hertz = filter.toHertz;
    filter.coefficients = filter.glide.isRunning() ? coefficientsFor(stage, filter.hertz) : settled;
  }
  if (fading > 0) {
    filter.mix = interpolate(filter.fromMix, filter.toMix, filter.fade.fractionAt(fading - 1));
    filter.fade.advance(frames);
  }
}

}  // namespace IRLib
