// The settings extension after the 1044-byte record: absent while every
// setting has its default, restored only when whole and valid, and the
// latency it carries reported to the host.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "EffectFixture.h"
#include "PageEndBlock.h"
#include "plugin/SettingsExtension.h"

namespace {

std::uint32_t wordAt(const std::vector<char>& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<std::uint8_t>(bytes[offset + i])} << (8 * i);
  return value;
}

void putWord(std::vector<char>& bytes, std::size_t offset, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[offset + i] = static_cast<char>(value >> (8 * i));
}

// CRC-32 as zlib computes it, written out bit by bit.
std::uint32_t referenceCrc(const std::vector<char>& bytes, std::size_t begin, std::size_t end) {
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::size_t i = begin; i < end; ++i) {
    crc ^= static_cast<std::uint8_t>(bytes[i]);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
  }
  return ~crc;
}

}  // namespace

using SettingsExtension = EffectFixture;

TEST_F(SettingsExtension, DefaultsKeepTheChunkAtTheRecordAlone) {
  EXPECT_EQ(chunkBytes().size(), 1044u);
  effect->setLatencyMode(LatencyMode::zero);
  effect->setLatencyMode(LatencyMode::engineBlocks);
  EXPECT_EQ(chunkBytes().size(), 1044u);
}

TEST_F(SettingsExtension, ZeroLatencyTravelsInADocumentedExtension) {
  effect->setLatencyMode(LatencyMode::zero);
  const std::vector<char> bytes = chunkBytes();
  ASSERT_EQ(bytes.size(), 1044u + kExtensionV1Size) << "the bytes of the build before the shaping controls";
  EXPECT_EQ(std::string(bytes.data() + 1044, 4), "QMXT");
  EXPECT_EQ(wordAt(bytes, 1048), 1u) << "version";
  EXPECT_EQ(wordAt(bytes, 1052), 4u) << "field bytes";
  EXPECT_EQ(wordAt(bytes, 1056), 1u) << "latency: zero";
  EXPECT_EQ(wordAt(bytes, 1060), referenceCrc(bytes, 1044, 1060));
}

TEST_F(SettingsExtension, LatencyIsReportedToTheHostOnEachChange) {
  EXPECT_EQ(record->initialDelay, 8192);
  effect->setLatencyMode(LatencyMode::zero);
  EXPECT_EQ(record->initialDelay, 0);
  EXPECT_EQ(ioChanges, 1);
  effect->setLatencyMode(LatencyMode::zero);
  EXPECT_EQ(ioChanges, 1) << "no change, no report";
  effect->setLatencyMode(LatencyMode::engineBlocks);
  EXPECT_EQ(record->initialDelay, 8192);
  EXPECT_EQ(ioChanges, 2);
}

TEST_F(SettingsExtension, RestoresBothPartsAndARecordAloneRestoresTheDefaults) {
  effect->setLatencyMode(LatencyMode::zero);
  const std::vector<char> saved = chunkBytes();
  effect->setLatencyMode(LatencyMode::engineBlocks);
  std::vector<char> bytes = saved;
  EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()),
            static_cast<VstIntPtr>(bytes.size()));
  EXPECT_EQ(effect->getLatencyMode(), LatencyMode::zero);
  EXPECT_EQ(record->initialDelay, 0);
  EXPECT_EQ(chunkBytes(), saved);

  bytes.resize(1044);
  EXPECT_EQ(dispatch(effSetChunk, 0, 1044, bytes.data()), 1044);
  EXPECT_EQ(effect->getLatencyMode(), LatencyMode::engineBlocks);
  EXPECT_EQ(record->initialDelay, 8192);
}

TEST_F(SettingsExtension, BrokenExtensionsAreRefusedAndChangeNothing) {
  effect->setLatencyMode(LatencyMode::zero);
  const std::vector<char> saved = chunkBytes();
  effect->setLatencyMode(LatencyMode::engineBlocks);
  const struct {
    const char* name;
    void (*spoil)(std::vector<char>&);
  } cases[] = {
      {"truncated", [](std::vector<char>& b) { b.resize(b.size() - 1); }},
      {"header only", [](std::vector<char>& b) { b.resize(1044 + 8); }},
      {"one byte more", [](std::vector<char>& b) { b.push_back(0); }},
      {"field flipped", [](std::vector<char>& b) { b[1056] ^= 0x02; }},
      {"checksum flipped", [](std::vector<char>& b) { b[1063] ^= 0x80; }},
      {"wrong magic", [](std::vector<char>& b) { b[1044] = 'X'; }},
      {"version zero", [](std::vector<char>& b) { b[1048] = 0; }},
      {"length too long", [](std::vector<char>& b) { b[1052] = 8; }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    std::vector<char> bytes = saved;
    testCase.spoil(bytes);
    EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()), 0);
    EXPECT_EQ(effect->getLatencyMode(), LatencyMode::engineBlocks);
    EXPECT_EQ(chunkBytes().size(), 1044u);
  }
}

TEST_F(SettingsExtension, NewerVersionsAreReadForTheFieldsThisOneKnows) {
  std::vector<char> bytes(1044, 0);
  const char extension[] = {'Q', 'M', 'X', 'T'};
  bytes.insert(bytes.end(), extension, extension + 4);
  bytes.resize(1044 + 12 + 12 + 4, 0);
  putWord(bytes, 1048, 7);   // version
  putWord(bytes, 1052, 12);  // three fields: latency and two this version does not know
  putWord(bytes, 1056, 1);
  putWord(bytes, 1060, 0xDEADBEEF);
  putWord(bytes, 1064, 42);
  putWord(bytes, 1068, referenceCrc(bytes, 1044, 1068));
  EXPECT_EQ(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()),
            static_cast<VstIntPtr>(bytes.size()));
  EXPECT_EQ(effect->getLatencyMode(), LatencyMode::zero);
  EXPECT_EQ(chunkBytes().size(), 1044u + kExtensionV1Size) << "saved again in the oldest version holding the settings";
}

// ---- the shaping controls (extension version 2) ------------------------------

namespace {

// A value of each shaping control away from its default, and one that is
// no number at all (hosts send them; the project must still round-trip).
float shapedValue(VstInt32 index) { return index == 9 ? std::nanf("7") : 0.0625f * static_cast<float>(index - 3); }

std::uint32_t bitsOf(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

TEST_F(SettingsExtension, EveryShapingControlRoundTripsInVersion2) {
  for (VstInt32 index = 4; index < 14; ++index) record->setParameter(record, index, shapedValue(index));
  const std::vector<char> saved = chunkBytes();
  ASSERT_EQ(saved.size(), 1044u + 12 + 44 + 4);
  EXPECT_EQ(std::string(saved.data() + 1044, 4), "QMXT");
  EXPECT_EQ(wordAt(saved, 1048), 2u) << "version";
  EXPECT_EQ(wordAt(saved, 1052), 44u) << "latency and ten float32 values";
  EXPECT_EQ(wordAt(saved, 1056), 0u) << "latency 8192";
  for (VstInt32 index = 4; index < 14; ++index)
    EXPECT_EQ(wordAt(saved, 1060 + 4 * (index - 4)), bitsOf(shapedValue(index))) << index;
  EXPECT_EQ(wordAt(saved, 1100), referenceCrc(saved, 1044, 1100));

  effect = std::make_unique<MyVSTAudioEffect>(&EffectFixture::host, &RecordingEditor::create);
  record = effect->getAeffect();
  std::vector<char> bytes = saved;
  ASSERT_EQ(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data()),
            static_cast<VstIntPtr>(bytes.size()));
  for (VstInt32 index = 4; index < 14; ++index)
    EXPECT_EQ(bitsOf(record->getParameter(record, index)), bitsOf(shapedValue(index))) << index;
  EXPECT_EQ(chunkBytes(), saved);
}

TEST_F(SettingsExtension, OlderChunksRestoreTheShapingControlsAtTheirDefaults) {
  for (VstInt32 index = 4; index < 14; ++index) record->setParameter(record, index, shapedValue(index));
  // The record alone and a version-1 extension, as the build before the
  // shaping controls saves them.
  std::vector<char> recordAlone(1044, 0);
  std::vector<char> version1 = recordAlone;
  const char magic[] = {'Q', 'M', 'X', 'T'};
  version1.insert(version1.end(), magic, magic + 4);
  version1.resize(1044 + 20, 0);
  putWord(version1, 1048, 1);
  putWord(version1, 1052, 4);
  putWord(version1, 1056, 1);
  putWord(version1, 1060, referenceCrc(version1, 1044, 1060));
  for (std::vector<char>* chunk : {&recordAlone, &version1}) {
    SCOPED_TRACE(chunk->size());
    for (VstInt32 index = 4; index < 14; ++index) record->setParameter(record, index, shapedValue(index));
    ASSERT_EQ(dispatch(effSetChunk, 0, static_cast<VstIntPtr>(chunk->size()), chunk->data()),
              static_cast<VstIntPtr>(chunk->size()));
    for (VstInt32 index = 4; index < 14; ++index)
      EXPECT_EQ(record->getParameter(record, index), IRLib::controlRow(index).defaultValue) << index;
    EXPECT_EQ(chunkBytes(), *chunk) << "saved again byte for byte";
  }
}

TEST_F(SettingsExtension, ControlsSetBackToTheirDefaultsSaveTheRecordAlone) {
  const std::vector<char> untouched = chunkBytes();
  ASSERT_EQ(untouched.size(), 1044u);
  for (VstInt32 index = 4; index < 14; ++index) {
    record->setParameter(record, index, shapedValue(index));
    EXPECT_GT(chunkBytes().size(), 1044u) << index;
    record->setParameter(record, index, IRLib::controlRow(index).defaultValue);
    EXPECT_EQ(chunkBytes(), untouched) << index;
  }
}

namespace {

// The record and an extension of version 2 with `fieldBytes` of fields
// (the latency first: zero), its checksum right.
std::vector<char> chunkWithFields(std::uint32_t fieldBytes) {
  std::vector<char> bytes(1044, 0);
  bytes.insert(bytes.end(), {'Q', 'M', 'X', 'T'});
  bytes.resize(1044 + 12 + fieldBytes + 4, 0);
  putWord(bytes, 1048, 2);
  putWord(bytes, 1052, fieldBytes);
  putWord(bytes, 1056, 1);
  putWord(bytes, bytes.size() - 4, referenceCrc(bytes, 1044, bytes.size() - 4));
  return bytes;
}

}  // namespace

// The host's block is byteSize bytes, and ends where a page that may not be
// read begins. A crafted header whose F points 4 GB away, handed over with
// a size of -1, once sent the checksum read there; every size that no chunk
// has is now refused before a byte is read, and the largest extension reads
// up to its last byte and no further.
TEST_F(SettingsExtension, SizesNoChunkHasAreRefusedBeforeAnyRead) {
  std::vector<char> crafted(1044 + 16, 0);
  std::memcpy(crafted.data() + 1044, "QMXT", 4);
  putWord(crafted, 1048, 1);
  putWord(crafted, 1052, 0xFFFFFBDBU);
  const testsupport::PageEndBlock block(crafted.data(), crafted.size());
  const std::vector<char> before = chunkBytes();
  for (VstIntPtr claimed : {VstIntPtr{-1}, VstIntPtr{-1044}, VstIntPtr{INT32_MIN}, VstIntPtr{1044 + 16 + 4096 + 1},
                            VstIntPtr{INT32_MAX}, VstIntPtr{1060}}) {
    EXPECT_EQ(dispatch(effSetChunk, 0, claimed, block.data()), 0) << claimed;
  }
  EXPECT_EQ(chunkBytes(), before);
  EXPECT_TRUE(automation.empty());

  for (std::uint32_t fieldBytes : {4096U, 4097U}) {
    const std::vector<char> largest = chunkWithFields(fieldBytes);
    const testsupport::PageEndBlock exact(largest.data(), largest.size());
    const auto size = static_cast<VstIntPtr>(largest.size());
    EXPECT_EQ(dispatch(effSetChunk, 0, size, exact.data()), fieldBytes <= 4096 ? size : 0) << fieldBytes;
    EXPECT_EQ(effect->getLatencyMode(), fieldBytes <= 4096 ? LatencyMode::zero : LatencyMode::engineBlocks);
    effect->setLatencyMode(LatencyMode::engineBlocks);
  }
}
