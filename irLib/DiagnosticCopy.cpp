#include "irLib/DiagnosticCopy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "diagnostics/PrivateFile.h"

namespace IRLib {

namespace {

constexpr const char* kFolderName = "quillmere";
constexpr const char* kFileName = "irOut.wav";
constexpr float kCopySampleRate = 44100.0f;
// The 16-bit PCM file writeWav makes.
constexpr std::uint64_t kCopyHeaderBytes = 44;
constexpr std::uint32_t kCopyBytesPerSample = 2;

std::string cacheFolder() {
  // The XDG base-directory rules ignore a relative XDG_CACHE_HOME.
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  if (cacheHome != nullptr && cacheHome[0] == '/') return cacheHome;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.cache";
}

}  // namespace

std::string diagnosticCopyPath() {
  const std::string folder = cacheFolder();
  if (folder.empty()) return folder;
  return folder + "/" + kFolderName + "/" + kFileName;
}

bool writeDiagnosticCopy(const WavData& data, const CancellationToken* cancel) {
  const std::string path = diagnosticCopyPath();
  if (path.empty()) return false;
  diagnostics::PrivateFileWriter copy(path);
  std::FILE* stream = copy.detachedStream();
  if (stream == nullptr) return false;
  if (!writeWav(data, stream, kCopySampleRate, cancel)) return false;  // closes the stream; uncommitted: removed
  return copy.commit(kCopyHeaderBytes + std::uint64_t{kCopyBytesPerSample} * data.samples.size());
}

}  // namespace IRLib
