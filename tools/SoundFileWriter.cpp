#include "tools/SoundFileWriter.h"

#include <sndfile.h>
#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "tools/SampleQuantizer.h"

namespace quillmere {
namespace {

constexpr std::uint32_t kDitherSeed = 1;

struct Extension {
  const char* suffix;
  FileFormat format;
};
constexpr Extension kExtensions[] = {{".wav", FileFormat::Wav},   {".flac", FileFormat::Flac},
                                     {".aiff", FileFormat::Aiff}, {".aif", FileFormat::Aiff},
                                     {".ogg", FileFormat::Ogg},   {".oga", FileFormat::Ogg}};

bool endsWith(const std::string& text, const char* suffix) {
  const std::size_t length = std::strlen(suffix);
  return text.size() > length && strcasecmp(text.c_str() + text.size() - length, suffix) == 0;
}

std::string extensionOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  const std::size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return path.substr(dot);
}

float peakOf(const AudioData& data) {
  float peak = 0.0f;
  for (const std::vector<float>& channel : data.samples)
    for (float sample : channel) peak = std::max(peak, std::fabs(sample));
  return peak;
}

int libsndfileFormat(const OutputFormat& format) {
  const int major = format.file == FileFormat::Flac   ? SF_FORMAT_FLAC
                    : format.file == FileFormat::Aiff ? SF_FORMAT_AIFF
                                                      : SF_FORMAT_OGG;
  if (format.file == FileFormat::Ogg) return major | SF_FORMAT_VORBIS;
  const int samples = format.samples == SampleFormat::Pcm16   ? SF_FORMAT_PCM_16
                      : format.samples == SampleFormat::Pcm24 ? SF_FORMAT_PCM_24
                                                              : SF_FORMAT_FLOAT;
  return major | samples;
}

// Interleaved frames for libsndfile: floats as they are, integers dithered
// and left-aligned in 32 bits, as sf_writef_int takes them.
bool writeFrames(SNDFILE* file, const AudioData& data, SampleFormat samples, std::size_t& clipped) {
  const std::size_t channels = data.samples.size();
  const std::size_t frames = data.frames();
  constexpr std::size_t kFramesAtOnce = 8192;
  if (samples == SampleFormat::Float32) {
    std::vector<float> block(kFramesAtOnce * channels);
    for (std::size_t start = 0; start < frames; start += kFramesAtOnce) {
      const std::size_t count = std::min(kFramesAtOnce, frames - start);
      for (std::size_t i = 0; i < count; ++i)
        for (std::size_t channel = 0; channel < channels; ++channel)
          block[i * channels + channel] = data.samples[channel][start + i];
      if (sf_writef_float(file, block.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
        return false;
    }
    return true;
  }
  const int bits = sampleBits(samples);
  SampleQuantizer quantize(bits, kDitherSeed);
  std::vector<int> block(kFramesAtOnce * channels);
  for (std::size_t start = 0; start < frames; start += kFramesAtOnce) {
    const std::size_t count = std::min(kFramesAtOnce, frames - start);
    for (std::size_t i = 0; i < count; ++i)
      for (std::size_t channel = 0; channel < channels; ++channel)
        block[i * channels + channel] =
            static_cast<int>(static_cast<std::uint32_t>(quantize(data.samples[channel][start + i])) << (32 - bits));
    if (sf_writef_int(file, block.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count))
      return false;
  }
  clipped = quantize.clippedSamples();
  return true;
}

}  // namespace

const char kWritableExtensions[] = ".wav, .flac, .aiff (.aif) or .ogg (.oga)";

bool chooseOutputFormat(const std::string& path, std::optional<SampleFormat> asked, OutputFormat& format,
                        std::string& error) {
  const Extension* found = nullptr;
  for (const Extension& extension : kExtensions)
    if (endsWith(path, extension.suffix)) found = &extension;
  if (!found) {
    const std::string extension = extensionOf(path);
    error = "cannot write " + (extension.empty() ? std::string("a file without an extension") : "'" + extension + "' files") +
            " ('" + path + "'): the output's name must end in " + kWritableExtensions;
    return false;
  }
  format.file = found->format;
  if (format.file == FileFormat::Ogg) {
    if (asked) {
      error = "Ogg Vorbis has no bit depth: leave out --bits for '" + path + "'";
      return false;
    }
    format.samples = SampleFormat::Float32;
    return true;
  }
  if (format.file == FileFormat::Flac) {
    if (asked == SampleFormat::Float32) {
      error = "FLAC holds 16 or 24-bit samples, not float: use --bits 16 or 24 for '" + path + "'";
      return false;
    }
    format.samples = asked.value_or(SampleFormat::Pcm24);
    return true;
  }
  format.samples = asked.value_or(SampleFormat::Float32);
  return true;
}

std::string outputFormatName(const OutputFormat& format) {
  switch (format.file) {
    case FileFormat::Ogg: return "Ogg Vorbis";
    case FileFormat::Flac: return std::string("FLAC, ") + sampleFormatName(format.samples);
    case FileFormat::Aiff: return std::string("AIFF, ") + sampleFormatName(format.samples);
    case FileFormat::Wav: break;
  }
  return std::string("WAV, ") + sampleFormatName(format.samples);
}

bool writeSoundFile(const std::string& path, const AudioData& data, const OutputFormat& format, std::string& error,
                    WriteReport& report) {
  report = WriteReport{};
  report.peak = peakOf(data);
  if (format.file == FileFormat::Wav) return writeWav(path, data, format.samples, error, report.clippedSamples);
  SF_INFO info{};
  info.channels = static_cast<int>(data.samples.size());
  info.samplerate = data.sampleRate;
  info.format = libsndfileFormat(format);
  if (info.channels <= 0 || !sf_format_check(&info)) {
    error = "cannot write '" + path + "' as " + outputFormatName(format) + ": " +
            (info.channels <= 0 ? "no channels" : "libsndfile cannot write this rate or channel count");
    return false;
  }
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot write '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  if (format.file == FileFormat::Ogg) {
    double quality = 0.6;  // about 192 kbit/s for stereo at 48 kHz
    sf_command(file, SFC_SET_VBR_ENCODING_QUALITY, &quality, sizeof quality);
  }
  const bool written = writeFrames(file, data, format.samples, report.clippedSamples);
  const std::string reason = written ? "" : sf_strerror(file);
  if (sf_close(file) != 0 || !written) {
    error = "cannot write '" + path + "': " + (reason.empty() ? "libsndfile could not finish it" : reason);
    return false;
  }
  return true;
}

}  // namespace quillmere
