// The responses beside the loaded one: the files of its folder that the
// impulse-response filter takes, in name order, for the editor's Previous
// and Next buttons.
#pragma once

#include <string>
#include <vector>

namespace editor {

// The path's last component.
std::string fileNameOf(const std::string& path);

// The patterns of the impulse-response types the engine reads.
const std::vector<std::string>& responsePatterns();

// The file `step` places from `path` (-1 previous, +1 next) among the
// responses of its folder; empty at either end, or when the folder cannot be
// read. A path no longer in its folder steps from where its name would sort.
std::string neighbourResponse(const std::string& path, int step);

}  // namespace editor
