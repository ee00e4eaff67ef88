#include "irLib/LoadRefusal.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "irLib/WavFile.h"

namespace IRLib {
namespace {

constexpr std::int32_t kStereo = 2;

std::string describeMissingFile(int error) {
  if (error == ENOENT || error == ENOTDIR) return "file not found";
  if (error == EACCES) return "no permission to read the file";
  return std::strerror(error);
}

}  // namespace

std::string describeLoadRefusal(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return describeMissingFile(errno);
  if (!S_ISREG(status.st_mode)) return "not a regular file";
  WavData data;
  if (!readWav(path.c_str(), data)) return "not a WAV file of 8 to 32-bit PCM or 32-bit float samples";
  if (data.channels != kStereo) return std::to_string(data.channels) + (data.channels == 1 ? " channel" : " channels");
  if (!std::all_of(data.samples.begin(), data.samples.end(), [](float sample) { return std::isfinite(sample); }))
    return "samples that are not finite numbers";
  if (data.samples.empty()) return "no samples";
  return "the GPU resources for it could not be made";
}

}  // namespace IRLib
