#include "irLib/SoundFileReader.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

namespace IRLib {
namespace {

// Frames per read: declared lengths are not trusted with one allocation.
constexpr sf_count_t kChunkFrames = 65536;
constexpr float kInverse16 = 1.0f / 32767.0f;
constexpr float kInverse2Pow31 = 1.0f / 2147483648.0f;
constexpr int kPcm16Shift = 16;

struct SoundFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFileHandle = std::unique_ptr<SNDFILE, SoundFileCloser>;

// A non-blocking descriptor on a regular file; -1 with a reason otherwise.
int openRegularFile(const char* path, std::string& reason) {
  const int descriptor = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    reason = errno == ENOENT ? "file not found" : std::strerror(errno);
    return -1;
  }
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
    ::close(descriptor);
    reason = "not a regular file";
    return -1;
  }
  return descriptor;
}

enum class SampleRule { Pcm16, Pcm32, Library };

// Integer encodings come as left-justified 32-bit words, so 8, 24 and 32 bits
// follow the WAV reader's scale of 2^-31 and 16 bits its 1/32767; floats are
// taken as stored; everything else is libsndfile's own decoding.
SampleRule ruleFor(int format) {
  switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_16:
      return SampleRule::Pcm16;
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
      return SampleRule::Pcm32;
    default:
      return SampleRule::Library;
  }
}

sf_count_t readChunk(SNDFILE* file, SampleRule rule, float* destination, sf_count_t frames, int channels,
                     std::vector<int>& words) {
  if (rule == SampleRule::Library) return sf_readf_float(file, destination, frames);
  const sf_count_t got = sf_readf_int(file, words.data(), frames);
  const std::size_t count = static_cast<std::size_t>(got > 0 ? got : 0) * static_cast<std::size_t>(channels);
  for (std::size_t i = 0; i < count; ++i) {
    destination[i] = rule == SampleRule::Pcm16 ? static_cast<float>(words[i] >> kPcm16Shift) * kInverse16
                                               : static_cast<float>(words[i]) * kInverse2Pow31;
  }
  return got;
}

bool readAllFrames(SNDFILE* file, const SF_INFO& info, const SoundHeaderCheck& check, std::vector<float>& samples,
                   std::string& reason, const CancellationToken* cancel) {
  const auto channels = static_cast<std::size_t>(info.channels);
  const SampleRule rule = ruleFor(info.format);
  std::vector<int> words(rule == SampleRule::Library ? 0 : static_cast<std::size_t>(kChunkFrames) * channels);
  SoundHeader header{static_cast<std::uint32_t>(info.channels), static_cast<std::uint64_t>(info.frames),
                     static_cast<std::uint32_t>(info.samplerate)};
  std::uint64_t frames = 0;
  for (;;) {
    if (cancelRequested(cancel)) {
      reason = "cancelled";
      return false;
    }
    samples.resize((frames + static_cast<std::uint64_t>(kChunkFrames)) * channels);
    const sf_count_t got = readChunk(file, rule, samples.data() + frames * channels, kChunkFrames, info.channels, words);
    if (got <= 0) break;
    frames += static_cast<std::uint64_t>(got);
    if (frames > header.frames) {
      header.frames = frames;
      if (check && !check(header, reason)) return false;
    }
  }
  samples.resize(frames * channels);
  samples.shrink_to_fit();
  return true;
}

}  // namespace

bool readSoundFile(const char* path, WavData& out, const SoundHeaderCheck& check, std::string& reason,
                   const CancellationToken* cancel, RetiredMemory* retired) {
  if (path == nullptr) {
    reason = "no file name";
    return false;
  }
  const int descriptor = openRegularFile(path, reason);
  if (descriptor < 0) return false;
  SF_INFO info{};
  SoundFileHandle file(sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE));
  if (!file) {
    reason = "unknown file format";
    return false;
  }
  if (info.channels <= 0) {
    reason = "0 channels";
    return false;
  }
  const SoundHeader header{static_cast<std::uint32_t>(info.channels),
                           static_cast<std::uint64_t>(info.frames > 0 ? info.frames : 0),
                           static_cast<std::uint32_t>(info.samplerate > 0 ? info.samplerate : 0)};
  if (check && !check(header, reason)) return false;
  std::vector<float> samples;
  try {
    if (!readAllFrames(file.get(), info, check, samples, reason, cancel)) {
      if (retired != nullptr && wasCancelled(cancel)) retired->keep(samples);
      return false;
    }
  } catch (const std::bad_alloc&) {
    reason = "out of memory";
    return false;
  }
  out.samples.swap(samples);
  out.channels = info.channels;
  out.sampleRate = header.sampleRate;
  return true;
}

}  // namespace IRLib
