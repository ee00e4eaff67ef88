// quillmere-info [-v] [--log FILE] PLUGIN.so: prints what a host's scanner
// sees of a VST 2.4 plug-in; standard output holds the report only.
// Exit status: see ExitCodes.h.
#include <cstdio>
#include <string>

#include "tools/ExitCodes.h"
#include "tools/ToolVersion.h"
#include "tools/host/PluginHost.h"
#include "tools/host/PluginOutputCapture.h"

namespace {

using quillmere::PluginHost;
using quillmere::PluginOutputCapture;

constexpr float kScanSampleRate = 44100.0f;
constexpr VstInt32 kScanBlockSize = 512;

std::string fourCharacters(VstInt32 id) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    const char c = static_cast<char>((static_cast<std::uint32_t>(id) >> shift) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

const char* categoryName(VstIntPtr category) {
  static const char* const names[] = {"unknown",    "effect",         "synth",   "analysis",
                                      "mastering",  "spacializer",    "room fx", "surround fx",
                                      "restoration", "offline process", "shell",  "generator"};
  if (category < 0 || category >= static_cast<VstIntPtr>(sizeof(names) / sizeof(names[0])))
    return "?";
  return names[category];
}

std::string flagNames(VstInt32 flags) {
  struct Named {
    VstInt32 flag;
    const char* name;
  };
  static const Named known[] = {{effFlagsHasEditor, "HasEditor"},
                                {effFlagsCanReplacing, "CanReplacing"},
                                {effFlagsProgramChunks, "ProgramChunks"},
                                {effFlagsIsSynth, "IsSynth"},
                                {effFlagsNoSoundInStop, "NoSoundInStop"},
                                {effFlagsCanDoubleReplacing, "CanDoubleReplacing"}};
  std::string text;
  VstInt32 rest = flags;
  for (const Named& entry : known) {
    if (!(flags & entry.flag)) continue;
    text += ' ';
    text += entry.name;
    rest &= ~entry.flag;
  }
  if (rest) {
    char others[32];
    std::snprintf(others, sizeof(others), " (others 0x%x)", static_cast<unsigned>(rest));
    text += others;
  }
  return text;
}

void printInfo(PluginHost& host, const char* path, std::FILE* out) {
  const AEffect& record = *host.effect();
  std::fprintf(out, "Plug-in:        %s\n", path);
  std::fprintf(out, "Name:           %s\n", host.effectName().c_str());
  std::fprintf(out, "Vendor:         %s\n", host.vendorString().c_str());
  std::fprintf(out, "Product:        %s\n", host.productString().c_str());
  std::fprintf(out, "Vendor version: %ld\n", static_cast<long>(host.dispatch(effGetVendorVersion)));
  std::fprintf(out, "Unique id:      %s (0x%08x)\n", fourCharacters(record.uniqueID).c_str(),
              static_cast<unsigned>(record.uniqueID));
  const VstIntPtr category = host.dispatch(effGetPlugCategory);
  std::fprintf(out, "Category:       %ld (%s)\n", static_cast<long>(category), categoryName(category));
  std::fprintf(out, "VST version:    %ld\n", static_cast<long>(host.dispatch(effGetVstVersion)));
  std::fprintf(out, "Inputs:         %d\n", record.numInputs);
  std::fprintf(out, "Outputs:        %d\n", record.numOutputs);
  std::fprintf(out, "Programs:       %d (current: \"%s\")\n", record.numPrograms,
              host.programName().c_str());
  std::fprintf(out, "Latency:        %d samples\n", record.initialDelay);
  std::fprintf(out, "Tail size:      %ld samples\n", static_cast<long>(host.dispatch(effGetTailSize)));
  std::fprintf(out, "Flags:          0x%x%s\n", static_cast<unsigned>(record.flags),
              flagNames(record.flags).c_str());
  std::fprintf(out, "Parameters:     %d\n", record.numParams);
  for (VstInt32 index = 0; index < record.numParams; ++index) {
    std::fprintf(out, "  %3d  %-24s label \"%s\"  display \"%s\"  value %g\n", index,
                host.parameterName(index).c_str(), host.parameterLabel(index).c_str(),
                host.parameterDisplay(index).c_str(), static_cast<double>(host.getParameter(index)));
  }
}

constexpr char kUsage[] =
    "usage: quillmere-info [-v] [--log FILE] PLUGIN.so\n"
    "Loads a Linux VST 2.4 plug-in and prints its properties on standard output.\n"
    "What the plug-in itself prints goes to FILE with --log, to standard error with\n"
    "-v (prefixed 'plug-in: '); by default only its warnings show there.\n"
    "  -h, --help     this text\n"
    "      --version  the tool's version\n"
    "Exit status: 0 ok, 1 usage, 2 not a loadable VST 2 plug-in, 4 log not writable.\n";

struct InfoOptions {
  PluginOutputCapture::Options capture;
  std::string plugin;
  bool help = false;
  bool version = false;
};

// False with the reason for a malformed command line.
bool parseInfoOptions(int argc, char** argv, InfoOptions& options, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "-h" || argument == "--help") {
      options.help = true;
    } else if (argument == "--version") {
      options.version = true;
    } else if (argument == "-v" || argument == "--verbose") {
      options.capture.verbose = true;
    } else if (argument == "--log" && i + 1 < argc) {
      options.capture.logPath = argv[++i];
    } else if (argument.rfind("--log=", 0) == 0) {
      options.capture.logPath = argument.substr(6);
    } else if (!argument.empty() && argument[0] != '-' && options.plugin.empty()) {
      options.plugin = argument;
    } else {
      error = argument == "--log"           ? "--log needs a file"
              : argument[0] == '-'          ? "unknown option: " + argument
                                            : "one plug-in at a time: " + argument;
      return false;
    }
  }
  if (options.help || options.version || !options.plugin.empty()) return true;
  error = "expected PLUGIN.so";
  return false;
}

int report(const InfoOptions& options) {
  PluginHost host;
  if (host.load(options.plugin) != PluginHost::LoadResult::Loaded) {
    PluginOutputCapture::say("quillmere-info: %s", host.errorText().c_str());
    return quillmere::kExitPlugin;
  }
  host.setSampleRate(kScanSampleRate);
  host.setBlockSize(kScanBlockSize);
  std::FILE* out = PluginOutputCapture::toolOut();
  printInfo(host, options.plugin.c_str(), out);
  std::fflush(out);
  return quillmere::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  InfoOptions options;
  std::string error;
  if (!parseInfoOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "quillmere-info: %s (see quillmere-info --help)\n", error.c_str());
    return quillmere::kExitUsage;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return quillmere::kExitOk;
  }
  if (options.version) {
    std::printf("quillmere-info %s\n", quillmere::kToolVersion);
    return quillmere::kExitOk;
  }
  PluginOutputCapture capture;
  if (!capture.start(options.capture, error)) {
    std::fprintf(stderr, "quillmere-info: %s\n", error.c_str());
    return quillmere::kExitOutput;
  }
  const int status = report(options);
  capture.stop();
  return status;
}
