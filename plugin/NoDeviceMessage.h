#pragma once

// Shown once when no usable CUDA device is present; the editor shows it too.
extern const char noDeviceMessage[];
