// Asks a loaded plug-in for Quillmere's engine status (the vendor-specific
// query of plugin/EngineStatus.h); other plug-ins do not answer it.
#pragma once

#include "plugin/EngineStatus.h"
#include "tools/host/PluginHost.h"

namespace quillmere {

// False when the plug-in does not answer the query.
bool queryEngineStatus(PluginHost& host, EngineStatus& status);

}  // namespace quillmere
