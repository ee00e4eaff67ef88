// The soak's signals: an input that any position of the stream can
// regenerate (so the host keeps no copy of what it sent), and the impulse
// response files it loads, good and bad, with the samples the engine must
// convolve with for the good ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace soak {

// Deterministic noise in [-0.5, 0.5), a function of position and channel only.
float inputSample(std::uint64_t position, int channel);

struct ImpulseFixture {
  std::string name;
  std::string path;
  bool loads = false;  // a good stereo file the engine must accept
  // For good files: the samples per channel exactly as the reader yields them.
  std::vector<float> left;
  std::vector<float> right;
};

// Writes every fixture into folder (which must exist) and describes them:
// good files of several lengths and sample formats, then a missing file, a
// three-channel file, a truncated header, an extensible header without its
// sub-format, NaN samples, a directory and a FIFO named as the file.
std::vector<ImpulseFixture> makeFixtures(const std::string& folder);

}  // namespace soak
