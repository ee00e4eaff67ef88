#include "irLib/WetPath.h"

#include "irLib/EngineConstants.h"

namespace IRLib {

void WetPath::prepare(std::uint32_t sampleRate) {
  rate = sampleRate;
  taken = controls.wetSettings();
  take(taken);
  // The blocks' prepare reaches the values set before at once.
  delay.prepare(stereoChannels, sampleRate);
  filter.prepare(stereoChannels, sampleRate);
  width.prepare(sampleRate);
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
    // Bypassed, the blocks stand at their defaults with stale state: silence
    // it (no allocation: the storage keeps its size), then ramp from there.
    delay.prepare(stereoChannels, rate);
    filter.prepare(stereoChannels, rate);
    width.prepare(rate);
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

bool WetPath::settledAtDefaults() const {
  return delay.delayFrames() == 0 && !delay.isCrossfading() && !filter.isRamping() && !width.isRamping() &&
         width.currentWidth() == 1.0;
}

void addDry(float* out, const float* in, std::size_t frames, float dryGain, float inputGain) {
  for (std::size_t i = 0; i < frames; ++i) out[i] += dryGain * (inputGain * in[i]);
}

}  // namespace IRLib
