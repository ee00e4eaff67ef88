#include "irLib/ImpulseResponseFile.h"

#include <algorithm>
#include <cmath>

#include "irLib/SoundFileReader.h"

namespace IRLib {
namespace {

// Samples looked at between two checks of a cancellation.
constexpr std::size_t kSamplesPerCheck = std::size_t{1} << 18;

// False with `cancelled` set once `cancel` is cancelled between two pieces.
bool allFinite(const std::vector<float>& samples, const CancellationToken* cancel, bool& cancelled) {
  for (std::size_t first = 0; first < samples.size(); first += kSamplesPerCheck) {
    if (cancelRequested(cancel)) {
      cancelled = true;
      return false;
    }
    const auto begin = samples.begin() + static_cast<std::ptrdiff_t>(first);
    const auto end = samples.begin() + static_cast<std::ptrdiff_t>(std::min(samples.size(), first + kSamplesPerCheck));
    if (!std::all_of(begin, end, [](float sample) { return std::isfinite(sample); })) return false;
  }
  return true;
}

std::string channelReason(std::uint32_t channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

}  // namespace

bool isAcceptedChannelCount(std::uint32_t channels) { return channels == 1 || channels == 2 || channels == 4; }

bool readImpulseResponseFile(const char* path, const SoundHeaderCheck& check, WavData& out, std::string& reason,
                             const CancellationToken* cancel, RetiredMemory* retired) {
  const SoundHeaderCheck headerCheck = [&check](const SoundHeader& header, std::string& why) {
    if (!isAcceptedChannelCount(header.channels)) {
      why = channelReason(header.channels);
      return false;
    }
    return !check || check(header, why);
  };
  WavData data;
  const WavReadResult wav = readWavFile(path, data, headerCheck, cancel, retired);
  if (wav.status == WavReadStatus::Refused) {
    reason = wav.reason;
    return false;
  }
  if (wav.status == WavReadStatus::NotWave && !readSoundFile(path, data, headerCheck, reason, cancel, retired)) {
    return false;
  }
  // A NaN or infinite sample would poison the output until the next load.
  bool cancelled = false;
  if (!allFinite(data.samples, cancel, cancelled)) {
    reason = cancelled ? "cancelled" : "NaN or infinite samples";
    if (cancelled && retired != nullptr) retired->keep(data.samples);
    return false;
  }
  out = std::move(data);
  return true;
}

}  // namespace IRLib
