// Base class of a VST 2.4 effect: owns the AEffect record handed to the host,
// routes the version 1 opcodes of the dispatcher to virtual operations and
// keeps the host-side settings (sample rate, block size, current program).
//
// Thread contract: the host calls the dispatcher from its user-interface
// thread, processReplacing from its audio thread and setParameter/getParameter
// from either. The base class itself keeps no lock; the static callbacks catch
// every exception, trace it and answer the neutral value, so nothing unwinds
// into the host.
#pragma once

#include "platform/vst/AEffect.h"
#include "platform/vst/VstConstants.h"

class AEffEditor;

class AudioEffect {
 public:
  AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
  virtual ~AudioEffect();

  AudioEffect(const AudioEffect&) = delete;
  AudioEffect& operator=(const AudioEffect&) = delete;

  // Version 1 opcodes; the X class extends it for version 2.
  virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt);

  virtual void open() {}
  virtual void close() {}
  virtual void suspend() {}
  virtual void resume() {}

  virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames);
  virtual void processDoubleReplacing(double** inputs, double** outputs, VstInt32 sampleFrames);

  virtual void setParameter(VstInt32 index, float value);
  virtual float getParameter(VstInt32 index);
  // Sets the value, then tells the host (audioMasterAutomate).
  virtual void setParameterAutomated(VstInt32 index, float value);

  virtual void setProgram(VstInt32 program) { curProgram = program; }
  virtual VstInt32 getProgram() { return curProgram; }
  virtual void setProgramName(char* name);
  virtual void getProgramName(char* name);

  virtual void getParameterLabel(VstInt32 index, char* label);
  virtual void getParameterDisplay(VstInt32 index, char* text);
  virtual void getParameterName(VstInt32 index, char* text);

  // getChunk stores the data address through data and answers its size.
  virtual VstInt32 getChunk(void** data, bool isPreset = false);
  virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false);

  virtual void setSampleRate(float newSampleRate) { sampleRate = newSampleRate; }
  virtual void setBlockSize(VstInt32 newBlockSize) { blockSize = newBlockSize; }
  float getSampleRate() const { return sampleRate; }
  VstInt32 getBlockSize() const { return blockSize; }

  void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
  void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
  void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
  void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
  void canProcessReplacing(bool state = true) { setFlag(effFlagsCanReplacing, state); }
  void canDoubleReplacing(bool state = true) { setFlag(effFlagsCanDoubleReplacing, state); }
  void programsAreChunks(bool state = true) { setFlag(effFlagsProgramChunks, state); }
  // Takes ownership: the editor is deleted with the effect.
  void setEditor(AEffEditor* newEditor);

  AEffect* getAeffect() { return &cEffect; }
  AEffEditor* getEditor() const { return editor; }
  audioMasterCallback getAudioMaster() const { return audioMaster; }

  // Host queries; 0 when there is no host callback.
  VstInt32 getMasterVersion();
  void masterIdle();

  // The effect behind a record the host hands back; null when it is not ours.
  static AudioEffect* fromAeffect(AEffect* effect);

 protected:
  VstIntPtr callHost(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f);
  void setFlag(VstInt32 flag, bool state);

  float sampleRate;
  AEffEditor* editor;
  audioMasterCallback audioMaster;
  VstInt32 numPrograms;
  VstInt32 numParams;
  VstInt32 curProgram;
  VstInt32 blockSize;
  AEffect cEffect;
};
