#include "tests/fuzz/FuzzFiles.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace QuillmereFuzz {

MemoryFile::MemoryFile(const std::uint8_t* data, std::size_t size) {
  descriptor = memfd_create("fuzz-input", 0);
  if (descriptor < 0) {
    std::perror("memfd_create");
    std::abort();
  }
  std::size_t written = 0;
  while (written < size) {
    ssize_t n = write(descriptor, data + written, size - written);
    if (n <= 0) {
      std::perror("write");
      std::abort();
    }
    written += static_cast<std::size_t>(n);
  }
  filePath = "/proc/self/fd/" + std::to_string(descriptor);
}

MemoryFile::~MemoryFile() { close(descriptor); }

std::string scratchFolder() {
  static const std::string folder = [] {
    char pattern[] = "/tmp/quillmere-fuzz-XXXXXX";
    if (mkdtemp(pattern) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    return std::string(pattern);
  }();
  return folder;
}

}  // namespace QuillmereFuzz
