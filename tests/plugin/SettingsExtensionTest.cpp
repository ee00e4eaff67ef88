// The settings extension after the 1044-byte record: absent while every
// setting has its default, restored only when whole and valid, and the
// latency it carries reported to the host.
#include <cstring>
#include <string>
#include <vector>

#include "EffectFixture.h"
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
