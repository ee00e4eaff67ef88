#include "irLib/DiagnosticCopy.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace IRLib {

namespace {

constexpr const char* kFolderName = "quillmere";
constexpr const char* kFileName = "irOut.wav";
constexpr float kCopySampleRate = 44100.0f;
constexpr mode_t kOwnerOnlyFolder = 0700;
constexpr mode_t kOwnerFile = 0600;

std::string cacheFolder() {
  // The XDG base-directory rules ignore a relative XDG_CACHE_HOME.
  const char* cacheHome = std::getenv("XDG_CACHE_HOME");
  if (cacheHome != nullptr && cacheHome[0] == '/') return cacheHome;
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == '\0') return std::string();
  return std::string(home) + "/.cache";
}

bool makeFolder(const std::string& path) {
  return ::mkdir(path.c_str(), kOwnerOnlyFolder) == 0 || errno == EEXIST;
}

}  // namespace

std::string diagnosticCopyPath() {
  const std::string folder = cacheFolder();
  if (folder.empty()) return folder;
  return folder + "/" + kFolderName + "/" + kFileName;
}

bool writeDiagnosticCopy(const WavData& data) {
  const std::string cache = cacheFolder();
  if (cache.empty() || !makeFolder(cache)) return false;
  const std::string folder = cache + "/" + kFolderName;
  if (!makeFolder(folder)) return false;
  const std::string path = folder + "/" + kFileName;
  const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, kOwnerFile);
  if (descriptor < 0) return false;
  std::FILE* file = ::fdopen(descriptor, "w+b");
  if (file == nullptr) {
    ::close(descriptor);
    return false;
  }
  writeWav(data, file, kCopySampleRate);
  return true;
}

}  // namespace IRLib
