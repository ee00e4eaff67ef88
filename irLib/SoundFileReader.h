// Reading the sound files the WAV reader does not take (FLAC, AIFF, W64,
// RF64, compressed WAV encodings, ...) through libsndfile, into the same
// interleaved floats and by the same integer rules as the WAV reader.
//
// No shared state: each call works on its own file and WavData.
#pragma once

#include <string>

#include "irLib/WavFile.h"

namespace IRLib {

// True when read; otherwise `reason` says why and `out` is unchanged. Only
// regular files are opened; `check` sees the header before samples are read
// and again whenever the file turns out to hold more frames than it declared.
// Frames are read in pieces: a `cancel` (optional) cancelled between two
// refuses the file ("cancelled"); the samples read until then go to
// `retired` when given.
bool readSoundFile(const char* path, WavData& out, const SoundHeaderCheck& check, std::string& reason,
                   const CancellationToken* cancel = nullptr, RetiredMemory* retired = nullptr);

}  // namespace IRLib
