#include "irLib/DiagnosticCopy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "diagnostics/PrivateFile.h"
#include "irLib/DeferredRelease.h"

namespace IRLib {

namespace {

constexpr const char* kFolderName = "quillmere";
constexpr const char* kFileName = "irOut.wav";
constexpr float kCopySampleRate = 44100.0f;
// The 16-bit PCM file writeWav makes.
constexpr std::uint64_t kCopyHeaderBytes = 44;
constexpr std::uint32_t kCopyBytesPerSample = 2;

// A descriptor of a file about to lose its last name (the copy a new one
// replaces, or a stopped one's temporary file): the file system gives its
// blocks back at the last close, which then happens on the releasing thread
// instead of inside the rename or the removal (over 10 ms for 100 MB).
class LastReference {
 public:
  explicit LastReference(int descriptor) : descriptor(descriptor) {}
  LastReference(LastReference&& other) noexcept : descriptor(std::exchange(other.descriptor, -1)) {}
  LastReference& operator=(LastReference&&) = delete;
  LastReference(const LastReference&) = delete;
  ~LastReference() {
    if (descriptor >= 0) ::close(descriptor);
  }

 private:
  int descriptor;
};

// The file at `path` when it is a regular one (never waiting on a planted
// FIFO or device), else -1.
int openRegularFile(const std::string& path) {
  struct stat named {};
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
  if (descriptor < 0) return -1;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) return descriptor;
  ::close(descriptor);
  return -1;
}

void closeLater(int descriptor) {
  if (descriptor >= 0) DeferredRelease::shared().take(LastReference(descriptor));
}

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
  int temporary = -1;
  bool committed = false;
  {
    diagnostics::PrivateFileWriter copy(path);
    std::FILE* stream = copy.detachedStream();
    if (stream == nullptr) return false;
    temporary = ::dup(::fileno(stream));
    const std::uint64_t bytes = kCopyHeaderBytes + std::uint64_t{kCopyBytesPerSample} * data.samples.size();
    if (writeWav(data, stream, kCopySampleRate, cancel) && copy.holds(bytes)) {  // writeWav closes the stream
      // The old copy goes first: a rename over a file forces the new one's
      // blocks to disk on ext4 (tens of ms for 100 MB), one to a free name
      // does not.
      const int replaced = openRegularFile(path);
      if (replaced >= 0) ::unlink(path.c_str());
      committed = copy.commit(bytes);
      closeLater(replaced);
    }
  }  // uncommitted: the temporary file is removed here
  closeLater(temporary);
  return committed;
}

}  // namespace IRLib
