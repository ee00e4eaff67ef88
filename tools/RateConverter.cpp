#include "tools/RateConverter.h"

#include <soxr.h>

#include <cmath>
#include <vector>

namespace quillmere {

bool convertSampleRate(AudioData& data, int rate, std::string& error) {
  if (data.sampleRate == rate || data.frames() == 0) {
    data.sampleRate = rate;
    return true;
  }
  if (data.sampleRate <= 0 || rate <= 0) {
    error = "cannot convert from " + std::to_string(data.sampleRate) + " Hz to " + std::to_string(rate) + " Hz";
    return false;
  }
  const std::size_t frames = static_cast<std::size_t>(
      std::llround(static_cast<double>(data.frames()) * rate / static_cast<double>(data.sampleRate)));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  for (std::vector<float>& channel : data.samples) {
    std::vector<float> converted(frames, 0.0f);
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t failure = soxr_oneshot(data.sampleRate, rate, 1, channel.data(), channel.size(), &used,
                                              converted.data(), converted.size(), &made, &io, &quality, nullptr);
    if (failure) {
      error = std::string("libsoxr: ") + failure;
      return false;
    }
    channel.swap(converted);
  }
  data.sampleRate = rate;
  return true;
}

}  // namespace quillmere
