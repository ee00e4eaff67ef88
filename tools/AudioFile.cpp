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

bool writeFloatWav(const std::string& path, const AudioData& data, std::string& error) {
  SF_INFO info{};
  info.channels = data.channels;
  info.samplerate = data.sampleRate;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot write '" + path + "': " + sf_strerror(nullptr);
    return false;
  }
  const std::size_t frames = data.frames();
  const auto channels = static_cast<std::size_t>(data.channels);
  std::vector<float> interleaved(frames * channels);
  for (std::size_t frame = 0; frame < frames; ++frame)
    for (std::size_t channel = 0; channel < channels; ++channel)
      interleaved[frame * channels + channel] = data.samples[channel][frame];
  const sf_count_t written =
      sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  const bool complete = written == static_cast<sf_count_t>(frames);
  if (!complete) error = "cannot write '" + path + "': " + sf_strerror(file);
  if (sf_close(file) != 0 && complete) {
    error = "cannot finish '" + path + "'";
    return false;
  }
  return complete;
}

}  // namespace quillmere
