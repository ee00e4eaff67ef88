#include "bench/InstanceMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "bench/BenchSignals.h"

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

// The probe itself, in the process that reports: the first instance's
// figures, then the others'.
bool probe(const ContenderFactory& factory, const std::vector<std::string>& wavPaths, SharedFigures& figures) {
  const StereoSignal input = makeNoiseInput(kCallsPerInstance * kCallFrames, 0x5eed1234u);
  // The instances print; the figures go to the parent alone.
  const int quiet = open("/dev/null", O_WRONLY);
  if (quiet >= 0) dup2(quiet, STDOUT_FILENO);
  // Made before the mark, as the length runs do.
  std::vector<std::unique_ptr<Contender>> instances;
  instances.push_back(factory());
  if (!restartPeakResident()) std::fprintf(stderr, "peak resident memory includes the benchmark's own\n");
  const long base = residentKb();
  const long baseFiles = residentFileKb();
  if (!loadAndPlay(*instances.back(), wavPaths[0], input)) return false;
  // Ours loads its library (and FFTW's, libsndfile's...) with the first
  // instance, zita is linked in: the code pages count for neither.
  figures.aloneKb = peakResidentKb() - base - (residentFileKb() - baseFiles);
  const long first = residentKb();
  for (std::size_t i = 1; i < wavPaths.size(); ++i) {
    instances.push_back(factory());
    if (!loadAndPlay(*instances.back(), wavPaths[i], input)) return false;
  }
  figures.moreKb = (residentKb() - first) / long(wavPaths.size() - 1);
  figures.ok = true;
  // The instances' teardown is no part of the figures.
  return true;
}

InstanceMemory toMegabytes(const SharedFigures& figures) {
  InstanceMemory result;
  result.ok = figures.ok;
  result.aloneMb = double(figures.aloneKb) / 1024;
  result.moreMb = double(figures.moreKb) / 1024;
  return result;
}

}  // namespace

InstanceMemory measureInstanceMemory(const ContenderFactory& factory, const std::vector<std::string>& wavPaths) {
  if (wavPaths.size() < 2) return InstanceMemory{};
  void* memory = mmap(nullptr, sizeof(SharedFigures), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return InstanceMemory{};
  SharedFigures* shared = new (memory) SharedFigures();
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) _exit(probe(factory, wavPaths, *shared) ? 0 : 1);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  const InstanceMemory result = child > 0 ? toMegabytes(*shared) : InstanceMemory{};
  munmap(memory, sizeof(SharedFigures));
  return result;
}

InstanceMemory measureInstanceMemoryAfresh(const std::string& contender, const std::vector<std::string>& wavPaths) {
  if (wavPaths.size() < 2) return InstanceMemory{};
  int report[2];
  if (pipe(report) != 0) return InstanceMemory{};
  std::vector<std::string> words{"/proc/self/exe", kMemoryProbeOption, contender, std::to_string(report[1])};
  words.insert(words.end(), wavPaths.begin(), wavPaths.end());
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  arguments.push_back(nullptr);
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    close(report[0]);
    execv("/proc/self/exe", arguments.data());
    _exit(127);
  }
  close(report[1]);
  SharedFigures figures;
  std::FILE* answer = child > 0 ? fdopen(report[0], "r") : nullptr;
  int ok = 0;
  if (answer && std::fscanf(answer, "%d %ld %ld", &ok, &figures.aloneKb, &figures.moreKb) == 3) figures.ok = ok == 1;
  if (answer) std::fclose(answer);
  else close(report[0]);
  int status = 0;
  if (child > 0) waitpid(child, &status, 0);
  return toMegabytes(figures);
}

int runMemoryProbe(const ContenderFactory& factory, int reportFd, const std::vector<std::string>& wavPaths) {
  SharedFigures figures;
  const bool done = wavPaths.size() >= 2 && probe(factory, wavPaths, figures);
  const std::string line = std::to_string(done ? 1 : 0) + " " + std::to_string(figures.aloneKb) + " " +
                           std::to_string(figures.moreKb) + "\n";
  const bool written = write(reportFd, line.data(), line.size()) == ssize_t(line.size());
  close(reportFd);
  _exit(done && written ? 0 : 1);
}

}  // namespace bench
