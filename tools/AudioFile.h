// Whole-file audio reading through libsndfile (writing: WavWriter.h).
#pragma once

#include <string>
#include <vector>

namespace quillmere {

struct AudioData {
  int channels = 0;
  int sampleRate = 0;
  std::vector<std::vector<float>> samples;  // one vector per channel

  std::size_t frames() const { return samples.empty() ? 0 : samples[0].size(); }
};

bool readAudioFile(const std::string& path, AudioData& data, std::string& error);

}  // namespace quillmere
