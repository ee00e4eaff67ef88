#include "bench/InstanceMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace bench {

namespace {

// Calls per instance before its memory is read: its threads have run and
// its rings and buffers are in use.
constexpr unsigned kCallsPerInstance = 16;
constexpr unsigned kCallFrames = 512;

struct SharedFigures {
  long aloneKb = 0;
  long moreKb = 0;
  bool ok = false;
};

// Resident pages of mapped files (the libraries' code and data as they are
// touched), in KB; shared with every other process that maps them.
long residentFileKb() {
  long kb = 0;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  while (status && std::fgets(line, sizeof line, status))
    if (std::sscanf(line, "RssFile: %ld kB", &kb) == 1) break;
  if (status) std::fclose(status);
  return kb;
}

bool loadAndPlay(Contender& contender, const std::string& path, const StereoSignal& input) {
  if (!contender.load(path)) return false;
  contender.settle();
  std::vector<float> scratch(2 * kCallFrames);
  float* outputs[2] = {scratch.data(), scratch.data() + kCallFrames};
  for (unsigned call = 0; call < kCallsPerInstance; ++call) {
    const float* inputs[2] = {input[0].data() + call * kCallFrames, input[1].data() + call * kCallFrames};
    if (!contender.process(inputs, outputs, kCallFrames)) return false;
  }
  return true;
}

}  // namespace

InstanceMemory measureInstanceMemory(const ContenderFactory& factory, const std::vector<std::string>& wavPaths,
                                     const StereoSignal& input) {
  InstanceMemory result;
  if (wavPaths.size() < 2 || input.size() < 2 || input[0].size() < kCallsPerInstance * kCallFrames) return result;
  void* memory = mmap(nullptr, sizeof(SharedFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return result;
  SharedFigures* shared = new (memory) SharedFigures();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    // The child reports through `shared` only; what the instances print goes.
    const int quiet = open("/dev/null", O_WRONLY);
    if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
    // Made before the mark, as the length runs do.
    std::vector<std::unique_ptr<Contender>> instances;
    instances.push_back(factory());
    if (!restartPeakResident()) std::fprintf(stderr, "peak resident memory includes the benchmark's own\n");
    const long base = residentKb();
    const long baseFiles = residentFileKb();
    if (!loadAndPlay(*instances.back(), wavPaths[0], input)) _exit(1);
    // Ours loads its library (and FFTW's, libsndfile's...) with the first
    // instance, zita is linked in: the code pages count for neither.
    shared->aloneKb = peakResidentKb() - base - (residentFileKb() - baseFiles);
    const long first = residentKb();
    for (std::size_t i = 1; i < wavPaths.size(); ++i) {
      instances.push_back(factory());
      if (!loadAndPlay(*instances.back(), wavPaths[i], input)) _exit(1);
    }
    shared->moreKb = (residentKb() - first) / long(wavPaths.size() - 1);
    shared->ok = true;
    // The instances' teardown is no part of the figures.
    _exit(0);
  }
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  result.ok = child > 0 && shared->ok;
  result.aloneMb = double(shared->aloneKb) / 1024;
  result.moreMb = double(shared->moreKb) / 1024;
  munmap(memory, sizeof(SharedFigures));
  return result;
}

}  // namespace bench
