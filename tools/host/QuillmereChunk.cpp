#include "tools/host/QuillmereChunk.h"

#include <cstring>

#include "plugin/SettingsRecord.h"

namespace quillmere {

bool buildQuillmereChunk(const std::vector<char>& base, const QuillmereChunkFields& fields,
                         std::vector<char>& chunk, std::string& error) {
  SettingsRecord record{};
  if (base.size() == sizeof(record)) {
    std::memcpy(&record, base.data(), sizeof(record));
  } else {
    for (float& level : record.parameterValues) level = 1.0f;
  }
  const std::optional<float>* levels[kParameterCount] = {&fields.dry, &fields.wet, &fields.in,
                                                         &fields.out};
  for (int index = 0; index < kParameterCount; ++index)
    if (*levels[index]) record.parameterValues[index] = **levels[index];
  if (fields.impulseResponsePath) {
    const std::string& path = *fields.impulseResponsePath;
    if (path.size() >= sizeof(record.impulseResponsePath)) {
      error = "impulse-response path longer than " +
              std::to_string(sizeof(record.impulseResponsePath) - 1) + " bytes";
      return false;
    }
    std::memset(record.impulseResponsePath, 0, sizeof(record.impulseResponsePath));
    std::memcpy(record.impulseResponsePath, path.data(), path.size());
  }
  if (fields.deviceIndex) record.deviceIndex = *fields.deviceIndex;
  chunk.resize(sizeof(record));
  std::memcpy(chunk.data(), &record, sizeof(record));
  return true;
}

}  // namespace quillmere
