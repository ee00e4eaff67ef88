#include "tools/RenderOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "irLib/ParameterTable.h"
#include "tools/LevelValue.h"

namespace quillmere {
namespace {

constexpr int kMaxBlockSize = 1 << 20;
constexpr long kMaxParameterIndex = 1 << 20;
constexpr double kMaxTailSeconds = 3600.0;

enum LongOnly : int {
  kRandomBlocks = 1000,
  kChunkIn,
  kChunkOut,
  kCompensate,
  kZeroLatency,
  kProgress,
  kImpulseResponse,
  kDevice,
  kDry,
  kWet,
  kIn,
  kOut,
  kTail,
  kBits,
  kLog,
  kOutputGain,
  kVersion,
};

constexpr double kMinOutputGainDecibels = -120.0;
constexpr double kMaxOutputGainDecibels = 40.0;

bool parseLong(const char* text, long minimum, long maximum, long& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtol(text, &end, 10);
  return errno == 0 && end != text && *end == 0 && value >= minimum && value <= maximum;
}

bool parseFloat(const char* text, float& value) {
  errno = 0;
  char* end = nullptr;
  value = std::strtof(text, &end);
  return errno == 0 && end != text && *end == 0 && std::isfinite(value);
}

bool parseTail(const char* text, RenderOptions& options) {
  if (std::string(text) == "auto") {
    options.tailMode = TailMode::Auto;
    return true;
  }
  errno = 0;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  if (errno != 0 || end == text || *end != 0 || !(seconds >= 0.0 && seconds <= kMaxTailSeconds)) return false;
  options.tailMode = TailMode::Seconds;
  options.tailSeconds = seconds;
  return true;
}

// VST 2 parameters are normalised: 0 to 1.
bool parseParameter(const char* text, ParameterSetting& setting) {
  const std::string assignment = text;
  const std::size_t equals = assignment.find('=');
  if (equals == std::string::npos) return false;
  long index = 0;
  if (!parseLong(assignment.substr(0, equals).c_str(), 0, kMaxParameterIndex, index)) return false;
  setting.index = static_cast<int>(index);
  return parseFloat(assignment.c_str() + equals + 1, setting.value) && setting.value >= 0.0f && setting.value <= 1.0f;
}

// One option that getopt_long found, with its argument; false, with `error`
// set, when the argument is not acceptable or the option unknown (`spelled`
// is the word on the command line, for the message).
bool applyOption(int code, const char* argument, const char* spelled, RenderOptions& options, std::string& error) {
  long number = 0;
  float level = 0.0f;
  switch (code) {
    case 'b':
      if (!parseLong(argument, 1, kMaxBlockSize, number)) {
        error = "block size must be 1 to " + std::to_string(kMaxBlockSize);
        return false;
      }
      options.blockSize = static_cast<int>(number);
      break;
    case kRandomBlocks:
      if (!parseLong(argument, 0, std::numeric_limits<std::uint32_t>::max(), number)) {
        error = "random-blocks needs an unsigned 32-bit seed";
        return false;
      }
      options.randomBlockSeed = static_cast<std::uint32_t>(number);
      break;
    case 'p': {
      ParameterSetting setting{};
      if (!parseParameter(argument, setting)) {
        error = std::string("parameter setting must be IDX=VALUE, VALUE 0 to 1: ") + argument;
        return false;
      }
      options.parameters.push_back(setting);
      break;
    }
    case kChunkIn: options.chunkIn = argument; break;
    case kChunkOut: options.chunkOut = argument; break;
    case kCompensate: options.compensate = true; break;
    case kZeroLatency: options.quillmereFields.zeroLatency = true; break;
    case kProgress: options.progress = true; break;
    case kTail:
      if (!parseTail(argument, options)) {
        error = std::string("tail must be auto or 0 to 3600 seconds: ") + argument;
        return false;
      }
      break;
    case kBits: {
      SampleFormat format{};
      if (!parseSampleFormat(argument, format)) {
        error = std::string("bits must be 16, 24 or 32f: ") + argument;
        return false;
      }
      options.sampleFormat = format;
      break;
    }
    case kOutputGain:
      if (!parseGainDecibels(argument, kMinOutputGainDecibels, kMaxOutputGainDecibels, options.outputGain, error)) {
        error = "output-" + error;
        return false;
      }
      break;
    case kVersion: options.showVersion = true; return true;
    case kLog: options.logPath = argument; break;
    case 'v': options.verbose = true; break;
    case kImpulseResponse: options.quillmereFields.impulseResponsePath = argument; break;
    case kDevice:
      if (!parseLong(argument, 0, std::numeric_limits<std::int32_t>::max(), number)) {
        error = "device must be a non-negative index";
        return false;
      }
      options.quillmereFields.deviceIndex = static_cast<std::int32_t>(number);
      break;
    case kDry:
    case kWet:
    case kIn:
    case kOut: {
      if (!parseLevel(argument, level, error)) {
        error = std::string(code == kDry ? "--dry" : code == kWet ? "--wet" : code == kIn ? "--in" : "--out") + ": " + error;
        return false;
      }
      std::optional<float>& slot = code == kDry   ? options.quillmereFields.dry
                                   : code == kWet ? options.quillmereFields.wet
                                   : code == kIn  ? options.quillmereFields.in
                                                  : options.quillmereFields.out;
      slot = level;
      break;
    }
    case 'h': options.showHelp = true; return true;
    default:
      error = std::string("unknown or incomplete option: ") + spelled;
      return false;
  }
  return true;
}

}  // namespace

const char* renderUsage() {
  return "usage: quillmere-render [options] PLUGIN.so in.wav out.wav\n"
         "Renders a sound file through a Linux VST 2.4 plug-in at the file's sample rate and\n"
         "writes the plug-in's output channels in the format out's name asks for: .wav,\n"
         ".flac, .aiff (.aif) or .ogg (.oga). A file with fewer channels than the plug-in's\n"
         "inputs feeds its first channel to the rest. OUT may not be IN.\n"
         "  -b, --block N          host block size in frames (default 512)\n"
         "      --random-blocks S  random block sizes, uniform in 1..N, from seed S\n"
         "  -p, --param IDX=VAL    set parameter IDX to VAL (0 to 1) before rendering\n"
         "                         (repeatable)\n"
         "      --chunk-in FILE    restore the plug-in's chunk from FILE (effSetChunk)\n"
         "      --chunk-out FILE   save the plug-in's chunk to FILE after rendering\n"
         "      --compensate       drop the plug-in's first initialDelay output frames (its\n"
         "                         latency) and render as many frames more, so the output\n"
         "                         lines up with the input; the length stays the input's\n"
         "      --tail SECONDS     render SECONDS more past the input's end (silence in), so\n"
         "                         the reverb's tail is kept; the output grows by as much\n"
         "      --tail auto        render past the input's end until the output has stayed\n"
         "                         below -120 dBFS for 0.1 s (the file ends where it fell\n"
         "                         below) or, for Quillmere, the impulse response's length\n"
         "                         has passed; without --compensate the latency is added\n"
         "      --bits 16|24|32f   output samples: 16 or 24-bit PCM with triangular dither,\n"
         "                         or 32-bit float (the default; FLAC: 24, and 16 or 24\n"
         "                         only; Ogg Vorbis takes none); a clipped integer output\n"
         "                         says how many samples clipped and the gain that avoids it\n"
         "      --output-gain G    multiply the output by G dB (-120 to +40, \"-3\" or \"-3dB\")\n"
         "      --progress         one progress line on standard error, with the time left\n"
         "      --log FILE         write everything the plug-in prints to FILE\n"
         "  -v, --verbose          show everything the plug-in prints (prefixed 'plug-in: ')\n"
         "                         and its automation; by default only its warnings show\n"
         "  -h, --help             this text\n"
         "      --version          the tool's version\n"
         "Quillmere's chunk layout only (the settings chunk, fed with effSetChunk\n"
         "after --chunk-in and before --param):\n"
         "      --ir PATH          impulse-response file (made absolute for the chunk)\n"
         "      --device N         CUDA device index\n"
         "      --zero-latency     no latency: the first 8192 samples of the impulse response\n"
         "                         are convolved in the audio callback (saved in the chunk)\n"
         "      --dry V --wet V --in V --out V   the four levels: a gain from 0 to 1, or\n"
         "                         decibels from -inf dB to 0 dB (\"--wet -6dB\", \"--dry -inf\")\n"
         "These are refused for a plug-in other than Quillmere.\n"
         "Exit status: 0 ok, 1 usage, 2 plug-in not loadable, 3 input unreadable or impulse\n"
         "response refused, 4 output not writable.\n";
}

bool parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error) {
  static const option longOptions[] = {
      {"block", required_argument, nullptr, 'b'},
      {"param", required_argument, nullptr, 'p'},
      {"help", no_argument, nullptr, 'h'},
      {"random-blocks", required_argument, nullptr, kRandomBlocks},
      {"chunk-in", required_argument, nullptr, kChunkIn},
      {"chunk-out", required_argument, nullptr, kChunkOut},
      {"compensate", no_argument, nullptr, kCompensate},
      {"zero-latency", no_argument, nullptr, kZeroLatency},
      {"progress", no_argument, nullptr, kProgress},
      {"ir", required_argument, nullptr, kImpulseResponse},
      {"device", required_argument, nullptr, kDevice},
      {IRLib::controlRow(IRLib::kDryVol).toolOption, required_argument, nullptr, kDry},
      {IRLib::controlRow(IRLib::kWetVol).toolOption, required_argument, nullptr, kWet},
      {IRLib::controlRow(IRLib::kInVol).toolOption, required_argument, nullptr, kIn},
      {IRLib::controlRow(IRLib::kOutVol).toolOption, required_argument, nullptr, kOut},
      {"tail", required_argument, nullptr, kTail},
      {"bits", required_argument, nullptr, kBits},
      {"log", required_argument, nullptr, kLog},
      {"verbose", no_argument, nullptr, 'v'},
      {"output-gain", required_argument, nullptr, kOutputGain},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0}};
  optind = 1;
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv, "b:p:hv", longOptions, nullptr)) != -1) {
    const char* spelled = optind > 0 && optind <= argc ? argv[optind - 1] : "?";
    if (!applyOption(code, optarg, spelled, options, error)) return false;
    if (code == 'h' || code == kVersion) return true;
  }
  if (argc - optind != 3) {
    error = argc - optind < 3 ? "expected PLUGIN.so in.wav out.wav" : "expected PLUGIN.so in.wav out.wav, and nothing after them: " + std::string(argv[optind + 3]);
    return false;
  }
  options.pluginPath = argv[optind];
  options.inputPath = argv[optind + 1];
  options.outputPath = argv[optind + 2];
  return true;
}

}  // namespace quillmere
