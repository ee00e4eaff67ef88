#include "platform/vst/AudioEffect.h"

#include <cstring>
#include <exception>
#include <limits>

#include "diagnostics/Trace.h"
#include "platform/vst/AEffEditor.h"
#include "platform/vst/VstStrings.h"

namespace {

constexpr float kDefaultSampleRate = 44100.0f;
constexpr VstInt32 kDefaultBlockSize = 1024;

// Hosts pass sizes in a pointer-sized value; one beyond 32 bits must not
// wrap into a small size, so it saturates (and is then refused as too big).
VstInt32 saturatedInt32(VstIntPtr value) {
  constexpr VstIntPtr kMax = std::numeric_limits<VstInt32>::max();
  constexpr VstIntPtr kMin = std::numeric_limits<VstInt32>::min();
  return static_cast<VstInt32>(value > kMax ? kMax : value < kMin ? kMin : value);
}

// The C entry points of the record. Each one resolves the object, catches
// whatever the effect throws and answers the neutral value.

VstIntPtr dispatchEffect(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                         void* ptr, float opt) {
  AudioEffect* effect = AudioEffect::fromAeffect(record);
  if (!effect) return 0;
  try {
    if (opcode == effClose) {
      // The object cannot answer after it is gone, so close is handled here.
      effect->dispatcher(opcode, index, value, ptr, opt);
      delete effect;
      return 1;
    }
    return effect->dispatcher(opcode, index, value, ptr, opt);
  } catch (const std::exception& error) {
    TRACE_MSG("opcode " << opcode << " failed: " << error.what());
  } catch (...) {
    TRACE_MSG("opcode " << opcode << " failed");
  }
  return 0;
}

void processReplacingEntry(AEffect* record, float** inputs, float** outputs,
                           VstInt32 sampleFrames) {
  AudioEffect* effect = AudioEffect::fromAeffect(record);
  if (!effect || !inputs || !outputs) return;
  try {
    effect->processReplacing(inputs, outputs, sampleFrames < 0 ? 0 : sampleFrames);
  } catch (...) {
    TRACE_MSG("processReplacing failed");
  }
}

void processDoubleReplacingEntry(AEffect* record, double** inputs, double** outputs,
                                 VstInt32 sampleFrames) {
  AudioEffect* effect = AudioEffect::fromAeffect(record);
  if (!effect || !inputs || !outputs) return;
  try {
    effect->processDoubleReplacing(inputs, outputs, sampleFrames < 0 ? 0 : sampleFrames);
  } catch (...) {
    TRACE_MSG("processDoubleReplacing failed");
  }
}

// The accumulating process of version 1 is not offered.
void processAccumulatingEntry(AEffect*, float**, float**, VstInt32) {}

void setParameterEntry(AEffect* record, VstInt32 index, float value) {
  AudioEffect* effect = AudioEffect::fromAeffect(record);
  if (!effect) return;
  try {
    effect->setParameter(index, value);
  } catch (...) {
    TRACE_MSG("setParameter " << index << " failed");
  }
}

float getParameterEntry(AEffect* record, VstInt32 index) {
  AudioEffect* effect = AudioEffect::fromAeffect(record);
  if (!effect) return 0.0f;
  try {
    return effect->getParameter(index);
  } catch (...) {
    TRACE_MSG("getParameter " << index << " failed");
  }
  return 0.0f;
}

}  // namespace

AudioEffect::AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms,
                         VstInt32 numParams)
    : sampleRate(kDefaultSampleRate),
      editor(nullptr),
      audioMaster(audioMaster),
      numPrograms(numPrograms),
      numParams(numParams),
      curProgram(0),
      blockSize(kDefaultBlockSize) {
  std::memset(&cEffect, 0, sizeof(cEffect));
  cEffect.magic = kEffectMagic;
  cEffect.dispatcher = dispatchEffect;
  cEffect.process = processAccumulatingEntry;
  cEffect.setParameter = setParameterEntry;
  cEffect.getParameter = getParameterEntry;
  cEffect.numPrograms = numPrograms;
  cEffect.numParams = numParams;
  cEffect.ioRatio = 1.0f;
  cEffect.object = this;
  cEffect.version = 1;
  cEffect.processReplacing = processReplacingEntry;
  cEffect.processDoubleReplacing = processDoubleReplacingEntry;
}

AudioEffect::~AudioEffect() {
  delete editor;
  cEffect.object = nullptr;
  cEffect.magic = 0;
}

AudioEffect* AudioEffect::fromAeffect(AEffect* effect) {
  if (!effect || effect->magic != kEffectMagic) return nullptr;
  return static_cast<AudioEffect*>(effect->object);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                  float opt) {
  switch (opcode) {
    case effOpen:
      open();
      return 0;
    case effClose:
      close();
      return 1;
    case effSetProgram:
      if (value >= 0 && value < numPrograms) setProgram(static_cast<VstInt32>(value));
      return 0;
    case effGetProgram:
      return getProgram();
    case effSetProgramName:
      if (ptr) setProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetProgramName:
      if (!ptr) return 0;
      getProgramName(static_cast<char*>(ptr));
      return 0;
    case effGetParamLabel:
      if (!ptr) return 0;
      getParameterLabel(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamDisplay:
      if (!ptr) return 0;
      getParameterDisplay(index, static_cast<char*>(ptr));
      return 0;
    case effGetParamName:
      if (!ptr) return 0;
      getParameterName(index, static_cast<char*>(ptr));
      return 0;
    case effSetSampleRate:
      setSampleRate(opt);
      return 0;
    case effSetBlockSize:
      setBlockSize(saturatedInt32(value));
      return 0;
    case effMainsChanged:
      if (value == 0)
        suspend();
      else
        resume();
      return 0;
    case effEditGetRect:
      if (!editor || !ptr) return 0;
      return editor->getRect(static_cast<ERect**>(ptr)) ? 1 : 0;
    case effEditOpen:
      if (!editor) return 0;
      return editor->open(ptr) ? 1 : 0;
    case effEditClose:
      if (!editor) return 0;
      editor->close();
      return 1;
    case effEditIdle:
      if (!editor) return 0;
      editor->idle();
      return 1;
    case effGetChunk:
      if (!ptr) return 0;
      return getChunk(static_cast<void**>(ptr), index != 0);
    case effSetChunk:
      if (!ptr && value != 0) return 0;
      return setChunk(ptr, saturatedInt32(value), index != 0);
    default:
      return 0;
  }
}

void AudioEffect::processReplacing(float**, float**, VstInt32) {}
void AudioEffect::processDoubleReplacing(double**, double**, VstInt32) {}

void AudioEffect::setParameter(VstInt32, float) {}
float AudioEffect::getParameter(VstInt32) { return 0.0f; }

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
  setParameter(index, value);
  callHost(audioMasterAutomate, index, 0, nullptr, value);
}

void AudioEffect::setProgramName(char*) {}
void AudioEffect::getProgramName(char* name) {
  if (name) *name = 0;
}
void AudioEffect::getParameterLabel(VstInt32, char* label) {
  if (label) *label = 0;
}
void AudioEffect::getParameterDisplay(VstInt32, char* text) {
  if (text) *text = 0;
}
void AudioEffect::getParameterName(VstInt32, char* text) {
  if (text) *text = 0;
}

VstInt32 AudioEffect::getChunk(void**, bool) { return 0; }
VstInt32 AudioEffect::setChunk(void*, VstInt32, bool) { return 0; }

void AudioEffect::setEditor(AEffEditor* newEditor) {
  editor = newEditor;
  setFlag(effFlagsHasEditor, editor != nullptr);
}

VstInt32 AudioEffect::getMasterVersion() {
  const VstIntPtr version = callHost(audioMasterVersion);
  return version == 0 ? 1 : static_cast<VstInt32>(version);
}

void AudioEffect::masterIdle() { callHost(audioMasterIdle); }

VstIntPtr AudioEffect::callHost(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                float opt) {
  if (!audioMaster) return 0;
  return audioMaster(&cEffect, opcode, index, value, ptr, opt);
}

void AudioEffect::setFlag(VstInt32 flag, bool state) {
  if (state)
    cEffect.flags |= flag;
  else
    cEffect.flags &= ~flag;
}
