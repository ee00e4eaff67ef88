// The handle a window is known by outside the user-interface thread; it
// names no Win32 vocabulary beyond itself, so code that only keeps and posts
// to a handle needs nothing more of the layer.
#pragma once

#include <cstdint>

namespace qmui {

using HWND = std::uint64_t;  // 0 is no window
constexpr HWND kNoWindow = 0;

}  // namespace qmui
