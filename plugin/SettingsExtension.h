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

using LatencyMode = IRLib::LatencyMode;

struct ExtensionSettings {
  LatencyMode latency = LatencyMode::engineBlocks;

  bool isDefault() const { return latency == LatencyMode::engineBlocks; }
};

constexpr std::uint32_t kExtensionVersion = 1;
// Magic, version, field bytes, one 32-bit field, checksum.
constexpr std::size_t kExtensionSize = 20;
// The most field bytes any version may carry: a larger F, or a block larger
// than the largest extension, is refused before anything past the header
// is read.
constexpr std::uint32_t kMaxExtensionFieldBytes = 4096;
constexpr std::size_t kMaxExtensionSize = 12 + kMaxExtensionFieldBytes + 4;

// Writes the extension of `settings` into `bytes` (kExtensionSize bytes).
void encodeExtension(const ExtensionSettings& settings, std::uint8_t* bytes);

// Reads an extension of exactly `size` bytes. False, leaving `settings`
// alone, when the magic, the sizes or the checksum do not hold. A newer
// version is read for the fields this one knows; fields it lacks and values
// this version does not know keep their defaults.
bool decodeExtension(const std::uint8_t* bytes, std::size_t size, ExtensionSettings& settings);
