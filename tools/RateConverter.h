// Converts a whole sound file to another sample rate with libsoxr (the
// converter the plug-in uses for impulse responses), each channel apart.
#pragma once

#include <string>

#include "tools/AudioFile.h"

namespace quillmere {

// `data` at `rate`; false with a reason when libsoxr fails.
bool convertSampleRate(AudioData& data, int rate, std::string& error);

}  // namespace quillmere
