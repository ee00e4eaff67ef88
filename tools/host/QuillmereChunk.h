// Builds settings chunks in Quillmere's own layout (four levels, path,
// device index, the extension's latency and shaping controls); meaningless
// for other plug-ins.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "irLib/ParameterTable.h"

namespace quillmere {

struct QuillmereChunkFields {
  std::optional<std::string> impulseResponsePath;
  std::optional<std::int32_t> deviceIndex;
  std::optional<float> dry, wet, in, out;
  std::optional<bool> zeroLatency;
  // The shaping controls' parameter values (0..1), control kLevelCount + i at i.
  std::array<std::optional<float>, IRLib::kShapingCount> shaping;

  bool anyShaping() const {
    for (const auto& value : shaping)
      if (value) return true;
    return false;
  }
  bool any() const {
    return impulseResponsePath || deviceIndex || dry || wet || in || out || zeroLatency || anyShaping();
  }
};

// Starts from base when it is a whole Quillmere chunk (with or without its
// extension), else from the defaults (levels 1.0, no path, device 0, latency
// 8192), and overrides the given fields.
// False with a reason when the path does not fit the 1023-byte field.
bool buildQuillmereChunk(const std::vector<char>& base, const QuillmereChunkFields& fields,
                         std::vector<char>& chunk, std::string& error);

}  // namespace quillmere
