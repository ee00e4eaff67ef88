#include "irLib/WetPath.h"

#include <algorithm>

#include "irLib/EngineConstants.h"

namespace IRLib {

namespace {

// The longest stretch followed at once: a host piece or an engine block.
constexpr std::size_t kFollowFrames = std::max<std::size_t>(maxPieceFrames, partitionLength);

}  // namespace

void WetPath::prepare(std::uint32_t sampleRate) {
  rate = sampleRate;
  taken = controls.wetSettings();
  take(taken);
  // The blocks' prepare reaches the values set before at once.
  delay.prepare(stereoChannels, sampleRate);
  filter.prepare(stereoChannels, sampleRate);
  width.prepare(sampleRate);
  followed.assign(stereoChannels * kFollowFrames, 0.0f);
  engaged = !taken.isDefault();
}

void WetPath::take(const WetSettings& settings) {
  delay.setDelay(settings.preDelaySeconds);
  filter.setLowCut(settings.lowCutHertz);
  filter.setHighCut(settings.highCutHertz);
  width.setWidth(settings.width);
}

bool WetPath::beginBlock() {
  if (rate == 0) return false;
  const WetSettings settings = controls.wetSettings();
  if (!engaged) {
    if (settings.isDefault()) return false;
    // From the defaults the path stands at (and the state it followed).
    engaged = true;
  }
  taken = settings;
  take(taken);
  return true;
}

void WetPath::process(float* left, float* right, std::size_t frames) {
  float* channels[stereoChannels] = {left, right};
  delay.process(channels, frames);
  filter.process(channels, frames);
  width.process(left, right, frames);
  if (taken.isDefault() && settledAtDefaults()) engaged = false;
}

void WetPath::follow(const float* const* mixed, const float* const* inputs, std::size_t frames, float dryGain,
                     float inputGain) {
  if (rate == 0) return;
  float* left = followed.data();
  float* right = followed.data() + kFollowFrames;
  for (std::size_t done = 0; done < frames;) {
    const std::size_t count = std::min(frames - done, kFollowFrames);
    float* wet[stereoChannels] = {left, right};
    for (std::size_t c = 0; c < stereoChannels; ++c)
      for (std::size_t i = 0; i < count; ++i)
        wet[c][i] = mixed[c][done + i] - dryGain * (inputGain * inputs[c][done + i]);
    process(left, right, count);
    done += count;
  }
}

bool WetPath::settledAtDefaults() const {
  return delay.delayFrames() == 0 && !delay.isCrossfading() && !filter.isRamping() && !width.isRamping() &&
         width.currentWidth() == 1.0;
}

void addDry(float* out, const float* in, std::size_t frames, float dryGain, float inputGain) {
  for (std::size_t i = 0; i < frames; ++i) out[i] += dryGain * (inputGain * in[i]);
}

}  // namespace IRLib
