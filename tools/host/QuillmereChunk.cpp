#include "tools/host/QuillmereChunk.h"

#include <cstring>
#include <iterator>
#include <tuple>

#include "irLib/ParameterTable.h"
#include "plugin/SettingsExtension.h"
#include "plugin/SettingsRecord.h"

namespace quillmere {

bool buildQuillmereChunk(const std::vector<char>& base, const QuillmereChunkFields& fields,
                         std::vector<char>& chunk, std::string& error) {
  SettingsRecord record{};
  ExtensionSettings extension;
  const bool baseHasExtension =
      base.size() > sizeof(record) &&
      decodeExtension(reinterpret_cast<const std::uint8_t*>(base.data()) + sizeof(record), base.size() - sizeof(record),
                      extension);
  if (base.size() == sizeof(record) || baseHasExtension) {
    std::memcpy(&record, base.data(), sizeof(record));
  } else {
    for (int index = 0; index < kLevelCount; ++index) record.parameterValues[index] = IRLib::controlRow(index).defaultValue;
  }
  // In the control table's order: the rows' tool options name these fields.
  const std::optional<float>* levels[] = {&fields.dry, &fields.wet, &fields.in, &fields.out};
  static_assert(std::size(levels) + std::tuple_size<decltype(fields.shaping)>::value == std::size(IRLib::kControls),
                "one chunk field per control");
  for (int index = 0; index < kLevelCount; ++index)
    if (*levels[index]) record.parameterValues[index] = **levels[index];
  for (int i = 0; i < IRLib::kShapingCount; ++i)
    if (fields.shaping[static_cast<std::size_t>(i)]) extension.shaping[i] = *fields.shaping[static_cast<std::size_t>(i)];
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
  if (fields.zeroLatency) extension.latency = *fields.zeroLatency ? LatencyMode::zero : LatencyMode::engineBlocks;
  // Defaults travel as the record alone, as the effect saves them.
  chunk.resize(sizeof(record) + (extension.isDefault() ? 0 : extensionSize(extension)));
  std::memcpy(chunk.data(), &record, sizeof(record));
  if (!extension.isDefault()) encodeExtension(extension, reinterpret_cast<std::uint8_t*>(chunk.data()) + sizeof(record));
  return true;
}

}  // namespace quillmere
