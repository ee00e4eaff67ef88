#include "diagnostics/PrivateFile.h"

#include <atomic>
#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace diagnostics {
namespace {

constexpr mode_t kOwnerOnlyFolder = 0700;
constexpr mode_t kOwnerOnlyFile = 0600;
constexpr mode_t kWritableByOthers = S_IWGRP | S_IWOTH;
constexpr int kNameAttempts = 32;

bool isPrivateDirectory(const struct stat& status) {
  return S_ISDIR(status.st_mode) && status.st_uid == ::geteuid() && (status.st_mode & kWritableByOthers) == 0;
}

// The folder itself, never a link in its place.
int openFolder(const std::string& folder) {
  return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool makeFolders(const std::string& folder) {
  for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (!prefix.empty() && ::mkdir(prefix.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST) return false;
    if (slash == std::string::npos) return true;
  }
}

// Hidden, and unique among this process's writers; O_EXCL settles races
// with other processes.
std::string temporaryNameFor(const std::string& name, int attempt) {
  static std::atomic<unsigned> counter{0};
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  const unsigned long long stamp = static_cast<unsigned long long>(now.tv_nsec) ^
                                   (static_cast<unsigned long long>(counter.fetch_add(1)) << 32);
  return "." + name + "." + std::to_string(::getpid()) + "." + std::to_string(stamp) + "." +
         std::to_string(attempt);
}

}  // namespace

bool preparePrivateFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || !makeFolders(folder)) return false;
  const int descriptor = openFolder(folder);
  if (descriptor < 0) return false;
  struct stat status {};
  const bool usable = ::fstat(descriptor, &status) == 0 && isPrivateDirectory(status);
  ::close(descriptor);
  return usable;
}

bool readPrivateFile(const std::string& path, std::size_t limit, std::string& content) {
  // O_NONBLOCK: opening a FIFO with no writer would otherwise wait.
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return false;
  struct stat status {};
  bool good = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) && status.st_size >= 0 &&
              static_cast<std::uint64_t>(status.st_size) <= limit;
  if (good) {
    content.assign(static_cast<std::size_t>(status.st_size), '\0');
    std::size_t done = 0;
    while (good && done < content.size()) {
      const ssize_t got = ::read(descriptor, &content[done], content.size() - done);
      if (got < 0 && errno == EINTR) continue;
      good = got > 0;
      if (good) done += static_cast<std::size_t>(got);
    }
  }
  ::close(descriptor);
  return good;
}

PrivateFileWriter::PrivateFileWriter(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 >= path.size()) return;
  const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
  if (!preparePrivateFolder(folder)) return;
  // Checked again through the descriptor the file is made in: the folder
  // cannot be swapped between the check and the write.
  folderDescriptor = openFolder(folder);
  struct stat status {};
  if (folderDescriptor < 0 || ::fstat(folderDescriptor, &status) != 0 || !isPrivateDirectory(status)) return;
  finalName = path.substr(slash + 1);
  for (int attempt = 0; attempt < kNameAttempts && fileDescriptor < 0; ++attempt) {
    temporaryName = temporaryNameFor(finalName, attempt);
    fileDescriptor = ::openat(folderDescriptor, temporaryName.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnlyFile);
    if (fileDescriptor < 0 && errno != EEXIST) break;
  }
  if (fileDescriptor < 0) temporaryName.clear();
}

PrivateFileWriter::~PrivateFileWriter() {
  discard();
  if (folderDescriptor >= 0) ::close(folderDescriptor);
}

bool PrivateFileWriter::write(const void* data, std::size_t bytes) {
  if (!isOpen()) return false;
  const auto* next = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t written = ::write(fileDescriptor, next, bytes);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    bytes -= static_cast<std::size_t>(written);
  }
  return true;
}

std::FILE* PrivateFileWriter::detachedStream() {
  if (!isOpen()) return nullptr;
  const int duplicate = ::fcntl(fileDescriptor, F_DUPFD_CLOEXEC, 0);
  if (duplicate < 0) return nullptr;
  std::FILE* stream = ::fdopen(duplicate, "wb");
  if (stream == nullptr) ::close(duplicate);
  return stream;
}

bool PrivateFileWriter::holds(std::uint64_t bytes) const {
  struct stat status {};
  return isOpen() && ::fstat(fileDescriptor, &status) == 0 && static_cast<std::uint64_t>(status.st_size) == bytes;
}

bool PrivateFileWriter::commit(std::uint64_t expectedBytes) {
  if (!isOpen()) return false;
  const bool whole = holds(expectedBytes);
  const bool closed = ::close(fileDescriptor) == 0;
  fileDescriptor = -1;
  if (!whole || !closed ||
      ::renameat(folderDescriptor, temporaryName.c_str(), folderDescriptor, finalName.c_str()) != 0) {
    ::unlinkat(folderDescriptor, temporaryName.c_str(), 0);
    temporaryName.clear();
    return false;
  }
  temporaryName.clear();
  return true;
}

void PrivateFileWriter::discard() {
  if (fileDescriptor >= 0) ::close(fileDescriptor);
  fileDescriptor = -1;
  if (!temporaryName.empty() && folderDescriptor >= 0) ::unlinkat(folderDescriptor, temporaryName.c_str(), 0);
  temporaryName.clear();
}

}  // namespace diagnostics
