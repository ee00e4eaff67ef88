#include "irLib/PreDelayLine.h"

#include <algorithm>
#include <cmath>

namespace IRLib {

void PreDelayLine::prepare(std::size_t channels, std::uint32_t sampleRate) {
  const auto longest = static_cast<std::size_t>(std::ceil(kMaxPreDelaySeconds * static_cast<double>(sampleRate)));
  channelCount = channels;
  capacity = std::max(capacity, longest + 1);
  storage.assign(channelCount * capacity, 0.0f);
  writePos = 0;
  rate = sampleRate;
  ramp.prepare(sampleRate);
  // The delay in seconds stays; in frames it follows the rate.
  setDelay(seconds);
  current = next = target;
}

void PreDelayLine::setDelay(double newSeconds) {
  seconds = std::clamp(std::isfinite(newSeconds) ? newSeconds : 0.0, 0.0, kMaxPreDelaySeconds);
  if (capacity == 0) return;
  target = std::min(static_cast<std::size_t>(std::llround(seconds * static_cast<double>(rate))), capacity - 1);
}

void PreDelayLine::process(float* const* channels, std::size_t frames) {
  if (frames == 0 || capacity == 0) return;
  if (!ramp.isRunning() && target != current) {
    next = target;
    ramp.start(frames);
  }
  const std::size_t moving = ramp.isRunning() ? ramp.movingFrames(frames) : 0;
  // The delay after the crossfade's frames (or for all of them when none runs).
  const std::size_t settled = moving > 0 ? next : current;
  if (moving == 0 && settled + frames <= capacity) {
    delayWhole(channels, frames, settled);
    return;
  }
  for (std::size_t c = 0; c < channelCount; ++c) {
    float* samples = channels[c];
    float* line = storage.data() + c * capacity;
    std::size_t position = writePos;
    for (std::size_t i = 0; i < frames; ++i) {
      line[position] = samples[i];
      const float delayed = line[(position + capacity - settled) % capacity];
      if (i < moving) {
        const float old = line[(position + capacity - current) % capacity];
        samples[i] = static_cast<float>(interpolate(old, delayed, ramp.fractionAt(i)));
      } else {
        samples[i] = delayed;
      }
      position = position + 1 == capacity ? 0 : position + 1;
    }
  }
  writePos = (writePos + frames) % capacity;
  if (moving > 0) {
    ramp.advance(frames);
    if (!ramp.isRunning()) current = next;
  }
}

void PreDelayLine::delayWhole(float* const* channels, std::size_t frames, std::size_t delay) {
  // What process's loop does, in runs: with the line at least delay + frames
  // long, no sample written here overwrites one still to be read, so all are
  // written first and then read back.
  const std::size_t firstRun = std::min(frames, capacity - writePos);
  const std::size_t readFrom = (writePos + capacity - delay) % capacity;
  const std::size_t firstRead = std::min(frames, capacity - readFrom);
  for (std::size_t c = 0; c < channelCount; ++c) {
    float* samples = channels[c];
    float* line = storage.data() + c * capacity;
    std::copy_n(samples, firstRun, line + writePos);
    std::copy_n(samples + firstRun, frames - firstRun, line);
    if (delay == 0) continue;
    std::copy_n(line + readFrom, firstRead, samples);
    std::copy_n(line, frames - firstRead, samples + firstRead);
  }
  writePos = (writePos + frames) % capacity;
}

}  // namespace IRLib
