// The settings chunk: 1044 bytes of levels, path and device, restored with
// two bracketing trace lines and four automation reports.
#include <cstring>
#include <string>

#include "EffectFixture.h"

namespace {

std::vector<char> chunkWith(float wet, const std::string& path, std::int32_t device) {
  std::vector<char> bytes(kSettingsSize, 0);
  const float levels[4] = {1.0f, wet, 1.0f, 0.5f};
  std::memcpy(bytes.data(), levels, sizeof(levels));
  std::memcpy(bytes.data() + 16, path.data(), path.size());
  std::memcpy(bytes.data() + 1040, &device, sizeof(device));
  return bytes;
}

float floatAt(const std::vector<char>& bytes, std::size_t offset) {
  float value;
  std::memcpy(&value, bytes.data() + offset, sizeof(value));
  return value;
}

}  // namespace

using SettingsChunk = EffectFixture;

TEST_F(SettingsChunk, FreshChunkHoldsTheDefaults) {
  void* data = nullptr;
  EXPECT_EQ(dispatch(effGetChunk, 0, 0, &data), 1044);
  const std::vector<char> bytes = chunkBytes();
  for (std::size_t offset = 0; offset < 16; offset += 4) EXPECT_EQ(floatAt(bytes, offset), 1.0f);
  for (std::size_t offset = 16; offset < 1044; ++offset) ASSERT_EQ(bytes[offset], 0) << offset;
  EXPECT_EQ(chunkBytes(), std::vector<char>(bytes)) << "bank and program chunks agree";
  void* program = nullptr;
  EXPECT_EQ(dispatch(effGetChunk, 1, 0, &program), 1044);
  EXPECT_EQ(program, data);
}

TEST_F(SettingsChunk, WholeChunkRestoresLevelsPathAndDevice) {
  std::vector<char> bytes = chunkWith(0.3f, "/irs/hall.wav", 1);
  EXPECT_EQ(dispatch(effSetChunk, 0, 1044, bytes.data()), 1044);
  EXPECT_EQ(effect->getParameter(1), 0.3f);
  EXPECT_EQ(effect->getParameter(3), 0.5f);
  EXPECT_EQ(effect->getImpulseResponsePath(), "/irs/hall.wav") << "kept although not loaded";
  EXPECT_EQ(effect->getDeviceIndex(), 1);
  EXPECT_EQ(chunkBytes(), bytes);
  ASSERT_EQ(automation.size(), 14u);
  for (VstInt32 index = 0; index < 4; ++index) {
    EXPECT_EQ(automation[index].index, index);
    EXPECT_EQ(automation[index].value, effect->getParameter(index));
  }
}

// Each accepted restore also refreshes the editor once, after the levels
// it posted.
TEST_F(SettingsChunk, AcceptedRestoresAreBracketedByTwoTraceLines) {
  int restores = 0;
  for (VstIntPtr size : {1044, 16, 0}) {
    std::vector<char> bytes = chunkWith(0.2f, "x.wav", 0);
    const std::size_t before = trace.lines().size();
    EXPECT_EQ(dispatch(effSetChunk, 0, size, bytes.data()), size);
    EXPECT_EQ(editorRequests.refreshes, ++restores);
    const std::vector<std::string> messages = trace.messages();
    ASSERT_GE(messages.size(), before + 2);
    EXPECT_EQ(messages[before], "Restoring plugin settings");
    EXPECT_EQ(messages.back(), "Restore completed");
    EXPECT_EQ(trace.scopeOf("Restore completed"), "MyVSTAudioEffect::setChunk");
  }
}

TEST_F(SettingsChunk, OversizedOrNegativeBlocksAreRefusedSilently) {
  std::vector<char> bytes(2000, 1);
  const std::vector<char> before = chunkBytes();
  const std::size_t lines = trace.lines().size();
  for (VstIntPtr size : {VstIntPtr{1045}, VstIntPtr{2000}, VstIntPtr{-1}, VstIntPtr{-1044},
                         (VstIntPtr{1} << 32) + 16}) {
    EXPECT_EQ(dispatch(effSetChunk, 0, size, bytes.data()), 0) << size;
  }
  EXPECT_EQ(chunkBytes(), before);
  EXPECT_EQ(trace.lines().size(), lines);
  EXPECT_TRUE(automation.empty());
  EXPECT_EQ(editorRequests.refreshes, 0) << "a refused block refreshes nothing";
}

TEST_F(SettingsChunk, ShortBlockOverwritesOnlyTheLeadingFields) {
  std::vector<char> whole = chunkWith(0.7f, "/a/b.wav", 2);
  dispatch(effSetChunk, 0, 1044, whole.data());
  automation.clear();
  const float levels[4] = {0.1f, 0.2f, 0.3f, 0.4f};
  EXPECT_EQ(dispatch(effSetChunk, 0, 16, const_cast<float*>(levels)), 16);
  for (VstInt32 index = 0; index < 4; ++index)
    EXPECT_EQ(effect->getParameter(index), levels[index]);
  EXPECT_EQ(effect->getImpulseResponsePath(), "/a/b.wav");
  EXPECT_EQ(effect->getDeviceIndex(), 2);

  automation.clear();
  char nothing = 0;
  EXPECT_EQ(dispatch(effSetChunk, 0, 0, &nothing), 0);
  EXPECT_EQ(effect->getParameter(2), 0.3f);
  EXPECT_EQ(automation.size(), 14u) << "a 0-byte restore still re-sends every control";
}

TEST_F(SettingsChunk, PathFieldIsReadWithinItsBytes) {
  std::vector<char> bytes(kSettingsSize, 'p');
  std::memset(bytes.data(), 0, 16);
  EXPECT_EQ(dispatch(effSetChunk, 0, 1044, bytes.data()), 1044);
  EXPECT_EQ(effect->getImpulseResponsePath(), std::string(1024, 'p'));
  EXPECT_EQ(chunkBytes(), bytes);
}

TEST_F(SettingsChunk, HostHandingBackOurOwnRecordRestoresIt) {
  std::vector<char> bytes = chunkWith(0.6f, "/own.wav", 0);
  dispatch(effSetChunk, 0, 1044, bytes.data());
  void* own = nullptr;
  dispatch(effGetChunk, 0, 0, &own);
  EXPECT_EQ(dispatch(effSetChunk, 0, 1044, own), 1044);
  EXPECT_EQ(chunkBytes(), bytes);
}
