// AfxMessageBox: the modal message box of the framework layer. With an X
// display it shows the text and an OK button in a window of the owning
// editor's connection and runs that connection's modal loop (other plug-in
// windows keep painting and ticking) until OK, Return, Escape or the
// window's close button; without a display the text goes to standard error.
// Either way the answer is IDOK.
//
// Thread contract: call on the user-interface thread (see ShowMessage.h for
// the recorder hook).
#pragma once

#include "platform/x11/ShowMessage.h"
#include "platform/x11/WinTypes.h"

namespace qmui {

int AfxMessageBox(const char* text, unsigned type = MB_OK);

}  // namespace qmui
