// Files the plug-in keeps in the user's cache folder (the diagnostic copy,
// the FFT wisdom): written whole under a fresh temporary name and renamed
// over the final name, only in a folder that belongs to the user and that
// nobody else may write. A link, a FIFO or a device file at the final name
// is replaced, never opened; another user cannot plant one.
//
// Thread contract: one writer object per write, used by one thread. Any
// number of writers, in any number of processes, may write the same name at
// once: the name ends as the whole file of one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace diagnostics {

// Creates `folder` and its missing parents (owner-only), then answers
// whether it is a directory owned by the user and not writable by group or
// others. `folder` must be absolute.
bool preparePrivateFolder(const std::string& folder);

// Reads the regular file `path` of at most `limit` bytes into `content`;
// false for anything else (a FIFO or device is never waited for).
bool readPrivateFile(const std::string& path, std::size_t limit, std::string& content);

class PrivateFileWriter {
 public:
  // Prepares the folder of the absolute `path` and opens a temporary file in
  // it (mode 0600, close-on-exec); isOpen tells whether that worked.
  explicit PrivateFileWriter(const std::string& path);
  // A temporary file not committed is removed.
  ~PrivateFileWriter();
  PrivateFileWriter(const PrivateFileWriter&) = delete;
  PrivateFileWriter& operator=(const PrivateFileWriter&) = delete;

  bool isOpen() const { return fileDescriptor >= 0; }
  bool write(const void* data, std::size_t bytes);
  // A stream over the temporary file for writers that close what they are
  // given; closing it leaves the file open here. nullptr when not open.
  std::FILE* detachedStream();
  // Whether the temporary file holds exactly `bytes`.
  bool holds(std::uint64_t bytes) const;
  // Renames the temporary file over the final name when it holds exactly
  // `expectedBytes` (a short write leaves the old file in place).
  bool commit(std::uint64_t expectedBytes);

 private:
  void discard();

  int folderDescriptor = -1;
  int fileDescriptor = -1;
  std::string finalName;
  std::string temporaryName;
};

}  // namespace diagnostics
