// quillmere-info PLUGIN.so: prints what a host's scanner sees of a VST 2.4
// plug-in. Exit status: see ExitCodes.h.
#include <cstdio>
#include <string>

#include "tools/ExitCodes.h"
#include "tools/host/PluginHost.h"

namespace {

using quillmere::PluginHost;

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

void printInfo(PluginHost& host, const char* path) {
  const AEffect& record = *host.effect();
  std::printf("Plug-in:        %s\n", path);
  std::printf("Name:           %s\n", host.effectName().c_str());
  std::printf("Vendor:         %s\n", host.vendorString().c_str());
  std::printf("Product:        %s\n", host.productString().c_str());
  std::printf("Vendor version: %ld\n", static_cast<long>(host.dispatch(effGetVendorVersion)));
  std::printf("Unique id:      %s (0x%08x)\n", fourCharacters(record.uniqueID).c_str(),
              static_cast<unsigned>(record.uniqueID));
  const VstIntPtr category = host.dispatch(effGetPlugCategory);
  std::printf("Category:       %ld (%s)\n", static_cast<long>(category), categoryName(category));
  std::printf("VST version:    %ld\n", static_cast<long>(host.dispatch(effGetVstVersion)));
  std::printf("Inputs:         %d\n", record.numInputs);
  std::printf("Outputs:        %d\n", record.numOutputs);
  std::printf("Programs:       %d (current: \"%s\")\n", record.numPrograms,
              host.programName().c_str());
  std::printf("Latency:        %d samples\n", record.initialDelay);
  std::printf("Tail size:      %ld samples\n", static_cast<long>(host.dispatch(effGetTailSize)));
  std::printf("Flags:          0x%x%s\n", static_cast<unsigned>(record.flags),
              flagNames(record.flags).c_str());
  std::printf("Parameters:     %d\n", record.numParams);
  for (VstInt32 index = 0; index < record.numParams; ++index) {
    std::printf("  %3d  %-24s label \"%s\"  display \"%s\"  value %g\n", index,
                host.parameterName(index).c_str(), host.parameterLabel(index).c_str(),
                host.parameterDisplay(index).c_str(), static_cast<double>(host.getParameter(index)));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 || std::string(argv[1]) == "-h" || std::string(argv[1]) == "--help") {
    std::fprintf(argc == 2 ? stdout : stderr,
                 "usage: quillmere-info PLUGIN.so\n"
                 "Loads a Linux VST 2.4 plug-in and prints its properties.\n"
                 "Exit status: 0 ok, 1 usage, 2 not a loadable VST 2 plug-in.\n");
    return argc == 2 ? quillmere::kExitOk : quillmere::kExitUsage;
  }
  PluginHost host;
  if (host.load(argv[1]) != PluginHost::LoadResult::Loaded) {
    std::fprintf(stderr, "quillmere-info: %s\n", host.errorText().c_str());
    return quillmere::kExitPlugin;
  }
  host.setSampleRate(kScanSampleRate);
  host.setBlockSize(kScanBlockSize);
  printInfo(host, argv[1]);
  std::fflush(stdout);
  return quillmere::kExitOk;
}
