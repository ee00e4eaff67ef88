#include "editor/ResponseDescription.h"

#include <cmath>
#include <cstdio>

#include "irLib/ImpulseResponseFile.h"

namespace editor {

using IRLib::ResponseOverview;

std::string channelLayoutName(std::size_t channels) {
  switch (channels) {
    case 1: return "mono";
    case 2: return "stereo";
    case 4: return "true stereo";
    default: return std::to_string(channels) + " channels";
  }
}

std::uint32_t heardRate(std::uint32_t fileRate, std::uint32_t hostRate) {
  return fileRate != 0 && hostRate != 0 ? hostRate : fileRate;
}

std::uint32_t hostRateFrom(float sampleRate) {
  constexpr float kHighestRate = 16.0e6f;
  const bool usable = sampleRate >= 1.0f && sampleRate <= kHighestRate;
  return usable ? static_cast<std::uint32_t>(std::lround(sampleRate)) : 0;
}

std::string responseStateLine(const ResponseOverview* overview) {
  if (overview == nullptr) return "No impulse response loaded";
  switch (overview->state) {
    case ResponseOverview::State::loading: return "Loading ...";
    case ResponseOverview::State::loaded: return "Loaded: " + overview->fileName();
    case ResponseOverview::State::failed: return "Load failed: " + overview->fileName() + ": " + overview->reason;
    case ResponseOverview::State::empty: break;
  }
  return "No impulse response loaded";
}

std::string responseDetails(const ResponseOverview* overview, std::uint32_t hostRate) {
  if (overview == nullptr) return std::string();
  if (overview->state == ResponseOverview::State::loading) return overview->fileName();
  if (overview->state != ResponseOverview::State::loaded) return std::string();
  char text[160];
  const std::uint32_t rate = heardRate(overview->fileRate, hostRate);
  const double seconds = overview->fileRate != 0 ? static_cast<double>(overview->frames) / overview->fileRate : 0.0;
  std::snprintf(text, sizeof text, "%.2f s, %u Hz", seconds, static_cast<unsigned>(rate));
  std::string details = text;
  if (rate != overview->fileRate) details += " (converted from " + std::to_string(overview->fileRate) + " Hz)";
  return details + ", " + channelLayoutName(overview->channels.size());
}

std::string describeResponseFile(const std::string& path) {
  IRLib::SoundHeader header;
  bool seen = false;
  // Refusing at the header keeps the samples unread.
  const IRLib::SoundHeaderCheck takeHeader = [&](const IRLib::SoundHeader& read, std::string& why) {
    header = read;
    seen = true;
    why = "header read";
    return false;
  };
  IRLib::WavData unread;
  std::string reason;
  IRLib::readImpulseResponseFile(path.c_str(), takeHeader, unread, reason);
  if (!seen) return "not loadable: " + reason;
  char text[96];
  const double seconds = header.sampleRate != 0 ? static_cast<double>(header.frames) / header.sampleRate : 0.0;
  std::snprintf(text, sizeof text, "%.2f s, %u Hz, ", seconds, static_cast<unsigned>(header.sampleRate));
  return text + channelLayoutName(header.channels);
}

}  // namespace editor
