// The settings beyond the four levels, the path and the device: a versioned
// block that follows the 1044-byte record in the host's chunk. Its layout
// (little-endian) is described in docs/settings-chunk.md:
//   magic "QMXT", uint32 version, uint32 field bytes, the fields, uint32
//   CRC-32 of everything before it.
// A chunk with every extension setting at its default carries no extension,
// so such projects stay byte for byte what the record alone gives.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irLib/LatencyMode.h"
#include "irLib/ParameterTable.h"

using LatencyMode = IRLib::LatencyMode;

struct ExtensionSettings {
  LatencyMode latency = LatencyMode::engineBlocks;
  // The shaping controls' stored values (parameters kLevelCount on), as the
  // host set them. Written by the audio and user-interface threads at once
  // inside the effect: access only through loadParameterValue / storeParameterValue.
  float shaping[IRLib::kShapingCount] = {};

  ExtensionSettings() {
    for (std::int32_t i = 0; i < IRLib::kShapingCount; ++i)
      shaping[i] = IRLib::controlRow(IRLib::kLevelCount + i).defaultValue;
  }
  bool shapingIsDefault() const {
    for (std::int32_t i = 0; i < IRLib::kShapingCount; ++i)
      if (!(shaping[i] == IRLib::controlRow(IRLib::kLevelCount + i).defaultValue)) return false;
    return true;
  }
  bool isDefault() const { return latency == LatencyMode::engineBlocks && shapingIsDefault(); }
};

// Version 1: the latency alone; version 2: the latency and the shaping controls.
constexpr std::uint32_t kExtensionVersion = 2;
// Magic, version, field bytes, the fields, checksum.
constexpr std::size_t kExtensionV1Size = 20;
constexpr std::size_t kExtensionSize = kExtensionV1Size + 4 * IRLib::kShapingCount;
// The most field bytes any version may carry: a larger F, or a block larger
// than the largest extension, is refused before anything past the header
// is read.
constexpr std::uint32_t kMaxExtensionFieldBytes = 4096;
constexpr std::size_t kMaxExtensionSize = 12 + kMaxExtensionFieldBytes + 4;

// The bytes encodeExtension writes for `settings`: the oldest version that
// holds them, so a project whose shaping controls are at their defaults
// saves exactly what a build before them saved.
std::size_t extensionSize(const ExtensionSettings& settings);

// Writes the extension of `settings` into `bytes` (extensionSize(settings) bytes).
void encodeExtension(const ExtensionSettings& settings, std::uint8_t* bytes);

// Reads an extension of exactly `size` bytes. False, leaving `settings`
// alone, when the magic, the sizes or the checksum do not hold. A newer
// version is read for the fields this one knows; fields it lacks and values
// this version does not know keep their defaults.
bool decodeExtension(const std::uint8_t* bytes, std::size_t size, ExtensionSettings& settings);
