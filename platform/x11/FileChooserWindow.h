// The layer's own file chooser, for desktops without zenity or kdialog: a
// modal dialog with a path field above the list of one folder's sub-folders
// and matching files. Typing or pasting (Ctrl+V, the middle button) edits
// the field, Tab completes it, Return (or Open, or a double click) opens the
// folder or takes the file it names; a click or Up, Down, Page Up, Page Down,
// Home and End select in the list, whose path then fills the field; Alt+Up
// goes to the parent folder; Ctrl+H or the check box shows hidden entries;
// Escape or the close button cancels. It opens in the folder the session
// used last.
//
// Thread contract: user-interface thread only; runs a modal loop.
#pragma once

#include <string>
#include <vector>

#include "platform/x11/FileChooserModel.h"

namespace qmui {

// False when cancelled or when no display is reachable.
bool chooseFileWithOwnWindow(const std::string& filterName, const std::vector<std::string>& patterns,
                             std::string& path);

}  // namespace qmui
