// The audio callback: hands the block to the engine, which convolves it
// without allocating or waiting on a load. Without a response (none loaded
// yet, a restored file missing or refused, no usable device) the output is
// the dry path alone, at the levels and delayed by the latency the host was
// told, as a silent response would sound. Only what the engine cannot serve
// at all is copied through: a missing channel buffer, or a second call while
// one runs (a host calling from two threads). Either way no NaN or infinite
// sample leaves it.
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
  const auto engineFrames = static_cast<std::uint32_t>(frames);
  // The dry path is host code alone: it needs neither the device nor the
  // worker.
  const bool buffersWhole = inputs[0] && inputs[1] && outputs[0] && outputs[1];
  const bool served = buffersWhole && ((isDeviceUsable() && convolverThread.process(inputs, outputs, engineFrames)) ||
                                       convolverThread.processDryPath(inputs, outputs, engineFrames));
  // The outputs get the input rather than stale buffer contents.
  if (!served) copyThrough(inputs, outputs, frames);
  if (buffersWhole) convolverThread.addResponsePreview(outputs[0], outputs[1], engineFrames);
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
