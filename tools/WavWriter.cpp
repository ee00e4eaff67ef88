#include "tools/WavWriter.h"

#include "tools/SampleQuantizer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace quillmere {
namespace {

constexpr std::uint16_t kTagPcm = 1;
constexpr std::uint16_t kTagFloat = 3;
constexpr std::uint16_t kTagExtensible = 0xFFFE;
constexpr std::uint32_t kPlainFormatBytes = 16;
constexpr std::uint32_t kFloatFormatBytes = 18;
constexpr std::uint32_t kExtensibleFormatBytes = 40;
constexpr std::uint16_t kExtensibleExtraBytes = 22;
constexpr std::uint32_t kFactBytes = 4;
constexpr int kPlainChannelLimit = 2;
// The KSDATAFORMAT_SUBTYPE GUID after its first two bytes (the format tag).
constexpr std::uint8_t kSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                             0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint32_t kSpeakerFrontLeftRight = 0x3;
constexpr std::uint32_t kSpeakerFrontCenter = 0x4;

class ByteWriter {
 public:
  void u16(std::uint16_t value) { bytes(&value, 2); }
  void u32(std::uint32_t value) { bytes(&value, 4); }
  void tag(const char* fourCharacters) { bytes(fourCharacters, 4); }
  void bytes(const void* data, std::size_t size) {
    // WAV is little-endian, as every machine this builds for.
    const auto* begin = static_cast<const std::uint8_t*>(data);
    buffer.insert(buffer.end(), begin, begin + size);
  }
  std::vector<std::uint8_t> buffer;
};

int bitsOf(SampleFormat format) {
  return format == SampleFormat::Pcm16 ? 16 : format == SampleFormat::Pcm24 ? 24 : 32;
}

std::uint32_t channelMask(int channels) {
  if (channels == 1) return kSpeakerFrontCenter;
  if (channels == 2) return kSpeakerFrontLeftRight;
  return 0;  // no speaker positions claimed
}

void writeFormatChunk(ByteWriter& out, SampleFormat format, int channels, int sampleRate) {
  const auto bits = static_cast<std::uint16_t>(bitsOf(format));
  const auto blockAlign = static_cast<std::uint16_t>(channels * bits / 8);
  const std::uint16_t baseTag = format == SampleFormat::Float32 ? kTagFloat : kTagPcm;
  const bool extensible = format == SampleFormat::Pcm24 || channels > kPlainChannelLimit;
  const std::uint32_t size = extensible ? kExtensibleFormatBytes
                             : format == SampleFormat::Float32 ? kFloatFormatBytes
                                                               : kPlainFormatBytes;
  out.tag("fmt ");
  out.u32(size);
  out.u16(extensible ? kTagExtensible : baseTag);
  out.u16(static_cast<std::uint16_t>(channels));
  out.u32(static_cast<std::uint32_t>(sampleRate));
  out.u32(static_cast<std::uint32_t>(sampleRate) * blockAlign);
  out.u16(blockAlign);
  out.u16(bits);
  if (size == kFloatFormatBytes) out.u16(0);
  if (!extensible) return;
  out.u16(kExtensibleExtraBytes);
  out.u16(bits);
  out.u32(channelMask(channels));
  out.u16(baseTag);
  out.bytes(kSubFormatTail, sizeof(kSubFormatTail));
}

// The number of samples clipped.
std::size_t writeSamples(ByteWriter& out, const AudioData& data, SampleFormat format, std::uint32_t seed) {
  const std::size_t frames = data.frames();
  const int bytesPerSample = bitsOf(format) / 8;
  SampleQuantizer quantize(bitsOf(format), seed);
  for (std::size_t frame = 0; frame < frames; ++frame) {
    for (const std::vector<float>& channel : data.samples) {
      if (format == SampleFormat::Float32) {
        out.bytes(&channel[frame], sizeof(float));
        continue;
      }
      const std::int32_t value = quantize(channel[frame]);
      out.bytes(&value, static_cast<std::size_t>(bytesPerSample));
    }
  }
  return quantize.clippedSamples();
}

}  // namespace

bool parseSampleFormat(const std::string& text, SampleFormat& format) {
  if (text == "16") format = SampleFormat::Pcm16;
  else if (text == "24") format = SampleFormat::Pcm24;
  else if (text == "32f") format = SampleFormat::Float32;
  else return false;
  return true;
}

const char* sampleFormatName(SampleFormat format) {
  return format == SampleFormat::Pcm16 ? "16-bit" : format == SampleFormat::Pcm24 ? "24-bit" : "32-bit float";
}

int sampleBits(SampleFormat format) { return bitsOf(format); }

bool writeWav(const std::string& path, const AudioData& data, SampleFormat format, std::string& error,
              std::size_t& clippedSamples, std::uint32_t ditherSeed) {
  const int channels = static_cast<int>(data.samples.size());
  const std::size_t frames = data.frames();
  const std::size_t dataBytes = frames * static_cast<std::size_t>(channels) * (bitsOf(format) / 8);
  if (channels <= 0 || dataBytes > 0xFFFFFF00u) {
    error = "cannot write '" + path + "': " + (channels <= 0 ? "no channels" : "too long for a WAV file");
    return false;
  }
  ByteWriter out;
  out.tag("RIFF");
  out.u32(0);  // filled in below
  out.tag("WAVE");
  writeFormatChunk(out, format, channels, data.sampleRate);
  if (format == SampleFormat::Float32) {
    out.tag("fact");
    out.u32(kFactBytes);
    out.u32(static_cast<std::uint32_t>(frames));
  }
  out.tag("data");
  out.u32(static_cast<std::uint32_t>(dataBytes));
  clippedSamples = writeSamples(out, data, format, ditherSeed);
  if (dataBytes % 2) out.buffer.push_back(0);  // chunks are padded to even sizes
  const auto riffSize = static_cast<std::uint32_t>(out.buffer.size() - 8);
  std::memcpy(out.buffer.data() + 4, &riffSize, sizeof(riffSize));

  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(out.buffer.data(), 1, out.buffer.size(), file) == out.buffer.size();
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    error = "cannot write '" + path + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace quillmere
