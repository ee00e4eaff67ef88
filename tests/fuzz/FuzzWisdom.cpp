// Any bytes as the FFT wisdom file a later start reads: the import must
// answer true or false without a crash, and never hand FFTW text it aborts
// on. Wisdom that is accepted must then serve a planning that uses only
// wisdom, without an abort. The file is a real one in a private folder: the
// reader refuses links, and /proc/self/fd names are links.
#include <fftw3.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "HostGpuControl.h"
#include "diagnostics/Trace.h"
#include "tests/fuzz/FuzzFiles.h"

namespace {

constexpr int kLength = 8192;

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) std::abort();
  while (size > 0) {
    const ssize_t written = ::write(descriptor, data, size);
    if (written <= 0) std::abort();
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  ::close(descriptor);
}

void planFromWisdomOnly() {
  float* real = fftwf_alloc_real(kLength);
  fftwf_complex* spectrum = fftwf_alloc_complex(kLength / 2 + 1);
  if (fftwf_plan plan = fftwf_plan_dft_r2c_1d(kLength, real, spectrum, FFTW_MEASURE | FFTW_WISDOM_ONLY))
    fftwf_destroy_plan(plan);
  fftwf_free(spectrum);
  fftwf_free(real);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  diagnostics::setTraceToStderr(false);  // every damaged input traces a line
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = QuillmereFuzz::scratchFolder() + "/fftw-wisdom";
  writeFile(path, data, size);
  if (hostgpu::importFftWisdomFile(path)) planFromWisdomOnly();
  fftwf_forget_wisdom();
  return 0;
}
