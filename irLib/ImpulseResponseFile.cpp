#include "irLib/ImpulseResponseFile.h"

#include <algorithm>
#include <cmath>

#include "irLib/SoundFileReader.h"

namespace IRLib {
namespace {

bool allFinite(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); });
}

std::string channelReason(std::uint32_t channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

}  // namespace

bool isAcceptedChannelCount(std::uint32_t channels) { return channels == 1 || channels == 2 || channels == 4; }

bool readImpulseResponseFile(const char* path, const SoundHeaderCheck& check, WavData& out, std::string& reason) {
  const SoundHeaderCheck headerCheck = [&check](const SoundHeader& header, std::string& why) {
    if (!isAcceptedChannelCount(header.channels)) {
      why = channelReason(header.channels);
      return false;
    }
    return !check || check(header, why);
  };
  WavData data;
  const WavReadResult wav = readWavFile(path, data, headerCheck);
  if (wav.status == WavReadStatus::Refused) {
    reason = wav.reason;
    return false;
  }
  if (wav.status == WavReadStatus::NotWave && !readSoundFile(path, data, headerCheck, reason)) return false;
  // A NaN or infinite sample would poison the output until the next load.
  if (!allFinite(data.samples)) {
    reason = "NaN or infinite samples";
    return false;
  }
  out = std::move(data);
  return true;
}

}  // namespace IRLib
