#include "tools/AudioFile.h"

#include <sndfile.h>

namespace quillmere {

bool readAudioFile(const std::string& path, AudioData& data, std::string& error) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) {
    error = "cannot read '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  if (info.channels <= 0 || info.frames < 0) {
    sf_close(file);
    error = "'" + path + "' has no audio channels";
    return false;
  }
  const auto frames = static_cast<std::size_t>(info.frames);
  const auto channels = static_cast<std::size_t>(info.channels);
  std::vector<float> interleaved(frames * channels);
  const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
  sf_close(file);
  const std::size_t read = got < 0 ? 0 : static_cast<std::size_t>(got);
  data.channels = info.channels;
  data.sampleRate = info.samplerate;
  data.samples.assign(channels, std::vector<float>(read));
  for (std::size_t frame = 0; frame < read; ++frame)
    for (std::size_t channel = 0; channel < channels; ++channel)
      data.samples[channel][frame] = interleaved[frame * channels + channel];
  return true;
}

}  // namespace quillmere
