// The version every tool prints for --version: the project's, from CMake.
#pragma once

namespace quillmere {

constexpr char kToolVersion[] = QUILLMERE_TOOL_VERSION;

}  // namespace quillmere
