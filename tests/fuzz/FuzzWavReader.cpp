// Any bytes as a WAV file: readWav must answer true or false without a crash,
// an out-of-bounds access or an allocation out of proportion to the file
// (the CI run sets -malloc_limit_mb). What it accepts must survive the rest
// of the engine's handling: the split into channels and the 16-bit copy.
#include <cstdio>
#include <cstdlib>

#include "irLib/WavFile.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

void checkAccepted(const IRLib::WavData& wav) {
  if (wav.channels == 2) {
    std::vector<std::vector<float>> channels = IRLib::deinterleave(wav);
    if (channels.size() != 2 || channels[0].size() != wav.samples.size() / 2 ||
        channels[1].size() != channels[0].size()) {
      std::fprintf(stderr, "deinterleave gave %zu channels for %zu samples\n", channels.size(),
                   wav.samples.size());
      std::abort();
    }
  }
  std::vector<std::int16_t> pcm = IRLib::toPcm16(wav);
  if (pcm.size() != wav.samples.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  QuillmereFuzz::MemoryFile file(data, size);
  IRLib::WavData wav;
  if (IRLib::readWav(file.path().c_str(), wav)) checkAccepted(wav);
  return 0;
}
