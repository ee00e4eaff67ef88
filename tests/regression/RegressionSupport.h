// What the regression tests share: an effect of the CPU flavour (its device
// usable) behind its AEffect record, a scratch folder and WAV files in it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "plugin/MyVSTAudioEffect.h"
#include "ScratchFolder.h"

namespace regression {

using ScratchFolder = testsupport::ScratchFolder;

// A stereo 16-bit file of decaying noise, `frames` long.
void writeStereoResponse(const std::string& path, std::size_t frames);

// A host that answers the version query and 0 to everything else.
VstIntPtr versionOnlyHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                          float opt);

class EffectSession : public testing::Test {
 protected:
  EffectSession();
  ~EffectSession() override;

  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                     float opt = 0.0f) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
  }
  std::vector<char> chunkWithPath(const std::string& path) const;
  VstIntPtr restore(std::vector<char> chunk) {
    return dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()), chunk.data());
  }
  std::string displayOf(VstInt32 index);

  ScratchFolder scratch;
  std::unique_ptr<MyVSTAudioEffect> effect;
  AEffect* record = nullptr;
};

}  // namespace regression

namespace regression {

// Runs work on its own thread; if it has not finished after `seconds`, the
// whole test program ends with a failure instead of hanging CI.
void runWithDeadline(const char* what, double seconds, const std::function<void()>& work);

}  // namespace regression
