#include "irLib/WavFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

// Float samples are taken bit for bit and 16-bit samples written as they lie
// in memory: both rely on the file's byte order being the machine's.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV I/O assumes a little-endian machine");

namespace IRLib {
namespace {

constexpr std::size_t kRiffHeaderBytes = 12;
constexpr std::size_t kChunkHeaderBytes = 8;
constexpr std::uint32_t kFormatFieldBytes = 16;
constexpr std::size_t kWrittenHeaderBytes = 44;
constexpr std::uint32_t kWrittenFormatBytes = 16;
constexpr std::uint16_t kFormatTagPcm = 1;
constexpr std::uint16_t kFormatTagIeeeFloat = 3;
constexpr std::uint16_t kFormatTagExtensible = 0xFFFE;
// Up to the end of the sub-format GUID: cbSize, valid bits and channel mask
// come between the plain fields and the GUID.
constexpr std::uint32_t kExtensibleFormatBytes = 40;
constexpr std::size_t kSubFormatOffset = 24;
// Bytes 2..15 of every KSDATAFORMAT_SUBTYPE GUID that stands for a plain
// format tag; bytes 0..1 are that tag.
constexpr unsigned char kSubFormatGuidRest[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
constexpr std::uint16_t kWrittenBitsPerSample = 16;
constexpr std::uint32_t kWrittenBytesPerSample = 2;
constexpr float kPcm16Scale = 32767.0f;
// The single-precision number nearest 1/32767 (IEEE division rounds correctly).
constexpr float kInverse16 = 1.0f / 32767.0f;
constexpr float kInverse2Pow31 = 1.0f / 2147483648.0f;

std::uint16_t loadLe16(const unsigned char* bytes) {
  return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

std::uint32_t loadLe32(const unsigned char* bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | (static_cast<std::uint32_t>(bytes[1]) << 8) |
         (static_cast<std::uint32_t>(bytes[2]) << 16) | (static_cast<std::uint32_t>(bytes[3]) << 24);
}

void storeLe16(unsigned char* bytes, std::uint16_t value) {
  bytes[0] = static_cast<unsigned char>(value);
  bytes[1] = static_cast<unsigned char>(value >> 8);
}

void storeLe32(unsigned char* bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<unsigned char>(value >> (8 * i));
}

std::string openFailureReason(int error) {
  if (error == ENOENT) return "file not found";
  if (error == EACCES) return "permission denied";
  return std::strerror(error);
}

bool sameId(const unsigned char* bytes, const char* id) { return std::memcmp(bytes, id, 4) == 0; }

// A read-only descriptor on a regular file that knows how far it has read.
// Opening never blocks (a FIFO without writer would), and devices, FIFOs and
// directories are refused before anything is read from them.
class WavInput {
 public:
  WavInput() = default;
  WavInput(const WavInput&) = delete;
  WavInput& operator=(const WavInput&) = delete;
  ~WavInput() {
    if (descriptor >= 0) ::close(descriptor);
  }

  bool open(const char* path) {
    descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
      openError = errno;
      return false;
    }
    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
      openError = errno;
      return false;
    }
    if (!S_ISREG(status.st_mode)) {
      notRegular = true;
      return false;
    }
    fileSize = static_cast<std::uint64_t>(status.st_size);
    return true;
  }

  // Reads up to `count` bytes; fewer only at the end of the file or on error.
  std::size_t read(void* destination, std::size_t count) {
    auto* cursor = static_cast<unsigned char*>(destination);
    std::size_t done = 0;
    while (done < count) {
      const ssize_t got = ::read(descriptor, cursor + done, count - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      done += static_cast<std::size_t>(got);
    }
    position += done;
    return done;
  }

  bool readExactly(void* destination, std::size_t count) { return read(destination, count) == count; }

  // Forward only, in 64 bits: a skip past the end of the file is the end of
  // the search, never a wrap back onto a chunk already read.
  bool skip(std::uint64_t count) {
    const std::uint64_t target = position + count;
    if (target > fileSize) return false;
    if (::lseek(descriptor, static_cast<off_t>(target), SEEK_SET) < 0) return false;
    position = target;
    return true;
  }

  std::uint64_t bytesLeft() const { return fileSize > position ? fileSize - position : 0; }

  std::string failureReason() const { return notRegular ? "not a regular file" : openFailureReason(openError); }

 private:
  int descriptor = -1;
  int openError = 0;
  bool notRegular = false;
  std::uint64_t position = 0;
  std::uint64_t fileSize = 0;
};

struct FormatFields {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t sampleRate = 0;
  std::uint16_t bitsPerSample = 0;
};

// Pad byte included: every chunk starts at an even offset.
bool skipBody(WavInput& input, std::uint64_t bodyBytes) { return input.skip(bodyBytes + (bodyBytes & 1)); }

// Walks the chunk list until `id`; every other chunk is skipped with its pad
// byte. Each step moves at least 8 bytes forward, so the walk always ends.
bool findChunk(WavInput& input, const char* id, std::uint32_t& bodyBytes) {
  unsigned char header[kChunkHeaderBytes];
  for (;;) {
    if (!input.readExactly(header, sizeof header)) return false;
    bodyBytes = loadLe32(header + 4);
    if (sameId(header, id)) return true;
    if (!skipBody(input, bodyBytes)) return false;
  }
}

bool readRiffHeader(WavInput& input) {
  unsigned char header[kRiffHeaderBytes];
  return input.readExactly(header, sizeof header) && sameId(header, "RIFF") && sameId(header + 8, "WAVE");
}

// The tag an extensible header's sub-format stands for; 0 for a sub-format
// that is no plain tag (or a body too short to hold one).
std::uint16_t subFormatTag(const unsigned char* body, std::uint32_t bodyBytes) {
  if (bodyBytes < kExtensibleFormatBytes) return 0;
  const unsigned char* guid = body + kSubFormatOffset;
  if (std::memcmp(guid + 2, kSubFormatGuidRest, sizeof kSubFormatGuidRest) != 0) return 0;
  return loadLe16(guid);
}

// A format chunk too short to hold its own fields is malformed: refused
// rather than filled from whatever follows it. An extensible header becomes
// the plain tag of its sub-format.
bool readFormat(WavInput& input, FormatFields& format) {
  std::uint32_t bodyBytes = 0;
  if (!findChunk(input, "fmt ", bodyBytes) || bodyBytes < kFormatFieldBytes) return false;
  unsigned char body[kExtensibleFormatBytes] = {};
  const std::uint32_t kept = std::min(bodyBytes, kExtensibleFormatBytes);
  if (!input.readExactly(body, kept)) return false;
  format.tag = loadLe16(body);
  format.channels = loadLe16(body + 2);
  format.sampleRate = loadLe32(body + 4);
  format.bitsPerSample = loadLe16(body + 14);
  if (format.tag == kFormatTagExtensible) format.tag = subFormatTag(body, bodyBytes);
  // The rest of a longer body and the pad byte.
  const std::uint64_t rest = bodyBytes - kept;
  return input.skip(rest + (bodyBytes & 1));
}

// The width alone picks the conversion, as it always has; 64 bits only
// exist as doubles.
bool supportedBits(const FormatFields& format) {
  const std::uint16_t bits = format.bitsPerSample;
  if (bits == 64) return format.tag == kFormatTagIeeeFloat;
  return bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

std::string bitsReason(const FormatFields& format) {
  std::string reason = std::to_string(format.bitsPerSample) + "-bit ";
  return reason + (format.tag == kFormatTagIeeeFloat ? "float samples" : "samples");
}

// The declared count, but never more samples than the file still has bytes
// for: a sample the file cuts through is kept (its missing bytes read as
// zero), samples it holds no byte of are not made, so a small file declaring
// gigabytes allocates little.
std::size_t countSamples(std::uint32_t dataBytes, std::uint64_t bytesLeft, unsigned bytesPerSample) {
  const std::uint64_t declared = dataBytes / bytesPerSample;
  const std::uint64_t touched = (bytesLeft + bytesPerSample - 1) / bytesPerSample;
  return static_cast<std::size_t>(std::min(declared, touched));
}

void convert8(const unsigned char* bytes, float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) samples[i] = static_cast<float>(bytes[i] - 128) / 128.0f;
}

void convert16(const unsigned char* bytes, float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = static_cast<std::int16_t>(loadLe16(bytes + 2 * i));
    samples[i] = static_cast<float>(value) * kInverse16;
  }
}

// The three bytes go to the top of a 32-bit word, so the sign comes along.
void convert24(const unsigned char* bytes, float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* sample = bytes + 3 * i;
    const std::uint32_t word = (static_cast<std::uint32_t>(sample[0]) << 8) |
                               (static_cast<std::uint32_t>(sample[1]) << 16) |
                               (static_cast<std::uint32_t>(sample[2]) << 24);
    samples[i] = static_cast<float>(static_cast<std::int32_t>(word)) * kInverse2Pow31;
  }
}

// Rounded to the nearest float; a value beyond the float range becomes an
// infinity, which the engine refuses.
void convertDouble(const unsigned char* bytes, float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    double value = 0.0;
    std::memcpy(&value, bytes + 8 * i, sizeof value);
    samples[i] = static_cast<float>(value);
  }
}

// Integer PCM of 32 bits was read into the float array; convert in place.
void convertInt32InPlace(float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t value = 0;
    std::memcpy(&value, samples + i, sizeof value);
    samples[i] = static_cast<float>(value) * kInverse2Pow31;
  }
}

// Samples read and converted at a time: a close waits for one piece at most.
constexpr std::size_t kSamplesPerPiece = std::size_t{1} << 18;

// The data chunk is read piece by piece: 32-bit samples straight into the
// float array, the others through a byte buffer converted piece by piece.
// Bytes the file does not hold convert as zero bytes. False (`cancelled`
// set) once `cancel` is cancelled between two pieces.
bool readSamples(WavInput& input, const FormatFields& format, std::size_t count, std::vector<float>& samples,
                 const CancellationToken* cancel, bool& cancelled) {
  const unsigned bytesPerSample = format.bitsPerSample / 8u;
  try {
    // Reserved, then grown (zero-filled) piece by piece: no whole-array
    // fill before the first check.
    samples.clear();
    samples.reserve(count);
    std::vector<unsigned char> bytes(bytesPerSample == 4 ? 0 : std::min(count, kSamplesPerPiece) * bytesPerSample);
    for (std::size_t first = 0; first < count; first += kSamplesPerPiece) {
      if (cancelRequested(cancel)) {
        cancelled = true;
        return false;
      }
      const std::size_t n = std::min(kSamplesPerPiece, count - first);
      samples.resize(first + n, 0.0f);
      float* destination = samples.data() + first;
      if (bytesPerSample == 4) {
        input.read(destination, n * sizeof(float));
        if (format.tag == kFormatTagPcm) convertInt32InPlace(destination, n);
        continue;
      }
      std::fill(bytes.begin(), bytes.end(), 0);
      input.read(bytes.data(), n * bytesPerSample);
      if (bytesPerSample == 1) convert8(bytes.data(), destination, n);
      if (bytesPerSample == 2) convert16(bytes.data(), destination, n);
      if (bytesPerSample == 3) convert24(bytes.data(), destination, n);
      if (bytesPerSample == 8) convertDouble(bytes.data(), destination, n);
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

WavReadResult refused(std::string reason) { return WavReadResult{WavReadStatus::Refused, std::move(reason)}; }

WavReadResult notWave() { return WavReadResult{WavReadStatus::NotWave, std::string()}; }

// Toward zero, saturating, NaN as 0: the cast alone is undefined outside
// the 32-bit range.
std::int32_t rateToInteger(float rate) {
  if (std::isnan(rate)) return 0;
  if (rate >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
  if (rate <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(rate);
}

void fillWrittenHeader(unsigned char* header, std::uint16_t channels, std::int32_t rate, std::uint32_t dataBytes) {
  const auto rateField = static_cast<std::uint32_t>(rate);
  std::memcpy(header, "RIFF", 4);
  storeLe32(header + 4, static_cast<std::uint32_t>(kWrittenHeaderBytes - 8) + dataBytes);
  std::memcpy(header + 8, "WAVE", 4);
  std::memcpy(header + 12, "fmt ", 4);
  storeLe32(header + 16, kWrittenFormatBytes);
  storeLe16(header + 20, kFormatTagPcm);
  storeLe16(header + 22, channels);
  storeLe32(header + 24, rateField);
  storeLe32(header + 28, channels * rateField * kWrittenBytesPerSample);
  storeLe16(header + 32, static_cast<std::uint16_t>(channels * kWrittenBytesPerSample));
  storeLe16(header + 34, kWrittenBitsPerSample);
  std::memcpy(header + 36, "data", 4);
  storeLe32(header + 40, dataBytes);
}

// Clamped to -1..+1, scaled by 32767 and cut toward zero; NaN is 0.
std::int16_t pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  const float clamped = std::min(1.0f, std::max(-1.0f, sample));
  return static_cast<std::int16_t>(static_cast<std::int32_t>(clamped * kPcm16Scale));
}

}  // namespace

WavReadResult readWavFile(const char* path, WavData& out, const SoundHeaderCheck& check,
                          const CancellationToken* cancel, RetiredMemory* retired) {
  if (path == nullptr) return refused("no file name");
  WavInput input;
  if (!input.open(path)) return refused(input.failureReason());
  if (!readRiffHeader(input)) return notWave();
  FormatFields format;
  if (!readFormat(input, format)) return refused("no valid format chunk");
  if (format.tag != kFormatTagPcm && format.tag != kFormatTagIeeeFloat) return notWave();
  if (format.channels == 0) return refused("0 channels");
  std::uint32_t dataBytes = 0;
  if (!findChunk(input, "data", dataBytes)) return refused("no data chunk");
  if (!supportedBits(format)) return refused(bitsReason(format));
  const std::size_t count = countSamples(dataBytes, input.bytesLeft(), format.bitsPerSample / 8u);
  const SoundHeader header{format.channels, count / format.channels, format.sampleRate};
  std::string reason;
  if (check && !check(header, reason)) return refused(reason);
  std::vector<float> samples;
  bool cancelled = false;
  if (!readSamples(input, format, count, samples, cancel, cancelled)) {
    if (cancelled && retired != nullptr) retired->keep(samples);
    return refused(cancelled ? "cancelled" : "out of memory");
  }
  out.samples.swap(samples);
  out.channels = format.channels;
  out.sampleRate = format.sampleRate;
  return WavReadResult{WavReadStatus::Read, std::string()};
}

bool readWav(const char* path, WavData& out) {
  return readWavFile(path, out, SoundHeaderCheck()).status == WavReadStatus::Read;
}

bool writeWav(const WavData& data, std::FILE* file, float sampleRate, const CancellationToken* cancel) {
  if (file == nullptr) return true;
  const std::size_t count = data.samples.size();
  const auto dataBytes = static_cast<std::uint32_t>(count * kWrittenBytesPerSample);
  unsigned char header[kWrittenHeaderBytes];
  fillWrittenHeader(header, static_cast<std::uint16_t>(data.channels), rateToInteger(sampleRate), dataBytes);
  std::fwrite(header, 1, sizeof header, file);
  std::vector<std::int16_t> pcm(std::min(count, kSamplesPerPiece));
  for (std::size_t first = 0; first < count; first += kSamplesPerPiece) {
    if (cancelRequested(cancel)) {
      std::fclose(file);
      return false;
    }
    const std::size_t n = std::min(kSamplesPerPiece, count - first);
    for (std::size_t i = 0; i < n; ++i) pcm[i] = pcm16(data.samples[first + i]);
    std::fwrite(pcm.data(), sizeof(std::int16_t), n, file);
  }
  std::fclose(file);
  return true;
}

std::vector<std::int16_t> toPcm16(const WavData& data) {
  std::vector<std::int16_t> pcm(data.samples.size());
  for (std::size_t i = 0; i < pcm.size(); ++i) pcm[i] = pcm16(data.samples[i]);
  return pcm;
}

std::vector<std::vector<float>> deinterleave(const WavData& data, const CancellationToken* cancel,
                                             RetiredMemory* retired) {
  if (data.channels <= 0) return {};
  const auto channels = static_cast<std::size_t>(data.channels);
  const std::size_t frames = data.samples.size() / channels;
  // Each array grows piece by piece: no whole-array fill between two checks.
  std::vector<std::vector<float>> split(channels);
  for (std::vector<float>& channel : split) channel.reserve(frames);
  const std::size_t framesPerPiece = std::max<std::size_t>(1, kSamplesPerPiece / channels);
  for (std::size_t first = 0; first < frames; first += framesPerPiece) {
    if (cancelRequested(cancel)) {
      if (retired != nullptr) retired->keep(split);
      return {};
    }
    const std::size_t end = std::min(frames, first + framesPerPiece);
    for (std::size_t channel = 0; channel < channels; ++channel) {
      std::vector<float>& samples = split[channel];
      for (std::size_t frame = first; frame < end; ++frame) samples.push_back(data.samples[frame * channels + channel]);
    }
  }
  return split;
}

}  // namespace IRLib
