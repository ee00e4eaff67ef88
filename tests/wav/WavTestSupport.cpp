#include "WavTestSupport.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace wavtest {

std::string ScratchDirectory::write(const std::string& name, const Bytes& bytes) const {
  const std::string target = file(name);
  std::ofstream stream(target, std::ios::binary);
  stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return target;
}

Bytes readFileBytes(const std::string& path) {
  std::ifstream stream(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(stream), std::istreambuf_iterator<char>());
}

void appendLe16(Bytes& bytes, std::uint16_t value) {
  bytes.push_back(static_cast<std::uint8_t>(value));
  bytes.push_back(static_cast<std::uint8_t>(value >> 8));
}

void appendLe32(Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint16_t loadLe16(const Bytes& bytes, std::size_t offset) {
  return static_cast<std::uint16_t>(bytes.at(offset) | (bytes.at(offset + 1) << 8));
}

std::uint32_t loadLe32(const Bytes& bytes, std::size_t offset) {
  std::uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | bytes.at(offset + static_cast<std::size_t>(i));
  return value;
}

static void appendId(Bytes& bytes, const char* id) { bytes.insert(bytes.end(), id, id + 4); }

WavBytes& WavBytes::riffHeader(const char* riff, const char* wave) {
  appendId(content, riff);
  appendLe32(content, 0);
  appendId(content, wave);
  return *this;
}

WavBytes& WavBytes::chunk(const char* id, std::uint32_t declaredSize, const Bytes& body) {
  appendId(content, id);
  appendLe32(content, declaredSize);
  return raw(body);
}

WavBytes& WavBytes::paddedChunk(const char* id, const Bytes& body) {
  chunk(id, static_cast<std::uint32_t>(body.size()), body);
  if (body.size() % 2 != 0) content.push_back(0xEE);  // not zero, to show it is skipped
  return *this;
}

WavBytes& WavBytes::format(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits, const Bytes& extra,
                           std::int64_t declaredSize) {
  const std::uint32_t rate = 48000;
  const auto blockAlign = static_cast<std::uint16_t>(channels * (bits / 8));
  Bytes body;
  appendLe16(body, tag);
  appendLe16(body, channels);
  appendLe32(body, rate);
  appendLe32(body, rate * blockAlign);
  appendLe16(body, blockAlign);
  appendLe16(body, bits);
  body.insert(body.end(), extra.begin(), extra.end());
  const auto size = declaredSize >= 0 ? static_cast<std::uint32_t>(declaredSize) : static_cast<std::uint32_t>(body.size());
  return chunk("fmt ", size, body);
}

WavBytes& WavBytes::raw(const Bytes& tail) {
  content.insert(content.end(), tail.begin(), tail.end());
  return *this;
}

Bytes insertChunkBeforeData(const Bytes& file, const char* id, const Bytes& body) {
  std::size_t offset = 12;
  while (offset + 8 <= file.size() && std::memcmp(file.data() + offset, "data", 4) != 0) {
    const std::uint32_t size = loadLe32(file, offset + 4);
    offset += 8 + size + (size & 1);
  }
  if (offset + 8 > file.size()) throw std::runtime_error("no data chunk");
  Bytes inserted = WavBytes().paddedChunk(id, body).bytes();
  Bytes result(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  result.insert(result.end(), inserted.begin(), inserted.end());
  result.insert(result.end(), file.begin() + static_cast<std::ptrdiff_t>(offset), file.end());
  const auto riffSize = static_cast<std::uint32_t>(result.size() - 8);
  for (int i = 0; i < 4; ++i) result[4 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(riffSize >> (8 * i));
  return result;
}

}  // namespace wavtest
