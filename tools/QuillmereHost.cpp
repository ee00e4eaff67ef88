// quillmere-host [--plugin PLUGIN.so] [--output out.wav] [--seconds N] [in.wav]
// Opens the plug-in with its editor in a window for a person to try. Audio
// from in.wav (looped; silence without one) runs through the plug-in at
// real-time pace on a thread of its own; the output is written to out.wav
// when the window is closed or after N seconds.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/WavWriter.h"
#include "tools/ExitCodes.h"
#include "tools/QuillmereHostWindow.h"
#include "tools/host/PluginHost.h"

namespace {

using namespace quillmere;

constexpr int kBlockFrames = 512;
constexpr int kIdleMilliseconds = 40;  // the editor idle period of common hosts
constexpr int kChannels = 2;

struct Options {
  std::string plugin;
  std::string input;
  std::string output;
  double seconds = 0.0;
};

void usage() {
  std::fprintf(stderr,
               "usage: quillmere-host [--plugin PLUGIN.so] [--output out.wav] [--seconds N] [in.wav]\n"
               "  Opens the plug-in's editor in a window; audio from in.wav (looped) runs\n"
               "  through it in real time and is written to out.wav at the end.\n");
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    auto value = [&](std::string& target) {
      if (i + 1 >= argc) return false;
      target = argv[++i];
      return true;
    };
    std::string seconds;
    if (argument == "--plugin") {
      if (!value(options.plugin)) return false;
    } else if (argument == "--output") {
      if (!value(options.output)) return false;
    } else if (argument == "--seconds") {
      if (!value(seconds)) return false;
      options.seconds = std::atof(seconds.c_str());
    } else if (argument == "--help" || argument == "-h" || (!argument.empty() && argument[0] == '-')) {
      return false;
    } else {
      options.input = argument;
    }
  }
  return true;
}

std::string defaultPluginPath(const char* program) {
  // Next to the tool in the build tree: tools/ and plugin/ are siblings.
  std::string path = program;
  const auto slash = path.rfind('/');
  const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash);
  return directory + "/../plugin/quillmere-cpu.so";
}

// Plays the input through the plug-in at real-time pace until stopped.
void renderLoop(PluginHost& host, const AudioData& input, AudioData& output, std::atomic<bool>& running) {
  std::vector<float> inLeft(kBlockFrames), inRight(kBlockFrames), outLeft(kBlockFrames), outRight(kBlockFrames);
  float* inputs[kChannels] = {inLeft.data(), inRight.data()};
  float* outputs[kChannels] = {outLeft.data(), outRight.data()};
  const double rate = host.sampleRate();
  const auto blockTime = std::chrono::duration<double>(kBlockFrames / rate);
  auto next = std::chrono::steady_clock::now();
  std::size_t position = 0;
  while (running.load()) {
    for (int frame = 0; frame < kBlockFrames; ++frame) {
      const std::size_t frames = input.frames();
      const std::size_t at = frames == 0 ? 0 : (position + frame) % frames;
      inLeft[frame] = frames == 0 ? 0.0f : input.samples[0][at];
      inRight[frame] = frames == 0 ? 0.0f : input.samples[input.channels > 1 ? 1 : 0][at];
    }
    position += kBlockFrames;
    host.processReplacing(inputs, outputs, kBlockFrames);
    output.samples[0].insert(output.samples[0].end(), outLeft.begin(), outLeft.end());
    output.samples[1].insert(output.samples[1].end(), outRight.begin(), outRight.end());
    next += std::chrono::duration_cast<std::chrono::steady_clock::duration>(blockTime);
    std::this_thread::sleep_until(next);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    usage();
    return kExitUsage;
  }
  if (options.plugin.empty()) options.plugin = defaultPluginPath(argv[0]);
  AudioData input;
  std::string error;
  if (!options.input.empty() && !readAudioFile(options.input, input, error)) {
    std::fprintf(stderr, "quillmere-host: %s\n", error.c_str());
    return kExitInput;
  }
  PluginHost host;
  if (host.load(options.plugin) != PluginHost::LoadResult::Loaded) {
    std::fprintf(stderr, "quillmere-host: %s\n", host.errorText().c_str());
    return kExitPlugin;
  }
  if (input.sampleRate > 0) host.setSampleRate(static_cast<float>(input.sampleRate));
  host.setBlockSize(kBlockFrames);
  HostWindow window;
  if (!window.create("Quillmere", 420, 380)) {
    std::fprintf(stderr, "quillmere-host: no X display (is DISPLAY set?)\n");
    return kExitPlugin;
  }
  if (!host.hasEditor() || !host.openEditor(reinterpret_cast<void*>(window.windowId()))) {
    std::fprintf(stderr, "quillmere-host: the plug-in's editor did not open\n");
    return kExitPlugin;
  }
  ERect rect{};
  if (host.editorRect(rect)) window.resize(rect.right - rect.left, rect.bottom - rect.top);

  AudioData output;
  output.channels = kChannels;
  output.sampleRate = static_cast<int>(host.sampleRate());
  output.samples.resize(kChannels);
  host.startProcessing();
  std::atomic<bool> running{true};
  std::thread audio(renderLoop, std::ref(host), std::cref(input), std::ref(output), std::ref(running));

  const auto start = std::chrono::steady_clock::now();
  while (window.handleEvents(kIdleMilliseconds)) {
    host.idleEditor();
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    if (options.seconds > 0.0 && elapsed.count() >= options.seconds) break;
  }
  running.store(false);
  audio.join();
  host.stopProcessing();
  host.closeEditor();
  if (!options.output.empty() && !writeWav(options.output, output, SampleFormat::Float32, error)) {
    std::fprintf(stderr, "quillmere-host: %s\n", error.c_str());
    return kExitOutput;
  }
  return kExitOk;
}
