// The layer's own file chooser, for desktops without zenity or kdialog: a
// window listing the folders and the matching files of one folder. A click
// selects, a double click (or Return) opens a folder or takes the file,
// Backspace goes up, Escape or the close button cancels.
//
// Thread contract: user-interface thread only; runs a modal loop.
#pragma once

#include <string>
#include <vector>

namespace qmui {

// False when cancelled or when no display is reachable.
bool chooseFileWithOwnWindow(const std::string& filterName, const std::vector<std::string>& patterns,
                             std::string& path);

// The entries the chooser lists for a folder: "../" first unless at the
// root, then folders (with a trailing '/') and files matching one of the
// patterns (fnmatch, case-insensitive), each group sorted by name.
std::vector<std::string> listFolder(const std::string& folder, const std::vector<std::string>& patterns);

}  // namespace qmui
