// Turns fuzzer bytes into something the code under test can open by path,
// without touching the disk for every input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace QuillmereFuzz {

// An anonymous in-memory regular file holding the given bytes; path() names
// it through /proc/self/fd, so open(), fstat() and read() see a plain file.
class MemoryFile {
 public:
  MemoryFile(const std::uint8_t* data, std::size_t size);
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& path() const { return filePath; }

 private:
  int descriptor = -1;
  std::string filePath;
};

// A private scratch folder for files the fuzz targets create once.
std::string scratchFolder();

}  // namespace QuillmereFuzz
