// The wisdom of measured FFTW plans, kept between processes in a file of our
// own form: a header line with the FFTW version, the length and a checksum
// of FFTW's wisdom text that follows. FFTW's importer aborts the process on
// some inconsistent wisdom, so it only ever sees text this code wrote for
// the same FFTW; anything else is discarded with one trace line (and
// replaced at the next export).
//
// Thread contract: the callers hold the planner's lock (FFTW's wisdom is
// process-wide and not thread-safe).
#include <fftw3.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "HostRuntime.h"
#include "diagnostics/PrivateFile.h"
#include "diagnostics/Trace.h"

namespace hostgpu::detail {
namespace {

constexpr char kMagic[] = "quillmere-fftw-wisdom";
constexpr int kFormatVersion = 1;
// Wisdom of the engine's few shapes is a few kilobytes; this leaves room
// for many more without reading an arbitrary file whole.
constexpr std::size_t kMaxFileBytes = 4u << 20;

// 64-bit FNV-1a: catches the torn, truncated and bit-flipped files a crash
// or a full disk leaves; the folder's rights keep other users out.
std::uint64_t checksum(const char* data, std::size_t bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < bytes; ++i) {
    hash ^= static_cast<unsigned char>(data[i]);
    hash *= 0x100000001b3ull;
  }
  return hash;
}

std::string headerFor(const std::string& wisdom) {
  char header[256];
  std::snprintf(header, sizeof header, "%s %d %s %zu %016" PRIx64 "\n", kMagic, kFormatVersion, fftwf_version,
                wisdom.size(), checksum(wisdom.data(), wisdom.size()));
  return header;
}

// FFTW's wisdom text inside `content`, or why there is none.
bool unwrap(const std::string& content, std::string& wisdom, std::string& reason) {
  const std::size_t lineEnd = content.find('\n');
  if (lineEnd == std::string::npos) {
    reason = "no header line";
    return false;
  }
  const std::string header = content.substr(0, lineEnd + 1);
  std::istringstream fields(header);
  std::string magic, version;
  int format = 0;
  std::size_t length = 0;
  fields >> magic >> format >> version >> length;
  if (!fields || magic != kMagic || format != kFormatVersion) {
    reason = "not a wisdom file of this program";
    return false;
  }
  if (version != fftwf_version) {
    reason = "written by " + version;
    return false;
  }
  wisdom = content.substr(lineEnd + 1);
  if (wisdom.size() != length || header != headerFor(wisdom)) {
    reason = "damaged (length or checksum wrong)";
    return false;
  }
  return true;
}

struct FftwText {
  void operator()(char* text) const { std::free(text); }
};

}  // namespace

bool importWisdomFile(const std::string& path) {
  std::string content;
  if (!diagnostics::readPrivateFile(path, kMaxFileBytes, content)) {
    // A missing file is the first run; anything else unreadable is traced.
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) {
      TRACE_MSG("Discarded FFT wisdom file '" << path << "': not a regular file of at most " << kMaxFileBytes
                                              << " bytes");
    }
    return false;
  }
  std::string wisdom, reason;
  if (!unwrap(content, wisdom, reason) || fftwf_import_wisdom_from_string(wisdom.c_str()) == 0) {
    TRACE_MSG("Discarded FFT wisdom file '" << path << "': " << (reason.empty() ? "not read by FFTW" : reason));
    return false;
  }
  return true;
}

bool exportWisdomFile(const std::string& path) {
  const std::unique_ptr<char, FftwText> text(fftwf_export_wisdom_to_string());
  if (!text) return false;
  const std::string wisdom(text.get());
  const std::string content = headerFor(wisdom) + wisdom;
  diagnostics::PrivateFileWriter file(path);
  return file.write(content.data(), content.size()) && file.commit(content.size());
}

}  // namespace hostgpu::detail
