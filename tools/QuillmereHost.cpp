// quillmere-host [options] [in.wav]: plays a file through the plug-in in real
// time as a JACK client, with the plug-in's editor in a window of its own.
// Space plays and pauses, q quits (in the window or the terminal).
#include <getopt.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/AudioFile.h"
#include "tools/ExitCodes.h"
#include "tools/JackPlayer.h"
#include "tools/OutputPath.h"
#include "tools/QuillmereHostWindow.h"
#include "tools/RateConverter.h"
#include "tools/SoundFileWriter.h"
#include "tools/TerminalKeys.h"
#include "tools/ToolVersion.h"
#include "tools/host/PluginHost.h"
#include "tools/host/PluginOutputCapture.h"
#include "tools/host/QuillmereChunk.h"
#include "tools/host/QuillmereStatus.h"

namespace {

using namespace quillmere;

#define SAY(...) PluginOutputCapture::say("quillmere-host: " __VA_ARGS__)

constexpr int kIdleMilliseconds = 40;  // the editor idle period of common hosts
constexpr int kWindowWidth = 420;
constexpr int kWindowHeight = 380;
constexpr char kClientName[] = "quillmere-host";

volatile std::sig_atomic_t interrupted = 0;
void onSignal(int) { interrupted = 1; }

struct HostOptions {
  std::string plugin;
  std::string input;
  std::string output;
  std::string impulseResponse;
  double seconds = 0.0;
  bool loop = false;
  bool editor = true;
  bool paused = false;
  PluginOutputCapture::Options capture;
  OutputFormat outputFormat;
};

constexpr char kUsage[] =
    "usage: quillmere-host [options] [in.wav]\n"
    "Plays in.wav (silence without one) through the plug-in in real time on the running\n"
    "JACK server (jackd, or PipeWire's JACK), converted to the server's sample rate when\n"
    "it has another (libsoxr), its outputs connected to the system's playback ports,\n"
    "with the plug-in's editor in a window. Keys in the window or the\n"
    "terminal: space plays and pauses, q quits; closing the window quits too.\n"
    "      --plugin PLUGIN.so  the plug-in (default: Quillmere's CPU flavour next to the\n"
    "                          tool, else in ~/.vst or /usr/local/lib/vst)\n"
    "      --ir PATH           impulse response for Quillmere (its settings chunk)\n"
    "      --loop              start the file again at its end (else silence follows,\n"
    "                          so the reverb rings out)\n"
    "      --output FILE       record what the plug-in plays into FILE: .wav, .aiff (.aif)\n"
    "                          as 32-bit float, .flac as 24-bit, .ogg (.oga) as Vorbis;\n"
    "                          checked for writing before anything plays\n"
    "      --seconds N         quit after N seconds of audio played\n"
    "      --paused            start paused\n"
    "      --no-editor         no window (also when no X display can be reached)\n"
    "      --log FILE          write everything the plug-in prints to FILE\n"
    "  -v, --verbose           show everything the plug-in prints (prefixed 'plug-in: ')\n"
    "  -h, --help              this text\n"
    "      --version           the tool's version\n"
    "Exit status: 0 ok, 1 usage, 2 plug-in not loadable, 3 input unreadable or impulse\n"
    "response refused, 4 output not writable, 5 no JACK server.\n";

enum LongOnly : int { kPlugin = 1000, kOutput, kSeconds, kLoop, kNoEditor, kLog, kImpulseResponse, kPaused, kVersion };

// False with the reason for a malformed command line.
bool parse(int argc, char** argv, HostOptions& options, bool& help, bool& version, std::string& error) {
  static const option longOptions[] = {{"plugin", required_argument, nullptr, kPlugin},
                                       {"output", required_argument, nullptr, kOutput},
                                       {"seconds", required_argument, nullptr, kSeconds},
                                       {"loop", no_argument, nullptr, kLoop},
                                       {"no-editor", no_argument, nullptr, kNoEditor},
                                       {"paused", no_argument, nullptr, kPaused},
                                       {"log", required_argument, nullptr, kLog},
                                       {"ir", required_argument, nullptr, kImpulseResponse},
                                       {"verbose", no_argument, nullptr, 'v'},
                                       {"help", no_argument, nullptr, 'h'},
                                       {"version", no_argument, nullptr, kVersion},
                                       {nullptr, 0, nullptr, 0}};
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv, "vh", longOptions, nullptr)) != -1) {
    switch (code) {
      case kPlugin: options.plugin = optarg; break;
      case kOutput: options.output = optarg; break;
      case kSeconds: {
        char* end = nullptr;
        options.seconds = std::strtod(optarg, &end);
        if (end == optarg || *end != 0 || !(options.seconds > 0.0 && options.seconds < 1e9)) {
          error = std::string("--seconds must be a number of seconds above 0: ") + optarg;
          return false;
        }
        break;
      }
      case kLoop: options.loop = true; break;
      case kNoEditor: options.editor = false; break;
      case kPaused: options.paused = true; break;
      case kLog: options.capture.logPath = optarg; break;
      case kImpulseResponse: options.impulseResponse = optarg; break;
      case 'v': options.capture.verbose = true; break;
      case 'h': help = true; return true;
      case kVersion: version = true; return true;
      default:
        error = std::string("unknown or incomplete option: ") + (optind > 0 && optind <= argc ? argv[optind - 1] : "?");
        return false;
    }
  }
  if (argc - optind > 1) {
    error = std::string("one input file at most: ") + argv[optind + 1];
    return false;
  }
  if (argc - optind == 1) options.input = argv[optind];
  return true;
}

std::string defaultPluginPath(const char* program) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  const fs::path tool = fs::canonical("/proc/self/exe", ignored);
  std::vector<fs::path> candidates = {tool.parent_path() / "../plugin/quillmere-cpu.so"};
  if (const char* home = std::getenv("HOME")) {
    candidates.push_back(fs::path(home) / ".vst/quillmere-cpu.so");
    candidates.push_back(fs::path(home) / ".vst/quillmere-cuda.so");
  }
  candidates.push_back("/usr/local/lib/vst/quillmere-cpu.so");
  candidates.push_back("/usr/local/lib/vst/quillmere-cuda.so");
  for (const fs::path& candidate : candidates)
    if (fs::exists(candidate, ignored)) return candidate.lexically_normal().string();
  return fs::path(program).parent_path() / "../plugin/quillmere-cpu.so";
}

int loadImpulseResponse(PluginHost& host, const std::string& path) {
  QuillmereChunkFields fields;
  fields.impulseResponsePath = std::filesystem::absolute(path).lexically_normal().string();
  std::vector<char> chunk;
  std::string error;
  if (!buildQuillmereChunk(host.getChunk(), fields, chunk, error)) {
    SAY("%s", error.c_str());
    return kExitUsage;
  }
  host.setChunk(chunk);
  EngineStatus status{};
  if (queryEngineStatus(host, status) && status.state == kEngineRefused) {
    SAY("%s: refused: %s", path.c_str(), status.reason);
    return kExitInput;
  }
  return kExitOk;
}

// The key presses of one pass; false when q was typed.
bool applyKeys(const std::string& keys, JackPlayer& player) {
  for (char key : keys) {
    if (key == 'q' || key == 'Q') return false;
    if (key == ' ') {
      player.setPlaying(!player.isPlaying());
      SAY("%s", player.isPlaying() ? "playing" : "paused");
    }
  }
  return true;
}

// The editor asked for another size (audioMasterSizeWindow): the window takes it.
void followResizeRequest(const PluginHost& host, HostWindow& window, int& shownWidth, int& shownHeight) {
  int width = 0, height = 0;
  host.requestedWindowSize(width, height);
  if (width <= 0 || height <= 0 || (width == shownWidth && height == shownHeight)) return;
  window.resize(width, height);
  shownWidth = width;
  shownHeight = height;
}

// Runs until quit, the window closes, the time is up or the server goes.
void runTransport(const HostOptions& options, JackPlayer& player, PluginHost& host, HostWindow* window,
                  TerminalKeys& terminal, AudioData& recording) {
  const auto limit = static_cast<std::uint64_t>(options.seconds * player.sampleRate());
  bool lostFrames = false;
  int shownWidth = 0, shownHeight = 0;
  for (;;) {
    std::string keys;
    bool open = true;
    if (window) {
      open = window->handleEvents(kIdleMilliseconds, keys);
      terminal.poll(keys);
      host.idleEditor();
      followResizeRequest(host, *window, shownWidth, shownHeight);
    } else {
      terminal.wait(kIdleMilliseconds, keys);
    }
    if (!options.output.empty()) lostFrames |= player.drainRecording(recording);
    if (!open || !applyKeys(keys, player) || interrupted) break;
    if (player.serverGone()) {
      SAY("the JACK server stopped");
      break;
    }
    if (limit > 0 && player.playedFrames() >= limit) break;
  }
  if (lostFrames) SAY("warning: the recording lost frames (the main thread fell behind)");
}

int play(const HostOptions& options, AudioData& input, PluginHost& host) {
  if (host.load(options.plugin) != PluginHost::LoadResult::Loaded) {
    SAY("%s", host.errorText().c_str());
    return kExitPlugin;
  }
  if (!options.impulseResponse.empty() && !isQuillmere(host)) {
    SAY("--ir sets Quillmere's impulse response; '%s' is \"%s\" by \"%s\", which has none", options.plugin.c_str(),
        host.effectName().c_str(), host.vendorString().c_str());
    return kExitUsage;
  }
  JackPlayer player(host, input);
  std::string error;
  if (!player.open(kClientName, error)) {
    SAY("%s", error.c_str());
    return kExitAudio;
  }
  if (input.frames() > 0 && input.sampleRate != player.sampleRate()) {
    const int fileRate = input.sampleRate;
    if (!convertSampleRate(input, player.sampleRate(), error)) {
      SAY("%s: %s", options.input.c_str(), error.c_str());
      return kExitInput;
    }
    SAY("%s is %d Hz, the JACK server runs at %d Hz: converted to %d Hz", options.input.c_str(), fileRate,
        player.sampleRate(), player.sampleRate());
  }
  host.setSampleRate(static_cast<float>(player.sampleRate()));
  host.setBlockSize(player.bufferSize());
  if (!options.impulseResponse.empty())
    if (const int status = loadImpulseResponse(host, options.impulseResponse); status != kExitOk) return status;

  HostWindow window;
  HostWindow* shown = nullptr;
  if (options.editor && host.hasEditor()) {
    // Plug-ins that know their size before opening say so; the window
    // starts at it and carries the plug-in's name.
    ERect before{};
    const bool sized = host.editorRect(before) && before.right > before.left && before.bottom > before.top;
    const std::string name = host.effectName();
    if (!window.create(name.empty() ? "Quillmere" : name, sized ? before.right - before.left : kWindowWidth,
                       sized ? before.bottom - before.top : kWindowHeight)) {
      SAY("no X display: playing without the editor");
    } else if (!host.openEditor(reinterpret_cast<void*>(window.windowId()))) {
      SAY("warning: the plug-in's editor did not open");
    } else {
      ERect rect{};
      if (host.editorRect(rect)) window.resize(rect.right - rect.left, rect.bottom - rect.top);
      shown = &window;
    }
  }
  player.setLooping(options.loop);
  player.setPlaying(!options.paused);
  if (!player.start(!options.output.empty(), error)) {
    SAY("%s", error.c_str());
    return kExitAudio;
  }
  // Keys typed from here on are seen, also before the first wait.
  TerminalKeys terminal;
  SAY("%s %s at %d Hz through JACK (%d frames a block); space: play/pause, q: quit",
      options.paused ? "paused:" : "playing", options.input.empty() ? "silence" : options.input.c_str(),
      player.sampleRate(), player.bufferSize());
  AudioData recording;
  runTransport(options, player, host, shown, terminal, recording);
  player.stop();
  if (!options.output.empty()) {
    player.drainRecording(recording);
    if (recording.samples.empty()) recording.samples.assign(JackPlayer::kChannels, {});
    WriteReport written;
    if (!writeSoundFile(options.output, recording, options.outputFormat, error, written)) {
      SAY("%s", error.c_str());
      return kExitOutput;
    }
    SAY("%zu frames recorded to %s", recording.frames(), options.output.c_str());
  }
  host.closeEditor();
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  HostOptions options;
  bool help = false;
  bool version = false;
  std::string error;
  if (!parse(argc, argv, options, help, version, error)) {
    std::fprintf(stderr, "quillmere-host: %s (see quillmere-host --help)\n", error.c_str());
    return kExitUsage;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return kExitOk;
  }
  if (version) {
    std::printf("quillmere-host %s\n", kToolVersion);
    return kExitOk;
  }
  // A take that cannot be kept is found out before it is played.
  if (!options.output.empty()) {
    if (!chooseOutputFormat(options.output, std::nullopt, options.outputFormat, error)) {
      std::fprintf(stderr, "quillmere-host: %s\n", error.c_str());
      return kExitUsage;
    }
    if (!checkWritable(options.output, error)) {
      std::fprintf(stderr, "quillmere-host: %s\n", error.c_str());
      return kExitOutput;
    }
  }
  if (options.plugin.empty()) options.plugin = defaultPluginPath(argv[0]);
  AudioData input;
  if (!options.input.empty() && !readAudioFile(options.input, input, error)) {
    std::fprintf(stderr, "quillmere-host: %s\n", error.c_str());
    return kExitInput;
  }
  std::signal(SIGINT, onSignal);
  std::signal(SIGTERM, onSignal);
  PluginOutputCapture capture;
  options.capture.toolTellsRefusals = true;
  if (!capture.start(options.capture, error)) {
    std::fprintf(stderr, "quillmere-host: %s\n", error.c_str());
    return kExitOutput;
  }
  PluginHost host;
  const int status = play(options, input, host);
  host.unload();
  capture.stop();
  return status;
}
