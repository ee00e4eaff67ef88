// Version 2.4 extension of AudioEffect: the name and category queries, canDo,
// tail size, process start/stop and the editor's key and knob hooks.
//
// Thread contract: as AudioEffect.
#pragma once

#include "platform/vst/AudioEffect.h"

class AudioEffectX : public AudioEffect {
 public:
  AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams)
      : AudioEffect(audioMaster, numPrograms, numParams) {}

  VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                       float opt) override;

  // Name queries fill host buffers of the kVstMax...Len limits plus one.
  virtual bool getEffectName(char*) { return false; }
  virtual bool getVendorString(char*) { return false; }
  virtual bool getProductString(char*) { return false; }
  virtual VstInt32 getVendorVersion() { return 0; }
  virtual VstPlugCategory getPlugCategory();
  virtual VstInt32 canDo(char*) { return kCanDoDontKnow; }
  virtual VstInt32 getGetTailSize() { return 0; }
  virtual VstInt32 getVstVersion() { return kVstVersion; }

  virtual bool canParameterBeAutomated(VstInt32) { return true; }
  virtual bool string2parameter(VstInt32, char*) { return false; }
  virtual bool getProgramNameIndexed(VstInt32, VstInt32, char*) { return false; }
  virtual bool setBypass(bool) { return false; }
  virtual bool setProcessPrecision(VstInt32) { return false; }
  virtual VstInt32 startProcess() { return 0; }
  virtual VstInt32 stopProcess() { return 0; }
  virtual VstIntPtr vendorSpecific(VstInt32, VstIntPtr, void*, float) { return 0; }

  void isSynth(bool state = true) { setFlag(effFlagsIsSynth, state); }
  void noTail(bool state = true) { setFlag(effFlagsNoSoundInStop, state); }

  // Host requests; each answers false when the host does not support it.
  bool sizeWindow(VstInt32 width, VstInt32 height);
  bool ioChanged();
  // The host's audioMasterGetCurrentProcessLevel answer (kVstProcessLevelOffline: a render).
  VstInt32 getCurrentProcessLevel();
  bool updateDisplay();
  bool beginEdit(VstInt32 index);
  bool endEdit(VstInt32 index);
};
