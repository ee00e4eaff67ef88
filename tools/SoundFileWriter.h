// Writes a tool's output in the format its file name asks for: WAV through
// WavWriter (byte for byte as before), FLAC, AIFF and Ogg Vorbis through
// libsndfile. Integer samples get WavWriter's dither in every format.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

#include "tools/AudioFile.h"
#include "tools/WavWriter.h"

namespace quillmere {

enum class FileFormat { Wav, Flac, Aiff, Ogg };

struct OutputFormat {
  FileFormat file = FileFormat::Wav;
  SampleFormat samples = SampleFormat::Float32;
};

// The extensions that can be written, for messages.
extern const char kWritableExtensions[];

// The format for `path` from its extension (any case), with the sample
// format asked for or the file format's default (32-bit float, for FLAC
// 24-bit); false with a reason for an extension it cannot write or samples
// the format cannot hold.
bool chooseOutputFormat(const std::string& path, std::optional<SampleFormat> asked, OutputFormat& format,
                        std::string& error);
// "FLAC, 24-bit", "WAV, 32-bit float", "Ogg Vorbis".
std::string outputFormatName(const OutputFormat& format);

struct WriteReport {
  std::size_t clippedSamples = 0;  // integer formats only
  float peak = 0.0f;               // the largest magnitude written
};

bool writeSoundFile(const std::string& path, const AudioData& data, const OutputFormat& format, std::string& error,
                    WriteReport& report);

}  // namespace quillmere
