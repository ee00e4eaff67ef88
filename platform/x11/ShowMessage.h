// A message for the user: in a modal box when a display can be reached,
// otherwise on standard error. The effect's one use of the window layer, so
// it names nothing of the layer's Win32 vocabulary.
//
// Thread contract: call on the user-interface thread. The recorder hook may
// be set from a test's main thread before the code under test runs.
#pragma once

#include <functional>
#include <string>

namespace qmui {

void showMessage(const char* text);

// Test hook: while set, every message box hands its text and type to the
// recorder and returns at once, showing nothing. Pass nullptr to remove.
using MessageBoxRecorder = std::function<void(const std::string& text, unsigned type)>;
void setMessageBoxRecorder(MessageBoxRecorder recorder);

}  // namespace qmui
