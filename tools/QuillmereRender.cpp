// quillmere-render [options] PLUGIN.so in.wav out.wav: renders a file through
// a VST 2.4 plug-in in host-sized blocks. See renderUsage() for the options.
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/ExitCodes.h"
#include "tools/RenderOptions.h"
#include "tools/OutputPath.h"
#include "tools/RenderProgress.h"
#include "tools/SampleQuantizer.h"
#include "tools/SoundFileWriter.h"
#include "tools/TailPlan.h"
#include "tools/ToolVersion.h"
#include "tools/host/PluginHost.h"
#include "tools/host/PluginOutputCapture.h"
#include "tools/host/QuillmereStatus.h"

namespace {

using namespace quillmere;

#define SAY(...) PluginOutputCapture::say("quillmere-render: " __VA_ARGS__)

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

AudioData render(PluginHost& host, const RenderOptions& options, const AudioData& input, TailPlan& plan) {
  const AEffect& record = *host.effect();
  const std::size_t inputFrames = input.frames();
  const auto pluginInputs = static_cast<std::size_t>(std::max(record.numInputs, 0));
  const auto pluginOutputs = static_cast<std::size_t>(record.numOutputs);

  AudioData output;
  output.channels = record.numOutputs;
  output.sampleRate = input.sampleRate;
  output.samples.assign(pluginOutputs, std::vector<float>());
  for (auto& channel : output.samples) channel.reserve(plan.plannedFrames());

  BlockBuffers inBlock(record.numInputs, options.blockSize);
  BlockBuffers outBlock(record.numOutputs, options.blockSize);
  std::mt19937 random(options.randomBlockSeed.value_or(0));
  std::uniform_int_distribution<int> randomSize(1, options.blockSize);
  RenderProgress progress(options.progress, plan.plannedFrames());

  host.startProcessing();
  std::size_t position = 0;
  while (!plan.finished(position)) {
    const int wanted = options.randomBlockSeed ? randomSize(random) : options.blockSize;
    const std::size_t frames =
        std::min<std::size_t>(static_cast<std::size_t>(wanted), plan.plannedFrames() - position);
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
      float loudest = 0.0f;
      for (std::size_t channel = 0; channel < pluginOutputs; ++channel)
        loudest = std::max(loudest, std::fabs(outBlock.channel(channel)[i]));
      plan.observe(position + i, loudest);
      if (position + i < plan.droppedFrames()) continue;
      for (std::size_t channel = 0; channel < pluginOutputs; ++channel)
        output.samples[channel].push_back(outBlock.channel(channel)[i]);
    }
    position += frames;
    progress.update(position);
  }
  host.stopProcessing();
  progress.finish();
  for (auto& channel : output.samples) channel.resize(plan.endFrame() - plan.droppedFrames());
  return output;
}

int applySettings(PluginHost& host, const RenderOptions& options) {
  if (!options.chunkIn.empty()) {
    std::vector<char> chunk;
    if (!readBinaryFile(options.chunkIn, chunk)) {
      SAY("cannot read chunk file '%s'", options.chunkIn.c_str());
      return kExitInput;
    }
    // An accepted chunk answers its own size, which for an empty one is 0 too.
    const VstIntPtr accepted = host.setChunk(chunk);
    if (accepted == 0 && !chunk.empty()) SAY("warning: the plug-in refused the %zu-byte chunk", chunk.size());
  }
  if (options.quillmereFields.any()) {
    std::vector<char> chunk;
    std::string error;
    if (!buildQuillmereChunk(host.getChunk(), options.quillmereFields, chunk, error)) {
      SAY("%s", error.c_str());
      return kExitUsage;
    }
    if (host.setChunk(chunk) == 0) SAY("warning: the plug-in refused the settings chunk");
  }
  const VstInt32 parameterCount = host.effect()->numParams;
  for (const ParameterSetting& setting : options.parameters) {
    if (setting.index >= parameterCount) {
      SAY("parameter %d out of range (plug-in has %d)", setting.index, parameterCount);
      return kExitUsage;
    }
    host.setParameter(setting.index, setting.value);
  }
  return kExitOk;
}

// The path of Quillmere's settings chunk, as the engine was asked to load it.
std::string pathInChunk(const std::vector<char>& chunk) {
  constexpr std::size_t kPathOffset = 16;
  constexpr std::size_t kPathSize = 1024;
  if (chunk.size() < kPathOffset + kPathSize) return "";
  const char* field = chunk.data() + kPathOffset;
  return std::string(field, strnlen(field, kPathSize));
}

std::string chunkImpulseResponsePath(PluginHost& host) { return pathInChunk(host.getChunk()); }

// The impulse response's length at the host's rate; 0 when unknown.
std::size_t impulseResponseFrames(const std::string& path, int hostRate) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return 0;
  sf_close(file);
  if (info.samplerate <= 0 || info.frames <= 0) return 0;
  return static_cast<std::size_t>(
      std::ceil(static_cast<double>(info.frames) * hostRate / static_cast<double>(info.samplerate)));
}

// Exit status for a refused impulse response, kExitOk when it loaded, the
// plug-in is no Quillmere or none was asked for. `frames` gets its length.
int checkImpulseResponse(PluginHost& host, const RenderOptions& options, const std::string& typedPath,
                         int hostRate, std::size_t& frames) {
  frames = 0;
  EngineStatus status{};
  if (!queryEngineStatus(host, status)) return kExitOk;
  const std::string loadedPath = chunkImpulseResponsePath(host);
  if (status.state == kEngineRefused) {
    SAY("%s: refused: %s", (typedPath.empty() ? loadedPath : typedPath).c_str(), status.reason);
    return kExitInput;
  }
  if (status.state == kEngineLoaded && options.tailMode == TailMode::Auto)
    frames = impulseResponseFrames(loadedPath, hostRate);
  return kExitOk;
}

TailPlan planTail(const RenderOptions& options, const AEffect& record, std::size_t inputFrames, int rate,
                  std::size_t impulseFrames) {
  const std::size_t latency = static_cast<std::size_t>(std::max(record.initialDelay, 0));
  const std::size_t dropped = options.compensate ? latency : 0;
  switch (options.tailMode) {
    case TailMode::None: return TailPlan::fixed(inputFrames + dropped, dropped);
    case TailMode::Seconds:
      return TailPlan::fixed(inputFrames + dropped + static_cast<std::size_t>(std::llround(options.tailSeconds * rate)),
                             dropped);
    case TailMode::Auto: break;
  }
  return TailPlan::untilQuiet(inputFrames + latency, impulseFrames, dropped, rate);
}

// The gain, rounded down to 0.1 dB, that brings `peak` to where dither
// never clips.
double avoidingGainDecibels(float peak, SampleFormat samples) {
  const double needed = 20.0 * std::log10(SampleQuantizer::safePeak(sampleBits(samples)) / peak);
  return std::floor(needed * 10.0) / 10.0;
}

void reportClipping(PluginHost& host, const WriteReport& report, const AudioData& output, const OutputFormat& format,
                    double outputGain) {
  if (report.clippedSamples == 0) return;
  const double gain = avoidingGainDecibels(report.peak, format.samples);
  const double total = 20.0 * std::log10(outputGain) + gain;
  char quillmereOut[96] = "";
  if (isQuillmere(host)) {
    const double out = static_cast<double>(host.getParameter(kOutLevelIndex)) * std::pow(10.0, gain / 20.0);
    std::snprintf(quillmereOut, sizeof quillmereOut, " (or Quillmere's Out level at %.3f, --out %.1fdB)", out,
                  std::floor(20.0 * std::log10(out) * 10.0) / 10.0);
  }
  SAY("warning: %zu of %zu samples clipped in the %s output (peak %+.1f dBFS); --output-gain %.1fdB would avoid it%s",
      report.clippedSamples, output.frames() * output.samples.size(), sampleFormatName(format.samples),
      20.0 * std::log10(static_cast<double>(report.peak)), total, quillmereOut);
}

int run(const RenderOptions& options, const OutputFormat& format, const AudioData& input, PluginHost& host) {
  if (host.load(options.pluginPath) != PluginHost::LoadResult::Loaded) {
    SAY("%s", host.errorText().c_str());
    return kExitPlugin;
  }
  if (host.effect()->numOutputs <= 0 || !host.effect()->processReplacing) {
    SAY("'%s' has no replacing audio output", options.pluginPath.c_str());
    return kExitPlugin;
  }
  if (options.quillmereFields.any() && !isQuillmere(host)) {
    SAY("--ir, --device, --zero-latency and the four levels set Quillmere's own settings; '%s' is \"%s\" by \"%s\" "
        "(use -p IDX=VAL for its parameters)",
        options.pluginPath.c_str(), host.effectName().c_str(), host.vendorString().c_str());
    return kExitUsage;
  }
  host.setSampleRate(static_cast<float>(input.sampleRate));
  host.setBlockSize(options.blockSize);
  RenderOptions absolute = options;
  std::string typedPath;
  if (auto& path = absolute.quillmereFields.impulseResponsePath; path && !path->empty()) {
    // The plug-in runs in the host's folder, not the user's: a relative path
    // would name another file, or none.
    typedPath = *path;
    path = std::filesystem::absolute(*path).lexically_normal().string();
  }
  if (!absolute.responseTimes.empty()) {
    // The times are fractions of the response: its file says how long it is.
    std::string responsePath = absolute.quillmereFields.impulseResponsePath.value_or("");
    std::vector<char> chunkIn;
    if (responsePath.empty() && readBinaryFile(absolute.chunkIn, chunkIn)) responsePath = pathInChunk(chunkIn);
    std::string error;
    if (!resolveResponseTimes(absolute, responsePath, error)) {
      SAY("%s", error.c_str());
      return kExitInput;
    }
  }
  if (const int status = applySettings(host, absolute); status != kExitOk) return status;
  std::size_t impulseFrames = 0;
  if (const int status = checkImpulseResponse(host, options, typedPath, input.sampleRate, impulseFrames);
      status != kExitOk)
    return status;

  TailPlan plan = planTail(options, *host.effect(), input.frames(), input.sampleRate, impulseFrames);
  AudioData output = render(host, options, input, plan);
  if (options.outputGain != 1.0)
    for (auto& channel : output.samples)
      for (float& sample : channel) sample = static_cast<float>(sample * options.outputGain);
  std::string error;
  WriteReport written;
  if (!writeSoundFile(options.outputPath, output, format, error, written)) {
    SAY("%s", error.c_str());
    return kExitOutput;
  }
  reportClipping(host, written, output, format, options.outputGain);
  if (!options.chunkOut.empty() && !writeBinaryFile(options.chunkOut, host.getChunk())) {
    SAY("cannot write chunk file '%s'", options.chunkOut.c_str());
    return kExitOutput;
  }
  if (options.verbose)
    for (const PluginHost::AutomationEvent& event : host.automationLog())
      SAY("automation: parameter %d = %g", event.index, static_cast<double>(event.value));
  SAY("%zu frames, %d channels, %s at %d Hz written to %s", output.frames(), output.channels,
      outputFormatName(format).c_str(), output.sampleRate, options.outputPath.c_str());
  return kExitOk;
}

}  // namespace

// False with the reason when writing the output would destroy one of the
// files the render reads.
bool outputSparesInputs(const RenderOptions& options, std::string& error) {
  const std::pair<const char*, std::string> inputs[] = {
      {"the input", options.inputPath},
      {"the chunk file", options.chunkIn},
      {"the impulse response", options.quillmereFields.impulseResponsePath.value_or("")},
      {"the plug-in", options.pluginPath}};
  for (const auto& [what, path] : inputs) {
    if (path.empty() || !isSameFile(options.outputPath, path)) continue;
    error = "the output '" + options.outputPath + "' is " + what + " ('" + path + "'): writing it would destroy " +
            what + "; name another output file";
    return false;
  }
  return true;
}

int main(int argc, char** argv) {
  RenderOptions options;
  std::string error;
  if (!parseRenderOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "quillmere-render: %s (see quillmere-render --help)\n", error.c_str());
    return kExitUsage;
  }
  if (options.showHelp) {
    std::fputs(renderUsage(), stdout);
    return kExitOk;
  }
  if (options.showVersion) {
    std::printf("quillmere-render %s\n", kToolVersion);
    return kExitOk;
  }
  OutputFormat format;
  if (!chooseOutputFormat(options.outputPath, options.sampleFormat, format, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!outputSparesInputs(options, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
    return kExitUsage;
  }
  if (!checkWritable(options.outputPath, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
    return kExitOutput;
  }
  AudioData input;
  if (!readAudioFile(options.inputPath, input, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
    return kExitInput;
  }
  PluginOutputCapture capture;
  if (!capture.start({options.logPath, options.verbose, true}, error)) {
    std::fprintf(stderr, "quillmere-render: %s\n", error.c_str());
    return kExitOutput;
  }
  // The host goes before the capture ends: the plug-in's last words on
  // effClose are caught too.
  PluginHost host;
  const int status = run(options, format, input, host);
  host.unload();
  capture.stop();
  return status;
}
