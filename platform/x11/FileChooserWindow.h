// The layer's own file chooser, for desktops without zenity or kdialog: a
// modal dialog with a path field above the list of one folder's sub-folders
// and matching files. Typing or pasting (Ctrl+V, the middle button) edits
// the field, Tab completes it, Return (or Open, or a double click) opens the
// folder or takes the file it names; a click or Up, Down, Page Up, Page Down,
// Home and End select in the list, whose path then fills the field; Alt+Up
// goes to the parent folder; Ctrl+H or the check box shows hidden entries;
// Escape or the close button cancels. It opens in the folder the session
// used last. It lists the files of one filter at a time, the first one
// given; a click on the "Show:" line (or Ctrl+T) moves to the next filter.
// With a preview, the selected file's description shows beside it.
//
// Thread contract: user-interface thread only; runs a modal loop.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/x11/FileChooserModel.h"

namespace qmui {

struct ChooserFilter {
  std::string name;                   // "Wave Files (*.wav)"
  std::vector<std::string> patterns;  // "*.wav"; none: every file
};

// A line about the file at `path` (it may be any file the filter lists).
using FilePreview = std::function<std::string(const std::string& path)>;

// False when cancelled or when no display is reachable.
bool chooseFileWithOwnWindow(const std::vector<ChooserFilter>& filters, const FilePreview& preview,
                             std::string& path);

}  // namespace qmui
