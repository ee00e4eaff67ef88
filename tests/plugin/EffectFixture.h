// A Quillmere effect on a machine without a usable CUDA device (the CPU
// runtime's device table emptied), with a recording host, a recording editor
// and captured trace lines.
#pragma once

#include <gtest/gtest.h>

#include <HostGpuControl.h>
#include "irLib/DeferredRelease.h"

#include <memory>
#include <string>
#include <vector>

#include "RecordingEditor.h"
#include "TraceCapture.h"
#include "plugin/MyVSTAudioEffect.h"

struct AutomationEvent {
  VstInt32 index;
  float value;
};

class EffectFixture : public testing::Test {
 protected:
  EffectFixture() {
    current = this;
    hostgpu::setDevices({});
    RecordingEditor::recordInto(&editorRequests);
    effect = std::make_unique<MyVSTAudioEffect>(&EffectFixture::host, &RecordingEditor::create);
    record = effect->getAeffect();
  }
  ~EffectFixture() override {
    effect.reset();
    RecordingEditor::recordInto(nullptr);
    IRLib::DeferredRelease::shared().waitUntilIdle();
    hostgpu::reset();
    current = nullptr;
  }

  // Lines written by the effect itself, in order.
  std::vector<std::string> effectMessages() const {
    std::vector<std::string> result;
    const std::vector<std::string> lines = trace.lines();
    const std::vector<std::string> messages = trace.messages();
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (lines[i].rfind("MyVSTAudioEffect::", 0) == 0) result.push_back(messages[i]);
    return result;
  }

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
  }

  // The chunk's bytes as the host would copy them.
  std::vector<char> chunkBytes() {
    void* data = nullptr;
    const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
    const char* bytes = static_cast<const char*>(data);
    return size > 0 && bytes ? std::vector<char>(bytes, bytes + size) : std::vector<char>();
  }

  static VstIntPtr host(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode == audioMasterAutomate && current) current->automation.push_back({index, opt});
    if (opcode == audioMasterIOChanged && current) ++current->ioChanges;
    return opcode == audioMasterVersion ? kVstVersion : 0;
  }

  testsupport::TraceCapture trace;  // first member: sees the constructor's lines
  std::vector<AutomationEvent> automation;
  int ioChanges = 0;
  EditorRequests editorRequests;
  std::unique_ptr<MyVSTAudioEffect> effect;
  AEffect* record = nullptr;

 private:
  static inline EffectFixture* current = nullptr;
};
