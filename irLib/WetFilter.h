// WetFilter: the wet signal's low cut and high cut, each a 12 dB/octave
// biquad of the audio EQ cookbook (high-pass and low-pass, Q = 1/sqrt(2):
// Butterworth), low cut first. Coefficients and state are double precision:
// a 20 Hz cut at a high rate needs more than float's digits.
//
// No click on a change: a new frequency glides there across its block (see
// LinearRamp) on a logarithmic path, every frame's coefficients a true
// Butterworth section (interpolated coefficients pass through resonant
// filters that swell). Switching a cut on or off crossfades between the
// unfiltered and the filtered signal; each filter keeps running while off
// (at its last frequency) so that its state is ready, but an off filter
// leaves the samples untouched.
//
// Thread contract: prepare on the thread that owns the engine while no audio
// runs (it allocates); the setters and process on the audio thread only,
// and they never allocate.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "irLib/LinearRamp.h"

namespace IRLib {

// b0, b1, b2, a1, a2 of a biquad normalised to a0 = 1.
struct BiquadCoefficients {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a1 = 0.0;
  double a2 = 0.0;
  bool operator==(const BiquadCoefficients& other) const;
  bool operator!=(const BiquadCoefficients& other) const { return !(*this == other); }
};

// The cookbook's filters at `hertz`, kept below the Nyquist frequency.
BiquadCoefficients highPassCoefficients(double hertz, std::uint32_t sampleRate);
BiquadCoefficients lowPassCoefficients(double hertz, std::uint32_t sampleRate);

class WetFilter {
 public:
  // Silent state for `channels` channels at `sampleRate`; the frequencies
  // set before stay, reached at once.
  void prepare(std::size_t channels, std::uint32_t sampleRate);
  // Hertz, 0 (or below) for off; taken up by the next process call.
  void setLowCut(double hertz) { stages[kLowCut].targetHertz = hertz > 0.0 ? hertz : 0.0; }
  void setHighCut(double hertz) { stages[kHighCut].targetHertz = hertz > 0.0 ? hertz : 0.0; }
  bool isRamping() const;

  // `channels` holds the prepared number of channels.
  void process(float* const* channels, std::size_t frames);

 private:
  enum Stage : std::size_t { kLowCut = 0, kHighCut = 1, kStageCount = 2 };

  // x[n-1], x[n-2], y[n-1], y[n-2] of one channel: direct form I, so a
  // coefficient change never meets a state made by other coefficients.
  struct History {
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
  };

  struct Filter {
    double targetHertz = 0.0;  // 0: off
    double hertz = 0.0;        // where it stands, never 0
    double fromHertz = 0.0, toHertz = 0.0;
    LinearRamp glide;
    double mix = 0.0;  // 0 unfiltered, 1 filtered
    double fromMix = 0.0, toMix = 0.0;
    LinearRamp fade;
    BiquadCoefficients coefficients;  // for hertz
    std::vector<History> histories;
  };

  BiquadCoefficients coefficientsFor(Stage stage, double hertz) const;
  void takeTargets(Stage stage, std::size_t frames);
  void run(Stage stage, float* const* channels, std::size_t frames);
  // Both stages' run while neither glides nor fades: the common case, kept cheap.
  static bool isSettled(const Filter& filter);
  void runSettled(float* const* channels, std::size_t frames);

  std::size_t channelCount = 0;
  std::uint32_t rate = 0;
  std::array<Filter, kStageCount> stages;
};

}  // namespace IRLib
