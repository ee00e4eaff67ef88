#include "bench/HeadContender.h"

#include <algorithm>

#include "irLib/EngineConstants.h"
#include "irLib/WavFile.h"

namespace bench {

bool HeadContender::load(const std::string& wavPath) {
  IRLib::WavData wav;
  if (!IRLib::readWav(wavPath.c_str(), wav) || wav.channels != 2) {
    failure = "cannot read a stereo file";
    return false;
  }
  std::vector<std::vector<float>> split = IRLib::deinterleave(wav);
  std::vector<IRLib::HeadPath> paths(2);
  for (std::size_t channel = 0; channel < 2; ++channel) {
    paths[channel].input = paths[channel].output = channel;
    const std::size_t length = std::min(split[channel].size(), IRLib::headLength);
    paths[channel].response.assign(split[channel].begin(), split[channel].begin() + long(length));
  }
  if (!head.prepare(paths, 2)) {
    failure = "the head could not be prepared";
    return false;
  }
  return true;
}

bool HeadContender::process(const float* const* inputs, float* const* outputs, unsigned count) {
  head.process(inputs, outputs, count, levels);
  return true;
}

}  // namespace bench
