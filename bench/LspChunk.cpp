#include "bench/LspChunk.h"

#include <cstdint>
#include <cstring>

namespace bench {
namespace {

// fxb bank header: magic, size, "FBCh", version, id, id version, programs,
// 128 reserved bytes; then the size of the opaque part.
constexpr std::size_t kBankHeader = 156;
// Inside the opaque part: "LSPU", the record list's size, 8 bytes (a
// version and "LSPU" again), then the records.
constexpr std::size_t kListPrefix = 16;

std::uint32_t readBigEndian(const char* at) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(at);
  return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

void appendBigEndian(std::vector<char>& to, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(char((value >> shift) & 0xff));
}

void writeBigEndian(std::vector<char>& to, std::size_t at, std::uint32_t value) {
  std::vector<char> bytes;
  appendBigEndian(bytes, value);
  std::memcpy(to.data() + at, bytes.data(), 4);
}

}  // namespace

bool LspChunk::parse(const std::vector<char>& bytes) {
  if (bytes.size() < kBankHeader + 4 + kListPrefix || std::memcmp(bytes.data(), "CcnK", 4) != 0 ||
      std::memcmp(bytes.data() + 8, "FBCh", 4) != 0)
    return false;
  const char* list = bytes.data() + kBankHeader + 4;
  const std::size_t opaqueSize = readBigEndian(bytes.data() + kBankHeader);
  if (std::memcmp(list, "LSPU", 4) != 0 || kBankHeader + 4 + opaqueSize > bytes.size()) return false;
  const std::size_t listSize = readBigEndian(list + 4);
  if (kListPrefix + listSize > opaqueSize) return false;
  bankHeader.assign(bytes.begin(), bytes.begin() + kBankHeader);
  listHeader.assign(list + 8, list + kListPrefix);
  records.clear();
  for (std::size_t at = kListPrefix; at + 4 <= kListPrefix + listSize;) {
    const std::size_t length = readBigEndian(list + at);
    const char* record = list + at + 4;
    const void* end = std::memchr(record, '\0', length);
    if (!end || at + 4 + length > kListPrefix + listSize) return false;
    const std::size_t nameLength = std::size_t(static_cast<const char*>(end) - record);
    records.push_back({std::string(record, nameLength),
                       std::vector<char>(record + nameLength + 1, record + length)});
    at += 4 + length;
  }
  return true;
}

bool LspChunk::setValue(const std::string& name, std::vector<char> value) {
  for (Record& record : records)
    if (record.name == name) {
      record.value = std::move(value);
      return true;
    }
  return false;
}

bool LspChunk::setNumber(const std::string& name, float value) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &value, 4);
  std::vector<char> bytes;
  appendBigEndian(bytes, bits);
  return setValue(name, bytes);
}

bool LspChunk::setText(const std::string& name, const std::string& value) {
  std::vector<char> bytes(value.begin(), value.end());
  bytes.push_back('\0');
  return setValue(name, bytes);
}

std::vector<char> LspChunk::bytes() const {
  std::vector<char> list;
  for (const Record& record : records) {
    appendBigEndian(list, std::uint32_t(record.name.size() + 1 + record.value.size()));
    list.insert(list.end(), record.name.begin(), record.name.end());
    list.push_back('\0');
    list.insert(list.end(), record.value.begin(), record.value.end());
  }
  std::vector<char> out = bankHeader;
  appendBigEndian(out, std::uint32_t(kListPrefix + list.size()));
  out.insert(out.end(), {'L', 'S', 'P', 'U'});
  appendBigEndian(out, std::uint32_t(list.size()));
  out.insert(out.end(), listHeader.begin(), listHeader.end());
  out.insert(out.end(), list.begin(), list.end());
  writeBigEndian(out, 4, std::uint32_t(out.size() - 8));
  return out;
}

}  // namespace bench
