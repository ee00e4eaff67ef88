// The effect with its engine on the host flavour of the GPU layer and its
// real editor: a recording host, recorded message boxes, response files in a
// scratch folder, rendering through processReplacing and the comparison
// with the double-precision reference.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "irLib/DeferredRelease.h"
#include "ReferenceConvolution.h"
#include "editor/VSTEditor.h"
#include "platform/x11/ShowMessage.h"
#include "plugin/MyVSTAudioEffect.h"

namespace enginetest {

struct AutomationEvent {
  VstInt32 index;
  float value;
};

inline std::vector<AutomationEvent>* automationLog = nullptr;
// What the host answers audioMasterGetCurrentProcessLevel.
inline std::atomic<VstInt32> hostProcessLevel{kVstProcessLevelRealtime};

inline VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  if (opcode == audioMasterAutomate && automationLog != nullptr) automationLog->push_back({index, opt});
  if (opcode == audioMasterGetCurrentProcessLevel) return hostProcessLevel.load();
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

class EffectEngineFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    automationLog = &automation;
    qmui::setMessageBoxRecorder([this](const std::string& text, unsigned) { messages.push_back(text); });
  }
  void TearDown() override {
    qmui::setMessageBoxRecorder(nullptr);
    automationLog = nullptr;
    hostProcessLevel = kVstProcessLevelRealtime;
    IRLib::DeferredRelease::shared().waitUntilIdle();
    hostgpu::reset();
  }

  static std::unique_ptr<MyVSTAudioEffect> makeEffect() {
    return std::make_unique<MyVSTAudioEffect>(&recordingHost, &VSTEditor::create);
  }

  std::string writeResponse(const std::string& name, std::size_t frames) {
    const std::string path = folder.file(name);
    enginetest::writeStereoWav(path, responseOf(frames));
    return path;
  }
  static StereoSignal responseOf(std::size_t frames) {
    return StereoSignal{enginetest::decayingNoise(frames, 31), enginetest::decayingNoise(frames, 32)};
  }

  // Runs `input` through processReplacing in blocks of `blockFrames`.
  static StereoSignal render(MyVSTAudioEffect& effect, const StereoSignal& input, std::size_t blockFrames) {
    StereoSignal output{std::vector<float>(input.frames(), -9.0f), std::vector<float>(input.frames(), -9.0f)};
    for (std::size_t done = 0; done < input.frames(); done += blockFrames) {
      const std::size_t frames = std::min(blockFrames, input.frames() - done);
      float* inputs[2] = {const_cast<float*>(input.left.data() + done), const_cast<float*>(input.right.data() + done)};
      float* outputs[2] = {output.left.data() + done, output.right.data() + done};
      effect.processReplacing(inputs, outputs, static_cast<VstInt32>(frames));
    }
    return output;
  }

  // What a state without a response plays at unity levels: the input
  // delayed by the latency the host was told.
  static StereoSignal dryPathOf(const StereoSignal& input, MyVSTAudioEffect& effect) {
    const std::size_t delay = static_cast<std::size_t>(effect.getAeffect()->initialDelay);
    const auto delayed = [delay](const std::vector<float>& channel) {
      std::vector<float> out(channel.size(), 0.0f);
      for (std::size_t t = delay; t < channel.size(); ++t) out[t] = channel[t - delay];
      return out;
    };
    return StereoSignal{delayed(input.left), delayed(input.right)};
  }

  static std::vector<char> chunkOf(MyVSTAudioEffect& effect) {
    void* data = nullptr;
    const VstInt32 size = effect.getChunk(&data, false);
    const char* bytes = static_cast<const char*>(data);
    return std::vector<char>(bytes, bytes + size);
  }

  static float floatAt(const std::vector<char>& chunk, std::size_t offset) {
    float value;
    std::memcpy(&value, chunk.data() + offset, sizeof value);
    return value;
  }

  static bool matchesReference(const StereoSignal& output, const StereoSignal& input, const StereoSignal& response,
                               const reference::Levels& levels, std::size_t latency = 8192) {
    const auto expected = reference::engineOutput(input.left, response.left, levels, latency);
    double peak = 0.0;
    double error = 0.0;
    for (std::size_t t = 0; t < expected.size(); ++t) {
      peak = std::max(peak, std::abs(expected[t]));
      error = std::max(error, std::abs(output.left[t] - expected[t]));
    }
    return error <= 2e-6 * peak;
  }

  enginetest::TempFolder folder;
  std::vector<std::string> messages;
  std::vector<AutomationEvent> automation;
};

}  // namespace enginetest
