// The audio callback: hands the block to the engine, which convolves it
// without allocating or waiting on a load, and copies the input through
// whenever the engine has nothing to play (no usable device, no response);
// either way no NaN or infinite sample leaves it.
#include <cstring>

#include "plugin/FiniteOutput.h"
#include "plugin/MyVSTAudioEffect.h"

void MyVSTAudioEffect::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
  if (!inputs || !outputs) return;
  const VstInt32 frames = sampleFrames < 0 ? 0 : sampleFrames;
  // Offline a render must not depend on how fast the worker is: a rate
  // change still being prepared completes before this block is computed.
  // Real-time hosts never wait here.
  if (convolverThread.hostRatePending() && getCurrentProcessLevel() == kVstProcessLevelOffline)
    convolverThread.waitForHostRate();
  // Without an impulse response the engine leaves the outputs alone: they get
  // the input, so no host plays stale buffer contents.
  if (!isDeviceUsable() || !inputs[0] || !inputs[1] || !outputs[0] || !outputs[1] ||
      !convolverThread.process(inputs, outputs, static_cast<std::uint32_t>(frames)))
    copyThrough(inputs, outputs, frames);
  if (outputs[0] && outputs[1])
    convolverThread.addResponsePreview(outputs[0], outputs[1], static_cast<std::uint32_t>(frames));
  replaceNonFiniteSamples(outputs, kChannelCount, static_cast<std::size_t>(frames));
}

void MyVSTAudioEffect::copyThrough(float** inputs, float** outputs, VstInt32 sampleFrames) {
  const std::size_t bytes = static_cast<std::size_t>(sampleFrames) * sizeof(float);
  for (int channel = 0; channel < kChannelCount; ++channel) {
    const float* input = inputs[channel];
    float* output = outputs[channel];
    // In-place buffers are already right; memmove covers any other overlap.
    if (!input || !output || input == output || bytes == 0) continue;
    std::memmove(output, input, bytes);
  }
}
