// quillmere-soak: hours of host traffic condensed into minutes, through our
// own host and the CPU flavour of the plug-in. Prints its figures and exits
// 0 when the output matched throughout, 1 on a mismatch or unbounded memory,
// 3 (from the watchdog) on a hang, 2 on a usage or start-up error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "SoakRun.h"

namespace {

// Sanitizer runtimes keep freed memory in quarantine and shadow it: the
// resident size then says nothing about the plug-in, so it is only reported.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kResidentSizeMeaningful = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kResidentSizeMeaningful = false;
#else
constexpr bool kResidentSizeMeaningful = true;
#endif
#else
constexpr bool kResidentSizeMeaningful = true;
#endif

constexpr double kQuickAudioSeconds = 75.0;
// Growth of the resident size after the first quarter that still counts as
// bounded: the host's and the verifier's buffers settle within it.
constexpr std::uint64_t kAllowedGrowthKiB = 96 * 1024;

void usage() {
  std::fprintf(stderr,
               "usage: quillmere-soak [--plugin PATH] [--audio-seconds S] [--speed X] [--seed N]\n"
               "                      [--watchdog S] [--no-editor]\n"
               "  --audio-seconds  audio rendered (default 600; 75 with QUILLMERE_CI_QUICK set)\n"
               "  --speed          times real time, 0 = as fast as possible (default 8)\n");
}

bool parse(int argc, char** argv, soak::SoakOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* text = nullptr;
    if (option == "--no-editor") {
      options.editor = false;
    } else if (option == "--plugin" && (text = value())) {
      options.pluginPath = text;
    } else if (option == "--audio-seconds" && (text = value())) {
      options.audioSeconds = std::atof(text);
    } else if (option == "--speed" && (text = value())) {
      options.speed = std::atof(text);
    } else if (option == "--seed" && (text = value())) {
      options.seed = std::strtoull(text, nullptr, 10);
    } else if (option == "--watchdog" && (text = value())) {
      options.watchdogSeconds = std::atof(text);
    } else {
      return false;
    }
  }
  return options.audioSeconds > 0.0 && options.speed >= 0.0 && options.watchdogSeconds > 0.0;
}

void print(const soak::SoakOptions& options, const soak::SoakFigures& figures) {
  const soak::VerifierFigures& verifier = figures.verifier;
  std::printf("soak: %.1f s of audio (%llu frames, %llu calls, largest block %u) in %.1f s wall, seed %llu\n",
              static_cast<double>(figures.frames) / 44100.0, static_cast<unsigned long long>(figures.frames),
              static_cast<unsigned long long>(figures.calls), figures.largestBlock, figures.wallSeconds,
              static_cast<unsigned long long>(options.seed));
  std::printf("soak: loads %u good, %u bad; %u engine epochs, %u dry-path epochs, %u without effect\n",
              figures.goodLoads, figures.badLoads, verifier.engineEpochs, verifier.dryEpochs,
              verifier.loadsWithoutEffect);
  std::printf("soak: %llu automation calls from two threads; editor opened %u times; destroyed %s\n",
              static_cast<unsigned long long>(figures.automationCalls), figures.editorOpenings,
              figures.destruction.c_str());
  std::printf("soak: %llu output frames checked, worst engine error %.2e of the block peak\n",
              static_cast<unsigned long long>(verifier.samplesChecked), verifier.worstRelativeError);
  std::printf("soak: peak resident size %llu MiB; after warm-up %llu MiB, at most %llu MiB later\n",
              static_cast<unsigned long long>(figures.peakRssKiB / 1024),
              static_cast<unsigned long long>(figures.rssAfterWarmUpKiB / 1024),
              static_cast<unsigned long long>(figures.largestRssAfterWarmUpKiB / 1024));
  for (const std::string& failure : verifier.failures) std::printf("soak: MISMATCH: %s\n", failure.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  soak::SoakOptions options;
  options.pluginPath = QUILLMERE_SOAK_PLUGIN;
  if (std::getenv("QUILLMERE_CI_QUICK")) options.audioSeconds = kQuickAudioSeconds;
  if (!parse(argc, argv, options)) {
    usage();
    return 2;
  }
  soak::SoakFigures figures;
  try {
    figures = soak::runSoak(options);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "soak: cannot run: %s\n", error.what());
    return 2;
  }
  print(options, figures);
  bool ok = figures.verifier.failures.empty();
  if (figures.goodLoads == 0 || figures.verifier.engineEpochs == 0) {
    std::printf("soak: FAILED: no good load took effect\n");
    ok = false;
  }
  if (kResidentSizeMeaningful && figures.rssAfterWarmUpKiB > 0 &&
      figures.largestRssAfterWarmUpKiB > figures.rssAfterWarmUpKiB + kAllowedGrowthKiB) {
    std::printf("soak: FAILED: resident size grew by more than %llu MiB after warm-up\n",
                static_cast<unsigned long long>(kAllowedGrowthKiB / 1024));
    ok = false;
  }
  std::printf("soak: %s\n", ok ? "PASSED" : "FAILED");
  return ok ? 0 : 1;
}
