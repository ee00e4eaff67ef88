// Helpers of the WAV tests: a scratch directory and a builder for hand-made
// RIFF bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ScratchFolder.h"

namespace wavtest {

using Bytes = std::vector<std::uint8_t>;

// A scratch folder that also takes files of hand-made bytes.
class ScratchDirectory : public testsupport::ScratchFolder {
 public:
  // Writes the file and answers its path.
  std::string write(const std::string& name, const Bytes& bytes) const;
};

Bytes readFileBytes(const std::string& path);

void appendLe16(Bytes& bytes, std::uint16_t value);
void appendLe32(Bytes& bytes, std::uint32_t value);
std::uint16_t loadLe16(const Bytes& bytes, std::size_t offset);
std::uint32_t loadLe32(const Bytes& bytes, std::size_t offset);

// Builds a file chunk by chunk. Sizes are written as declared, so a builder
// can lie about them; the RIFF size field is not examined by the reader.
class WavBytes {
 public:
  WavBytes& riffHeader(const char* riff = "RIFF", const char* wave = "WAVE");
  // Header with `declaredSize`, then `body` as given (no pad added).
  WavBytes& chunk(const char* id, std::uint32_t declaredSize, const Bytes& body);
  // Header, body and the pad byte an odd body needs.
  WavBytes& paddedChunk(const char* id, const Bytes& body);
  // A "fmt " chunk: the 16 standard bytes, then `extra` bytes, declared size
  // 16 + extra.size() unless `declaredSize` is given.
  WavBytes& format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, const Bytes& extra = {},
                   std::int64_t declaredSize = -1);
  WavBytes& raw(const Bytes& tail);
  const Bytes& bytes() const { return content; }

 private:
  Bytes content;
};

// Inserts a chunk (with its pad byte) in front of the file's "data" chunk
// and fixes the RIFF size.
Bytes insertChunkBeforeData(const Bytes& file, const char* id, const Bytes& body);

}  // namespace wavtest
