// The diagnostic copy of the last impulse response read: irOut.wav in the
// user's cache folder ($XDG_CACHE_HOME/quillmere, by default
// ~/.cache/quillmere), 16-bit PCM at 44100 Hz.
#pragma once

#include <string>

#include "irLib/WavFile.h"

namespace IRLib {

// The file's path; empty when neither XDG_CACHE_HOME (absolute) nor HOME is set.
std::string diagnosticCopyPath();

// Writes the copy whole under a temporary name and renames it into place,
// creating missing folders with owner-only rights; a folder that is not the
// user's own, or that others may write, gets no copy. False, silently, when
// no copy was written, also when `cancel` (optional) is cancelled between
// two pieces of the samples (the copy before stays).
bool writeDiagnosticCopy(const WavData& data, const CancellationToken* cancel = nullptr);

}  // namespace IRLib
