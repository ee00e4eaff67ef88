// The impulse-response files the engine takes: any file the WAV reader or
// libsndfile reads, with 1, 2 or 4 channels of finite samples.
//
// No shared state: each call works on its own file and WavData.
#pragma once

#include <string>

#include "irLib/WavFile.h"

namespace IRLib {

// The WAV reader first, with its exact rules; files it does not recognise go
// to libsndfile. The channel count is checked from the header, then `check`
// (the engine's limits) sees it, both before the samples are read. True when
// read, also when it holds no whole frame (the caller writes its
// diagnostic copy before it refuses it); otherwise `reason` is the one-line
// cause ("3 channels", "file not found", "12-bit samples", ...; "cancelled"
// once `cancel`, optional, is cancelled between two pieces of the samples).
// A cancelled read's samples go to `retired` when given.
bool readImpulseResponseFile(const char* path, const SoundHeaderCheck& check, WavData& out, std::string& reason,
                             const CancellationToken* cancel = nullptr, RetiredMemory* retired = nullptr);

// 1 (the same response for both sides), 2 (left, right) or 4 (true stereo:
// left to left, left to right, right to left, right to right).
bool isAcceptedChannelCount(std::uint32_t channels);

}  // namespace IRLib
