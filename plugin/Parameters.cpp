// The host's controls: storage and the texts hosts show, all from the
// control table.
#include <cstddef>
#include <string>

#include "plugin/MyVSTAudioEffect.h"
#include "platform/vst/VstStrings.h"

namespace {

// The shaping controls' texts; the response's times need its duration.
std::string shapingText(IRLib::DisplayRule rule, double value, double responseSeconds) {
  switch (rule) {
    case IRLib::DisplayRule::preDelay: return IRLib::preDelayText(value);
    case IRLib::DisplayRule::responseTime: return IRLib::responseTimeText(value, responseSeconds);
    case IRLib::DisplayRule::length: return IRLib::lengthText(value, responseSeconds);
    case IRLib::DisplayRule::stretch: return IRLib::stretchText(value);
    case IRLib::DisplayRule::onOff: return IRLib::reverseText(value);
    case IRLib::DisplayRule::lowCut: return IRLib::lowCutText(value);
    case IRLib::DisplayRule::highCut: return IRLib::highCutText(value);
    case IRLib::DisplayRule::width: return IRLib::widthText(value);
    case IRLib::DisplayRule::decibels: break;
  }
  return std::string();
}

void displayValue(const IRLib::ControlRow& row, float value, double responseSeconds, char* text) {
  if (row.display == IRLib::DisplayRule::decibels) {
    dB2string(value, text, kVstMaxParamStrLen);
    return;
  }
  vst_strncpy(text, shapingText(row.display, value, responseSeconds).c_str(), kVstMaxParamStrLen);
}

}  // namespace

float& MyVSTAudioEffect::parameterSlot(VstInt32 index) {
  return index < kLevelCount ? settings.parameterValues[index] : extension.shaping[index - kLevelCount];
}

float MyVSTAudioEffect::parameterValue(VstInt32 index) const {
  return loadParameterValue(const_cast<MyVSTAudioEffect*>(this)->parameterSlot(index));
}

void MyVSTAudioEffect::setParameter(VstInt32 index, float value) {
  if (!IRLib::isParameterIndex(index)) return;
  storeParameterValue(parameterSlot(index), value);
  userInterface().postParameterValue(index, value);
  convolverThread.postParameter(index, IRLib::audibleValue(IRLib::controlRow(index), value));
}

float MyVSTAudioEffect::getParameter(VstInt32 index) {
  if (!IRLib::isParameterIndex(index)) return 0.0f;
  return parameterValue(index);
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
  displayValue(IRLib::controlRow(index), parameterValue(index), convolverThread.responseSeconds(), text);
}
