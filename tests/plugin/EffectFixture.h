// A Quillmere effect with a recording host and captured trace lines.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../diagnostics/TraceCapture.h"
#include "plugin/MyVSTAudioEffect.h"

struct AutomationEvent {
  VstInt32 index;
  float value;
};

class EffectFixture : public testing::Test {
 protected:
  EffectFixture() {
    current = this;
    effect = std::make_unique<MyVSTAudioEffect>(&EffectFixture::host);
    record = effect->getAeffect();
  }
  ~EffectFixture() override {
    effect.reset();
    current = nullptr;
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
    return opcode == audioMasterVersion ? kVstVersion : 0;
  }

  TraceCapture trace;  // first member: sees the constructor's lines
  std::vector<AutomationEvent> automation;
  std::unique_ptr<MyVSTAudioEffect> effect;
  AEffect* record = nullptr;

 private:
  static inline EffectFixture* current = nullptr;
};
