// AfxMessageBox: the modal message box of the framework layer. With an X
// display it shows the text and an OK button in a window of its own and runs
// its own loop (other plug-in windows keep painting and ticking) until OK,
// Return, Escape or the window's close button; without a display the text
// goes to standard error. Either way the answer is IDOK.
//
// Thread contract: call on the user-interface thread. The recorder hook may
// be set from a test's main thread before the code under test runs.
#pragma once

#include <functional>
#include <string>

#include "platform/x11/WinTypes.h"

int AfxMessageBox(const char* text, unsigned type = MB_OK);

namespace qmui {

// Test hook: while set, every message box hands its text and type to the
// recorder and returns IDOK at once, showing nothing. Pass nullptr to remove.
using MessageBoxRecorder = std::function<void(const std::string& text, unsigned type)>;
void setMessageBoxRecorder(MessageBoxRecorder recorder);

}  // namespace qmui
