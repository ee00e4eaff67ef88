#include "irLib/OutputMix.h"

namespace IRLib {

void MixLevelRamp::setTarget(float next) {
  if (next == target) return;
  target = next;
  remaining = kLevelRampFrames;
  step = (target - value) / static_cast<float>(kLevelRampFrames);
}

void OutputMix::takeLevels(MixLevelMailbox& mailbox) {
  const bool changed = mailbox.takeChanges(taken) != 0;
  if (!mixedAny) {
    input.jumpTo(taken.input);
    dry.jumpTo(taken.dry);
    wet.jumpTo(taken.wet);
    output.jumpTo(taken.output);
    return;
  }
  if (!changed) return;
  input.setTarget(taken.input);
  dry.setTarget(taken.dry);
  wet.setTarget(taken.wet);
  output.setTarget(taken.output);
}

void OutputMix::applyInput(const float* const* inputs, float* const* copies, std::uint32_t channels,
                           std::uint32_t frames) {
  if (input.steady()) {
    const float gain = input.current();
    for (std::uint32_t c = 0; c < channels; ++c)
      for (std::uint32_t n = 0; n < frames; ++n) copies[c][n] = inputs[c][n] * gain;
    return;
  }
  for (std::uint32_t n = 0; n < frames; ++n) {
    const float gain = input.next();
    for (std::uint32_t c = 0; c < channels; ++c) copies[c][n] = inputs[c][n] * gain;
  }
}

namespace {

// One sample of the mix: the head's wet joins the dry signal before the
// tail's, in the order the parts were added before the mix had one place.
// A level of 0 removes its term instead of multiplying it: an overflowing
// wet at Wet 0 leaves the dry signal as it is (0 x inf would be NaN).
inline float mixed(float outputGain, float dryGain, float wetGain, float drySample, const float* head,
                   const float* tail, std::uint32_t n) {
  if (outputGain == 0.0f) return 0.0f;
  float sample = dryGain != 0.0f ? dryGain * drySample : 0.0f;
  if (wetGain == 0.0f) return sample * outputGain;
  if (head) sample += wetGain * head[n];
  sample *= outputGain;
  if (tail) sample += outputGain * wetGain * tail[n];
  return sample;
}

// mixed() for one channel at steady levels, its choices made once.
template <bool withDry, bool withHead, bool withTail>
void mixSteady(float outputGain, float dryGain, float wetGain, const float* drySamples, const float* head,
               const float* tail, float* output, std::uint32_t frames) {
  const float tailGain = outputGain * wetGain;
  for (std::uint32_t n = 0; n < frames; ++n) {
    float sample = withDry ? dryGain * drySamples[n] : 0.0f;
    if (withHead) sample += wetGain * head[n];
    sample *= outputGain;
    if (withTail) sample += tailGain * tail[n];
    output[n] = sample;
  }
}

template <bool withDry>
void mixSteadyParts(float outputGain, float dryGain, float wetGain, const float* drySamples, const float* head,
                    const float* tail, float* output, std::uint32_t frames) {
  if (head && tail)
    mixSteady<withDry, true, true>(outputGain, dryGain, wetGain, drySamples, head, tail, output, frames);
  else if (head)
    mixSteady<withDry, true, false>(outputGain, dryGain, wetGain, drySamples, head, tail, output, frames);
  else if (tail)
    mixSteady<withDry, false, true>(outputGain, dryGain, wetGain, drySamples, head, tail, output, frames);
  else
    mixSteady<withDry, false, false>(outputGain, dryGain, wetGain, drySamples, head, tail, output, frames);
}

}  // namespace

void OutputMix::mixSteadyLevels(const float* const* dryPath, const float* const* head, const float* const* tail,
                                float* const* outputs, std::uint32_t channels, std::uint32_t frames) {
  const float outputGain = output.current();
  const float dryGain = dry.current();
  // Wet 0 leaves out the parts, as mixed() does.
  const float wetGain = wet.current();
  for (std::uint32_t c = 0; c < channels; ++c) {
    const float* headPart = head && wetGain != 0.0f ? head[c] : nullptr;
    const float* tailPart = tail && wetGain != 0.0f ? tail[c] : nullptr;
    if (outputGain == 0.0f) {
      for (std::uint32_t n = 0; n < frames; ++n) outputs[c][n] = 0.0f;
    } else if (dryGain != 0.0f) {
      mixSteadyParts<true>(outputGain, dryGain, wetGain, dryPath[c], headPart, tailPart, outputs[c], frames);
    } else {
      mixSteadyParts<false>(outputGain, dryGain, wetGain, dryPath[c], headPart, tailPart, outputs[c], frames);
    }
  }
}

void OutputMix::mix(const float* const* dryPath, const float* const* head, const float* const* tail,
                    float* const* outputs, std::uint32_t channels, std::uint32_t frames) {
  if (frames > 0) mixedAny = true;
  if (output.steady() && dry.steady() && wet.steady()) {
    mixSteadyLevels(dryPath, head, tail, outputs, channels, frames);
    return;
  }
  for (std::uint32_t n = 0; n < frames; ++n) {
    const float outputGain = output.next();
    const float dryGain = dry.next();
    const float wetGain = wet.next();
    for (std::uint32_t c = 0; c < channels; ++c)
      outputs[c][n] = mixed(outputGain, dryGain, wetGain, dryPath[c][n], head ? head[c] : nullptr,
                            tail ? tail[c] : nullptr, n);
  }
}

}  // namespace IRLib
