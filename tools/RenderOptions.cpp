#include "tools/RenderOptions.h"

#include <getopt.h>

#include <cerrno>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "irLib/ParameterTable.h"
#include "irLib/ShapingControls.h"
#include "tools/AudioFile.h"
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
  // Control i of the table (a shaping control) is option kShapingBase + i.
  kShapingBase = 2000,
};

constexpr double kMinOutputGainDecibels = -120.0;
constexpr double kMaxOutputGainDecibels = 40.0;

// A number followed by one of `units` (lower case; scale of each); the unit
// may be left out when `bareScale` is positive.
struct Unit {
  const char* name;
  double scale;
};

bool parseWithUnit(const std::string& text, std::initializer_list<Unit> units, double bareScale, double& value) {
  errno = 0;
  char* end = nullptr;
  const double number = std::strtod(text.c_str(), &end);
  if (errno != 0 || end == text.c_str() || !std::isfinite(number)) return false;
  std::string unit(end);
  while (!unit.empty() && unit.front() == ' ') unit.erase(unit.begin());
  for (char& c : unit) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (unit.empty()) {
    if (!(bareScale > 0.0)) return false;
    value = number * bareScale;
    return true;
  }
  for (const Unit& candidate : units) {
    if (unit == candidate.name) {
      value = number * candidate.scale;
      return true;
    }
  }
  return false;
}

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

bool parseShapingOption(const IRLib::ControlRow& row, const char* argument, RenderOptions& options,
                        std::string& error);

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
      if (code >= kShapingBase + IRLib::kLevelCount && code < kShapingBase + IRLib::kParameterCount)
        return parseShapingOption(IRLib::controlRow(code - kShapingBase), argument, options, error);
      error = std::string("unknown or incomplete option: ") + spelled;
      return false;
  }
  return true;
}

// A shaping control's argument to its parameter value (the response's times
// wait for the response: `deferred`).
bool parseShapingOption(const IRLib::ControlRow& row, const char* argument, RenderOptions& options,
                        std::string& error) {
  auto& slot = options.quillmereFields.shaping[static_cast<std::size_t>(row.index - IRLib::kLevelCount)];
  const std::string text = argument ? argument : "";
  double amount = 0.0;
  bool parsed = false;
  switch (row.display) {
    case IRLib::DisplayRule::preDelay:
      parsed = parseSeconds(text, amount) && amount >= 0.0 && amount <= IRLib::kMaxPreDelayMilliseconds / 1000.0;
      if (parsed) slot = static_cast<float>(IRLib::preDelayValue(amount));
      break;
    case IRLib::DisplayRule::responseTime:
    case IRLib::DisplayRule::length:
      if (row.display == IRLib::DisplayRule::length && text == "all") {
        amount = std::numeric_limits<double>::infinity();
        parsed = true;
      } else {
        parsed = parseSeconds(text, amount) && amount >= 0.0;
      }
      if (parsed) options.responseTimes.push_back(ResponseTimeSetting{row.index, amount});
      break;
    case IRLib::DisplayRule::stretch:
      parsed = parsePercent(text, amount) && amount >= IRLib::kLowestStretch && amount <= IRLib::kHighestStretch;
      if (parsed) slot = static_cast<float>(IRLib::stretchValue(amount));
      break;
    case IRLib::DisplayRule::onOff:
      slot = static_cast<float>(IRLib::reverseValue(true));
      parsed = true;
      break;
    case IRLib::DisplayRule::lowCut:
      parsed = parseHertz(text, amount) &&
               (amount == 0.0 || (amount >= IRLib::kLowCutLowestHertz && amount <= IRLib::kLowCutHighestHertz));
      if (parsed) slot = static_cast<float>(IRLib::lowCutValue(amount));
      break;
    case IRLib::DisplayRule::highCut:
      parsed = parseHertz(text, amount) &&
               (amount == 0.0 || (amount >= IRLib::kHighCutLowestHertz && amount <= IRLib::kHighCutHighestHertz));
      if (parsed) slot = static_cast<float>(IRLib::highCutValue(amount));
      break;
    case IRLib::DisplayRule::width:
      parsed = parsePercent(text, amount) && amount >= 0.0 && amount <= IRLib::kHighestWidth;
      if (parsed) slot = static_cast<float>(IRLib::widthValue(amount));
      break;
    case IRLib::DisplayRule::decibels: break;
  }
  if (!parsed) error = std::string("--") + row.toolOption + ": not a value in its range and unit: " + text;
  return parsed;
}

}  // namespace

bool parseSeconds(const std::string& text, double& seconds) {
  return parseWithUnit(text, {{"ms", 0.001}, {"s", 1.0}}, 0.0, seconds);
}

bool parseHertz(const std::string& text, double& hertz) {
  if (text == "off") {
    hertz = 0.0;
    return true;
  }
  return parseWithUnit(text, {{"hz", 1.0}, {"khz", 1000.0}}, 0.0, hertz);
}

bool parsePercent(const std::string& text, double& ratio) { return parseWithUnit(text, {{"%", 0.01}}, 0.01, ratio); }

bool resolveResponseTimes(RenderOptions& options, const std::string& responsePath, std::string& error) {
  if (options.responseTimes.empty()) return true;
  AudioData response;
  if (responsePath.empty() || !readAudioFile(responsePath, response, error) || response.sampleRate <= 0) {
    if (error.empty()) error = "the response's times (--start, --length, --fade-in, --fade-out) need its file";
    return false;
  }
  const double seconds = static_cast<double>(response.frames()) / response.sampleRate;
  for (const ResponseTimeSetting& setting : options.responseTimes) {
    const bool length = IRLib::controlRow(setting.index).display == IRLib::DisplayRule::length;
    const double value = length ? IRLib::lengthValue(setting.seconds, seconds)
                                : IRLib::responseTimeValue(setting.seconds, seconds);
    options.quillmereFields.shaping[static_cast<std::size_t>(setting.index - IRLib::kLevelCount)] =
        static_cast<float>(value);
  }
  return true;
}

namespace {

const char* usageHead();
const char* usageTail();

const char* shapingHelp(const IRLib::ControlRow& row) {
  switch (row.index) {
    case IRLib::kPreDelay: return "delay of the reverb, 0-500ms";
    case IRLib::kStart: return "cut the response before TIME";
    case IRLib::kLength: return "cut the response TIME after its start";
    case IRLib::kFadeIn: return "raised-cosine rise from the start";
    case IRLib::kFadeOut: return "raised-cosine fall to the end";
    case IRLib::kStretch: return "response resampled in time, 50-200%";
    case IRLib::kReverse: return "response played backwards";
    case IRLib::kLowCut: return "12 dB/octave low cut of the reverb, 20Hz-1kHz";
    case IRLib::kHighCut: return "12 dB/octave high cut of the reverb, 1-20kHz";
    case IRLib::kWidth: return "stereo width of the reverb, 0-200%";
    default: return "";
  }
}

// One line per shaping control, from the table.
std::string shapingUsage() {
  std::string lines;
  for (const IRLib::ControlRow& row : IRLib::kControls) {
    if (row.index < IRLib::kLevelCount) continue;
    std::string option = std::string("      --") + row.toolOption;
    switch (row.display) {
      case IRLib::DisplayRule::preDelay: option += " TIME"; break;
      case IRLib::DisplayRule::responseTime: option += " TIME"; break;
      case IRLib::DisplayRule::length: option += " TIME|all"; break;
      case IRLib::DisplayRule::stretch:
      case IRLib::DisplayRule::width: option += " PERCENT"; break;
      case IRLib::DisplayRule::lowCut:
      case IRLib::DisplayRule::highCut: option += " FREQ|off"; break;
      case IRLib::DisplayRule::onOff:
      case IRLib::DisplayRule::decibels: break;
    }
    option.resize(std::max<std::size_t>(option.size() + 1, 29), ' ');
    lines += option + shapingHelp(row) + "\n";
  }
  return lines;
}

}  // namespace

const char* renderUsage() {
  static const std::string usage = std::string(usageHead()) + shapingUsage() + usageTail();
  return usage.c_str();
}

namespace {

const char* usageHead() {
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
         "The shaping controls (saved in the chunk; times in ms or s, frequencies in Hz\n"
         "or kHz, ratios in %):\n";
}

const char* usageTail() {
  return "These are refused for a plug-in other than Quillmere.\n"
         "Exit status: 0 ok, 1 usage, 2 plug-in not loadable, 3 input unreadable or impulse\n"
         "response refused, 4 output not writable.\n";
}

}  // namespace

bool parseRenderOptions(int argc, char** argv, RenderOptions& options, std::string& error) {
  static const std::vector<option> longOptions = [] {
    std::vector<option> options = {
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
        {"version", no_argument, nullptr, kVersion}};
    for (const IRLib::ControlRow& row : IRLib::kControls) {
      if (row.index < IRLib::kLevelCount) continue;
      const int hasArgument = row.display == IRLib::DisplayRule::onOff ? no_argument : required_argument;
      options.push_back({row.toolOption, hasArgument, nullptr, kShapingBase + row.index});
    }
    options.push_back({nullptr, 0, nullptr, 0});
    return options;
  }();
  optind = 1;
  opterr = 0;
  int code;
  while ((code = getopt_long(argc, argv, "b:p:hv", longOptions.data(), nullptr)) != -1) {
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
