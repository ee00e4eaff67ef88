// The plug-in's identity and its port layout, shared by the instance and the
// Turtle generator. The fixed ports come first, so that controls added to the
// table of controls append ports without moving any other.
#pragma once

#include <cstdint>

#include "irLib/ParameterTable.h"

namespace qmlv2 {

constexpr const char kPluginUri[] = "https://quillmere.example/plugins/quillmere";
// The impulse response as a parameter hosts set with patch:Set (atom:Path).
constexpr const char kImpulseResponseUri[] = "https://quillmere.example/plugins/quillmere#impulseResponse";
// The state's copy of the settings chunk, its path field cleared: the path
// travels as kImpulseResponseUri, mapped by the host.
constexpr const char kSettingsUri[] = "https://quillmere.example/plugins/quillmere#settings";
// The editor (an X11 UI in the same binary; it needs instance access).
constexpr const char kEditorUri[] = "https://quillmere.example/plugins/quillmere#editor";
constexpr const char kBinaryName[] = "quillmere.so";
constexpr const char kPluginTurtleName[] = "quillmere.ttl";

enum PortIndex : std::uint32_t {
  kInputLeftPort = 0,
  kInputRightPort = 1,
  kOutputLeftPort = 2,
  kOutputRightPort = 3,
  kLatencyPort = 4,
  kControlPort = 5,  // atom input: patch:Set and patch:Get
  kNotifyPort = 6,   // atom output: patch:Set reports
  kFirstParameterPort = 7,
};

constexpr std::uint32_t kParameterPortCount = static_cast<std::uint32_t>(IRLib::kParameterCount);
constexpr std::uint32_t kPortCount = kFirstParameterPort + kParameterPortCount;

}  // namespace qmlv2
