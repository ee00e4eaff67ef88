// Asks a loaded plug-in for Quillmere's engine status (the vendor-specific
// query of plugin/EngineStatus.h); other plug-ins do not answer it.
#pragma once

#include "plugin/EngineStatus.h"
#include "tools/host/PluginHost.h"

namespace quillmere {

// False when the plug-in does not answer the query.
bool queryEngineStatus(PluginHost& host, EngineStatus& status);

// Quillmere (either flavour) is the plug-in that answers the query.
bool isQuillmere(PluginHost& host);

// The index of the Out level among Quillmere's four parameters.
constexpr VstInt32 kOutLevelIndex = 3;

}  // namespace quillmere
