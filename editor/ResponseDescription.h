// The response panel's texts from the engine's overview: the state line
// ("No impulse response loaded", "Loading ...", "Loaded: <file>",
// "Load failed: <file>: <reason>") and the details line (length in seconds,
// rate heard, the file's rate where it was converted, channel layout).
#pragma once

#include <cstdint>
#include <string>

#include "irLib/ResponseOverview.h"

namespace editor {

// "mono", "stereo", "true stereo"; "<n> channels" for anything else.
std::string channelLayoutName(std::size_t channels);

// The rate the engine plays a response at: the host's, unless either rate
// is unknown (0).
std::uint32_t heardRate(std::uint32_t fileRate, std::uint32_t hostRate);

// The host's rate as the engine takes it: rounded, 0 when unusable.
std::uint32_t hostRateFrom(float sampleRate);

// Null stands for no load yet.
std::string responseStateLine(const IRLib::ResponseOverview* overview);

// "2.50 s, 48000 Hz (converted from 44100 Hz), true stereo"; empty unless loaded.
std::string responseDetails(const IRLib::ResponseOverview* overview, std::uint32_t hostRate);

// What the file chooser shows of a file before it is loaded, from its
// header alone: "1.50 s, 44100 Hz, stereo", or "not loadable: <reason>".
std::string describeResponseFile(const std::string& path);

}  // namespace editor
