// Float samples to 16 or 24-bit integers with triangular dither (the sum of
// two uniform values of one step each, two least significant bits peak to
// peak), counting the samples that had to be clipped to the integer range.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

namespace quillmere {

class SampleQuantizer {
 public:
  SampleQuantizer(int bits, std::uint32_t seed)
      : scale(static_cast<double>(1u << (bits - 1))), largest(scale - 1.0), random(seed) {}

  std::int32_t operator()(float sample) {
    const double dither = uniform(random) - uniform(random);
    double value = std::nearbyint(static_cast<double>(sample) * scale + dither);
    // A NaN from a plug-in would make the conversion below undefined.
    if (std::isnan(value)) {
      ++clipped;
      return 0;
    }
    if (value < -scale || value > largest) ++clipped;
    return static_cast<std::int32_t>(std::clamp(value, -scale, largest));
  }
  std::size_t clippedSamples() const { return clipped; }

  // The highest peak that never clips, whatever the dither adds.
  static double safePeak(int bits) {
    const double steps = static_cast<double>(1u << (bits - 1));
    return (steps - 2.0) / steps;
  }

 private:
  double scale;
  double largest;
  std::mt19937 random;
  std::uniform_real_distribution<double> uniform{0.0, 1.0};
  std::size_t clipped = 0;
};

}  // namespace quillmere
