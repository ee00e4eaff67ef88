// quillmere-render [options] PLUGIN.so in.wav out.wav: renders a file through
// a VST 2.4 plug-in in host-sized blocks. See renderUsage() for the options.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/ExitCodes.h"
#include "tools/RenderOptions.h"
#include "tools/host/PluginHost.h"

namespace {

using namespace quillmere;

constexpr int kProgressWidth = 40;

class ProgressBar {
 public:
  ProgressBar(bool enabled, std::size_t total) : enabled(enabled), total(total) {}
  void update(std::size_t done) {
    if (!enabled || total == 0) return;
    const int percent = static_cast<int>(done * 100 / total);
    if (percent == shown) return;
    shown = percent;
    const int filled = percent * kProgressWidth / 100;
    std::fprintf(stderr, "\rRendering [%s%s] %3d%%", std::string(filled, '#').c_str(),
                 std::string(kProgressWidth - filled, '.').c_str(), percent);
    if (percent == 100) std::fputc('\n', stderr);
  }

 private:
  bool enabled;
  std::size_t total;
  int shown = -1;
};

bool readBinaryFile(const std::string& path, std::vector<char>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

bool writeBinaryFile(const std::string& path, const std::vector<char>& bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(file);
}

// Sets every block of frames up front so the loop itself only copies.
class BlockBuffers {
 public:
  BlockBuffers(int channels, int frames)
      : storage(static_cast<std::size_t>(std::max(channels, 1)),
                std::vector<float>(static_cast<std::size_t>(frames))) {
    for (auto& channel : storage) pointers.push_back(channel.data());
  }
  float** channels() { return pointers.data(); }
  std::vector<float>& channel(std::size_t index) { return storage[index]; }

 private:
  std::vector<std::vector<float>> storage;
  std::vector<float*> pointers;
};

AudioData render(PluginHost& host, const RenderOptions& options, const AudioData& input) {
  const AEffect& record = *host.effect();
  const std::size_t inputFrames = input.frames();
  const std::size_t latency =
      options.compensate ? static_cast<std::size_t>(std::max(record.initialDelay, 0)) : 0;
  const std::size_t totalFrames = inputFrames + latency;
  const auto pluginInputs = static_cast<std::size_t>(std::max(record.numInputs, 0));
  const auto pluginOutputs = static_cast<std::size_t>(record.numOutputs);

  AudioData output;
  output.channels = record.numOutputs;
  output.sampleRate = input.sampleRate;
  output.samples.assign(pluginOutputs, std::vector<float>(inputFrames));

  BlockBuffers inBlock(record.numInputs, options.blockSize);
  BlockBuffers outBlock(record.numOutputs, options.blockSize);
  std::mt19937 random(options.randomBlockSeed.value_or(0));
  std::uniform_int_distribution<int> randomSize(1, options.blockSize);
  ProgressBar progress(options.progress, totalFrames);

  host.startProcessing();
  std::size_t position = 0;
  while (position < totalFrames) {
    const int wanted = options.randomBlockSeed ? randomSize(random) : options.blockSize;
    const std::size_t frames = std::min<std::size_t>(static_cast<std::size_t>(wanted),
                                                     totalFrames - position);
    for (std::size_t channel = 0; channel < pluginInputs; ++channel) {
      const std::size_t source = channel < input.samples.size() ? channel : 0;
      std::vector<float>& block = inBlock.channel(channel);
      for (std::size_t i = 0; i < frames; ++i) {
        const std::size_t frame = position + i;
        block[i] = frame < inputFrames ? input.samples[source][frame] : 0.0f;
      }
    }
    for (std::size_t channel = 0; channel < pluginOutputs; ++channel)
      std::fill(outBlock.channel(channel).begin(), outBlock.channel(channel).end(), 0.0f);
    host.processReplacing(inBlock.channels(), outBlock.channels(), static_cast<VstInt32>(frames));
    for (std::size_t i = 0; i < frames; ++i) {
      const std::size_t frame = position + i;
      if (frame < latency) continue;
      for (std::size_t channel = 0; channel < pluginOutputs; ++channel)
        output.samples[channel][frame - latency] = outBlock.channel(channel)[i];
    }
    position += frames;
    progress.update(position);
  }
  host.stopProcessing();
  return output;
}

int applySettings(PluginHost& host, const RenderOptions& options) {
  if (!options.chunkIn.empty()) {
    std::vector<char> chunk;
    if (!readBinaryFile(options.chunkIn, chunk)) {
      std::fprintf(stderr, "quillmere-render: cannot read chunk file '%s'\n",
                   options.chunkIn.c_str());
      return kExitInput;
    }
    // An accepted chunk answers its own size, which for an empty one is 0 too.
    const VstIntPtr accepted = host.setChunk(chunk);
    if (accepted == 0 && !chunk.empty())
      std::fprintf(stderr, "quillmere-render: warning: the plug-in refused the %zu-byte chunk\n",
                   chunk.size());
  }
  if (options.quillmereFields.any()) {
    std::vector<char> chunk;
    std::string error;
    if (!buildQuillmereChunk(host.getChunk(), options.quillmereFields, chunk, error)) {
      std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
      return kExitUsage;
    }
    if (host.setChunk(chunk) == 0)
      std::fprintf(stderr, "quillmere-render: warning: the plug-in refused the settings chunk\n");
  }
  const VstInt32 parameterCount = host.effect()->numParams;
  for (const ParameterSetting& setting : options.parameters) {
    if (setting.index >= parameterCount) {
      std::fprintf(stderr, "quillmere-render: parameter %d out of range (plug-in has %d)\n",
                   setting.index, parameterCount);
      return kExitUsage;
    }
    host.setParameter(setting.index, setting.value);
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  if (!parseRenderOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n%s", error.c_str(), renderUsage());
    return kExitUsage;
  }
  if (options.showHelp) {
    std::fputs(renderUsage(), stdout);
    return kExitOk;
  }
  AudioData input;
  if (!readAudioFile(options.inputPath, input, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
    return kExitInput;
  }
  PluginHost host;
  if (host.load(options.pluginPath) != PluginHost::LoadResult::Loaded) {
    std::fprintf(stderr, "quillmere-render: %s\n", host.errorText().c_str());
    return kExitPlugin;
  }
  if (host.effect()->numOutputs <= 0 || !host.effect()->processReplacing) {
    std::fprintf(stderr, "quillmere-render: '%s' has no replacing audio output\n",
                 options.pluginPath.c_str());
    return kExitPlugin;
  }
  host.setSampleRate(static_cast<float>(input.sampleRate));
  host.setBlockSize(options.blockSize);
  if (const int status = applySettings(host, options); status != kExitOk) return status;

  const AudioData output = render(host, options, input);
  if (!writeFloatWav(options.outputPath, output, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
    return kExitOutput;
  }
  if (!options.chunkOut.empty() && !writeBinaryFile(options.chunkOut, host.getChunk())) {
    std::fprintf(stderr, "quillmere-render: cannot write chunk file '%s'\n",
                 options.chunkOut.c_str());
    return kExitOutput;
  }
  for (const PluginHost::AutomationEvent& event : host.automationLog())
    std::fprintf(stderr, "automation: parameter %d = %g\n", event.index,
                 static_cast<double>(event.value));
  std::fprintf(stderr, "quillmere-render: %zu frames, %d channels at %d Hz written to %s\n",
               output.frames(), output.channels, output.sampleRate, options.outputPath.c_str());
  return kExitOk;
}
