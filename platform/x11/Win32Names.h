// The layer's Win32 vocabulary (BOOL, RGB, WM_COMMAND, CWnd, ...) under its
// plain names, for dialog code written as it would be on the original
// platform. Only the editor includes this; the effect and the tools reach the
// layer through headers that name none of it.
#pragma once

namespace qmui {}

using namespace qmui;
