// The host's controls: storage and the texts hosts show, all from the
// control table.
#include <cstddef>

#include "plugin/MyVSTAudioEffect.h"
#include "platform/vst/VstStrings.h"

namespace {

void displayValue(const IRLib::ControlRow& row, float value, char* text) {
  switch (row.display) {
    case IRLib::DisplayRule::decibels:
      dB2string(value, text, kVstMaxParamStrLen);
      return;
  }
  vst_strncpy(text, "", kVstMaxParamStrLen);
}

}  // namespace

void MyVSTAudioEffect::setParameter(VstInt32 index, float value) {
  if (!IRLib::isParameterIndex(index)) return;
  storeParameterValue(settings.parameterValues[index], value);
  userInterface().postParameterValue(index, value);
  convolverThread.postParameter(index, IRLib::audibleValue(IRLib::controlRow(index), value));
}

float MyVSTAudioEffect::getParameter(VstInt32 index) {
  if (!IRLib::isParameterIndex(index)) return 0.0f;
  return loadParameterValue(settings.parameterValues[index]);
}

void MyVSTAudioEffect::getParameterName(VstInt32 index, char* text) {
  vst_strncpy(text, IRLib::isParameterIndex(index) ? IRLib::controlRow(index).name : "", kVstMaxParamStrLen);
}

void MyVSTAudioEffect::getParameterLabel(VstInt32 index, char* label) {
  vst_strncpy(label, IRLib::isParameterIndex(index) ? IRLib::controlRow(index).label : "", kVstMaxParamStrLen);
}

void MyVSTAudioEffect::getParameterDisplay(VstInt32 index, char* text) {
  if (!IRLib::isParameterIndex(index)) {
    vst_strncpy(text, "", kVstMaxParamStrLen);
    return;
  }
  displayValue(IRLib::controlRow(index), loadParameterValue(settings.parameterValues[index]), text);
}
