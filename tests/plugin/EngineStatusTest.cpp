// The vendor-specific engine status query, as a host sends it through the
// dispatcher: the record's layout, the states and the refusal reasons.
#include <gtest/gtest.h>

#include <HostGpuControl.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "RecordingEditor.h"
#include "ScratchFolder.h"
#include "irLib/WavFile.h"
#include "plugin/EngineStatus.h"
#include "plugin/MyVSTAudioEffect.h"

namespace {

VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// An effect on the CPU runtime's default device, or on none.
class EngineStatusQuery : public testing::Test {
 protected:
  void makeEffect(bool withDevice) {
    if (!withDevice) hostgpu::setDevices({});
    effect = std::make_unique<MyVSTAudioEffect>(&silentHost, &RecordingEditor::create);
    record = effect->getAeffect();
  }
  ~EngineStatusQuery() override {
    effect.reset();
    hostgpu::reset();
  }

  VstIntPtr query(EngineStatus& status, VstIntPtr size = sizeof(EngineStatus), VstInt32 tag = kEngineStatusTag) {
    return record->dispatcher(record, effVendorSpecific, tag, size, &status, 0.0f);
  }
  EngineStatus status() {
    EngineStatus answer{};
    EXPECT_EQ(query(answer), 1);
    return answer;
  }
  void load(const std::string& path, std::int32_t device = 0) {
    std::vector<char> chunk(kSettingsSize, 0);
    const float levels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    std::memcpy(chunk.data(), levels, sizeof(levels));
    std::memcpy(chunk.data() + 16, path.data(), path.size());
    std::memcpy(chunk.data() + 1040, &device, sizeof(device));
    ASSERT_EQ(record->dispatcher(record, effSetChunk, 0, kSettingsSize, chunk.data(), 0.0f), kSettingsSize);
  }
  std::string stereoFile() {
    const std::string path = scratch.file("stereo.wav");
    IRLib::WavData data;
    data.channels = 2;
    data.samples.assign(2 * 300, 0.0f);
    data.samples[0] = data.samples[1] = 0.5f;
    IRLib::writeWav(data, std::fopen(path.c_str(), "wb"), 48000.0f);
    return path;
  }

  testsupport::ScratchFolder scratch;
  std::unique_ptr<MyVSTAudioEffect> effect;
  AEffect* record = nullptr;
};

TEST_F(EngineStatusQuery, AnswersOnlyItsTagWithARecordLargeEnough) {
  makeEffect(true);
  EngineStatus answer{};
  EXPECT_EQ(query(answer, sizeof(EngineStatus), fourCharCode('N', 'o', 'p', 'e')), 0);
  EXPECT_EQ(query(answer, sizeof(EngineStatus) - 1), 0);
  EXPECT_EQ(record->dispatcher(record, effVendorSpecific, kEngineStatusTag, sizeof(EngineStatus), nullptr, 0.0f), 0);
  EXPECT_EQ(status().state, kEngineEmpty);
  EXPECT_STREQ(status().reason, "");
}

TEST_F(EngineStatusQuery, FollowsEachLoadWithItsReason) {
  makeEffect(true);
  const std::string good = stereoFile();
  struct Step {
    std::string path;
    std::int32_t device;
    std::int32_t state;
    const char* reason;
  };
  const Step steps[] = {{scratch.file("none.wav"), 0, kEngineRefused, "file not found"},
                        {good, 0, kEngineLoaded, ""},
                        {scratch.path(), 0, kEngineRefused, "not a regular file"},
                        {good, 7, kEngineRefused, "no CUDA device 7"},
                        {good, 0, kEngineLoaded, ""}};
  for (const Step& step : steps) {
    load(step.path, step.device);
    const EngineStatus answer = status();
    EXPECT_EQ(answer.state, step.state) << step.path;
    EXPECT_STREQ(answer.reason, step.reason) << step.path;
    EXPECT_EQ(answer.deviceIndex, step.device);
  }
}

TEST_F(EngineStatusQuery, WithoutDeviceEveryLoadIsRefusedAsSuch) {
  makeEffect(false);
  EXPECT_EQ(status().state, kEngineNoDevice);
  load(stereoFile());
  EXPECT_EQ(status().state, kEngineRefused);
  EXPECT_STREQ(status().reason, "no usable CUDA device");
}

}  // namespace
