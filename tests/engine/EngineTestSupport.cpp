#include "EngineTestSupport.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <stdexcept>

#include "diagnostics/Trace.h"

namespace enginetest {

std::vector<float> whiteNoise(std::size_t frames, std::uint32_t seed, float amplitude) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> distribution(-amplitude, amplitude);
  std::vector<float> samples(frames);
  for (float& sample : samples) sample = distribution(generator);
  return samples;
}

std::vector<float> decayingNoise(std::size_t frames, std::uint32_t seed) {
  std::vector<float> samples = whiteNoise(frames, seed, 0.9f);
  const double decayPerSample = std::log(1000.0) / static_cast<double>(std::max<std::size_t>(frames, 1));
  for (std::size_t t = 0; t < frames; ++t) samples[t] *= static_cast<float>(std::exp(-decayPerSample * t));
  return samples;
}

void writeFloatWav(const std::string& path, const std::vector<std::vector<float>>& channels, int sampleRate) {
  SF_INFO info{};
  info.samplerate = sampleRate;
  info.channels = static_cast<int>(channels.size());
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) throw std::runtime_error("sf_open failed for " + path);
  const std::size_t frames = channels.empty() ? 0 : channels.front().size();
  std::vector<float> interleaved(frames * channels.size());
  for (std::size_t t = 0; t < frames; ++t) {
    for (std::size_t c = 0; c < channels.size(); ++c) interleaved[t * channels.size() + c] = channels[c][t];
  }
  sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(frames));
  sf_close(file);
}

void writeStereoWav(const std::string& path, const StereoSignal& signal, int sampleRate) {
  writeFloatWav(path, {signal.left, signal.right}, sampleRate);
}

TraceRecorder::TraceRecorder() { diagnostics::setTraceListener(&TraceRecorder::record, this); }

TraceRecorder::~TraceRecorder() { diagnostics::setTraceListener(nullptr, nullptr); }

void TraceRecorder::record(const char* line, std::size_t length, void* context) {
  auto* self = static_cast<TraceRecorder*>(context);
  std::string text(line, length);
  if (!text.empty() && text.back() == '\n') text.pop_back();
  std::lock_guard<std::mutex> guard(self->lock);
  self->recorded.push_back(std::move(text));
}

std::vector<std::string> TraceRecorder::lines() const {
  std::lock_guard<std::mutex> guard(lock);
  return recorded;
}

std::string withoutLineNumber(const std::string& line) {
  const std::size_t at = line.find('@');
  const std::size_t colon = line.find(": ", at);
  if (at == std::string::npos || colon == std::string::npos) return line;
  return line.substr(0, at) + line.substr(colon);
}

std::vector<std::string> TraceRecorder::matching(const std::string& prefix) const {
  std::vector<std::string> found;
  for (const std::string& line : lines()) {
    const std::string bare = withoutLineNumber(line);
    const std::size_t colon = bare.find(": ");
    if (colon != std::string::npos && bare.compare(colon + 2, prefix.size(), prefix) == 0) found.push_back(bare);
  }
  return found;
}

bool TraceRecorder::contains(const std::string& scope, const std::string& message) const {
  const std::string wanted = scope + ": " + message;
  for (const std::string& line : lines()) {
    if (withoutLineNumber(line) == wanted) return true;
  }
  return false;
}

BlockPlan fixedBlocks(std::uint32_t frames) {
  return [frames](std::size_t) { return frames; };
}

BlockPlan randomBlocks(std::uint32_t seed, std::uint32_t maxFrames) {
  auto generator = std::make_shared<std::mt19937>(seed);
  return [generator, maxFrames](std::size_t) {
    return std::uniform_int_distribution<std::uint32_t>(1, maxFrames)(*generator);
  };
}

StereoSignal runThrough(IRLib::CConvolverThread& engine, const StereoSignal& input, const BlockPlan& plan) {
  StereoSignal output{std::vector<float>(input.frames()), std::vector<float>(input.frames())};
  std::size_t done = 0;
  for (std::size_t call = 0; done < input.frames(); ++call) {
    const std::uint32_t frames =
        static_cast<std::uint32_t>(std::min<std::size_t>(plan(call), input.frames() - done));
    const float* inputs[2] = {input.left.data() + done, input.right.data() + done};
    float* outputs[2] = {output.left.data() + done, output.right.data() + done};
    // As the plug-in does: the dry path alone without a response.
    if (!engine.process(inputs, outputs, frames) && !engine.processDryPath(inputs, outputs, frames)) {
      std::copy_n(inputs[0], frames, outputs[0]);
      std::copy_n(inputs[1], frames, outputs[1]);
    }
    done += frames;
  }
  return output;
}

}  // namespace enginetest
