// The four levels: storage, names, labels and display texts.
#include <cstddef>

#include "plugin/MyVSTAudioEffect.h"
#include "platform/vst/VstStrings.h"

namespace {

constexpr char kParameterLabel[] = "dB";

bool isParameterIndex(VstInt32 index) { return index >= 0 && index < kParameterCount; }

// The level the audio gets: hosts and chunks hand in NaN, infinities and
// values like 1e30, which would reach the output (and stay in the engine's
// history for the impulse response's length). The stored value is kept as
// given so that the host's project round-trips.
float audibleLevel(float value) {
  if (!(value > 0.0f)) return 0.0f;  // NaN too
  return value < 1.0f ? value : 1.0f;
}

}  // namespace

void MyVSTAudioEffect::setParameter(VstInt32 index, float value) {
  if (!isParameterIndex(index)) return;
  storeParameterValue(settings.parameterValues[index], value);
  userInterface().postParameterValue(index, value);
  convolverThread.postParameter(index, audibleLevel(value));
}

float MyVSTAudioEffect::getParameter(VstInt32 index) {
  if (!isParameterIndex(index)) return 0.0f;
  return loadParameterValue(settings.parameterValues[index]);
}

void MyVSTAudioEffect::getParameterName(VstInt32 index, char* text) {
  vst_strncpy(text, isParameterIndex(index) ? IRLib::kParameterNames[index] : "", kVstMaxParamStrLen);
}

void MyVSTAudioEffect::getParameterLabel(VstInt32 index, char* label) {
  vst_strncpy(label, isParameterIndex(index) ? kParameterLabel : "", kVstMaxParamStrLen);
}

void MyVSTAudioEffect::getParameterDisplay(VstInt32 index, char* text) {
  if (!isParameterIndex(index)) {
    vst_strncpy(text, "", kVstMaxParamStrLen);
    return;
  }
  dB2string(loadParameterValue(settings.parameterValues[index]), text, kVstMaxParamStrLen);
}
