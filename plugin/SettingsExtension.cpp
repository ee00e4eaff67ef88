#include "plugin/SettingsExtension.h"

#include <array>
#include <cstring>

namespace {

constexpr std::uint8_t kMagic[4] = {'Q', 'M', 'X', 'T'};
constexpr std::size_t kHeaderSize = 12;
constexpr std::size_t kChecksumSize = 4;
constexpr std::uint32_t kLatencyFieldBytes = 4;
constexpr std::uint32_t kShapingFieldBytes = 4 * IRLib::kShapingCount;
constexpr std::uint32_t kVersionWithShaping = 2;

std::array<std::uint32_t, 256> crcTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t value = n;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1U) ? 0xEDB88320U ^ (value >> 1) : value >> 1;
    table[n] = value;
  }
  return table;
}

// The CRC-32 of zlib and PNG.
std::uint32_t crc32(const std::uint8_t* bytes, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = crcTable();
  std::uint32_t crc = 0xFFFFFFFFU;
  for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ bytes[i]) & 0xFFU] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFU;
}

void putWord(std::uint8_t* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

std::uint32_t getWord(const std::uint8_t* bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
  return value;
}

LatencyMode latencyFrom(std::uint32_t stored) {
  return stored == static_cast<std::uint32_t>(LatencyMode::zero) ? LatencyMode::zero : LatencyMode::engineBlocks;
}


std::uint32_t floatBits(float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float bitsFloat(std::uint32_t bits) {
  float value = 0.0f;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

std::size_t extensionSize(const ExtensionSettings& settings) {
  return settings.shapingIsDefault() ? kExtensionV1Size : kExtensionSize;
}

void encodeExtension(const ExtensionSettings& settings, std::uint8_t* bytes) {
  const bool withShaping = !settings.shapingIsDefault();
  const std::uint32_t fieldBytes = kLatencyFieldBytes + (withShaping ? kShapingFieldBytes : 0);
  for (int i = 0; i < 4; ++i) bytes[i] = kMagic[i];
  putWord(bytes + 4, withShaping ? kVersionWithShaping : 1);
  putWord(bytes + 8, fieldBytes);
  putWord(bytes + kHeaderSize, static_cast<std::uint32_t>(settings.latency));
  if (withShaping) {
    // Bit for bit as stored, NaN payloads included: the host's project round-trips.
    for (std::int32_t i = 0; i < IRLib::kShapingCount; ++i)
      putWord(bytes + kHeaderSize + kLatencyFieldBytes + 4 * i, floatBits(settings.shaping[i]));
  }
  putWord(bytes + kHeaderSize + fieldBytes, crc32(bytes, kHeaderSize + fieldBytes));
}

bool decodeExtension(const std::uint8_t* bytes, std::size_t size, ExtensionSettings& settings) {
  if (!bytes || size < kHeaderSize + kChecksumSize || size > kMaxExtensionSize) return false;
  for (int i = 0; i < 4; ++i) {
    if (bytes[i] != kMagic[i]) return false;
  }
  const std::uint32_t version = getWord(bytes + 4);
  const std::uint32_t fieldBytes = getWord(bytes + 8);
  // The length holds before the checksum, at its end, is read.
  if (version == 0 || fieldBytes > kMaxExtensionFieldBytes || fieldBytes != size - kHeaderSize - kChecksumSize)
    return false;
  if (getWord(bytes + size - kChecksumSize) != crc32(bytes, size - kChecksumSize)) return false;
  ExtensionSettings decoded;
  if (fieldBytes >= kLatencyFieldBytes) decoded.latency = latencyFrom(getWord(bytes + kHeaderSize));
  if (version >= kVersionWithShaping && fieldBytes >= kLatencyFieldBytes + kShapingFieldBytes) {
    for (std::int32_t i = 0; i < IRLib::kShapingCount; ++i)
      decoded.shaping[i] = bitsFloat(getWord(bytes + kHeaderSize + kLatencyFieldBytes + 4 * i));
  }
  settings = decoded;
  return true;
}
