// The CUDA flavour of the layer, run on whatever this machine has. Without a
// driver (or without cuFFT) it must report that through the layer's trace
// lines and end normally; with a device it runs one transform and one kernel
// and checks them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "diagnostics/Trace.h"
#include "gpu/Device.h"
#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "irLib/kernels/KernelLaunch.h"

namespace {

std::mutex linesMutex;
std::vector<std::string> lines;

void record(const char* line, std::size_t length, void*) {
  std::lock_guard<std::mutex> lock(linesMutex);
  lines.emplace_back(line, length);
}

bool traced(const std::string& part) {
  std::lock_guard<std::mutex> lock(linesMutex);
  for (const std::string& line : lines)
    if (line.find(part) != std::string::npos) return true;
  return false;
}

bool tracedOnce(const std::string& part) {
  std::lock_guard<std::mutex> lock(linesMutex);
  int count = 0;
  for (const std::string& line : lines) count += line.find(part) != std::string::npos;
  return count == 1;
}

// With --expect-no-cufft the run must also see cuFFT missing: plans refused
// with CUFFT_SETUP_FAILED, reported under the plan's creation.
bool cufftAsExpected(bool expectMissing) {
  if (!expectMissing) return true;
  CudaLib::Stream stream;
  CudaLib::FFT plan;
  const char* library = std::getenv("QUILLMERE_CUFFT_LIBRARY");
  const bool refused = !CudaLib::fftLibraryAvailable() && !plan.create(8192, false, stream) &&
                       traced("CudaLib::FFT::create@") && traced("CUDA FFT Error, code 7: CUFFT_SETUP_FAILED") &&
                       tracedOnce(std::string("Cannot load the cuFFT library (") + (library ? library : "libcufft.so.12"));
  std::printf("cuFFT missing: %s\n", refused ? "reported" : "NOT reported");
  return refused;
}

int withoutDevice(bool expectMissingCufft) {
  cudaDeviceProp record{};
  const bool readable = CudaLib::Device::getDeviceProperties(0, record);
  const bool reported = traced("CudaLib::Device::getDeviceCount@") && traced(": CUDA Error, code ");
  std::printf("no usable CUDA device: properties %s, count failure %s\n", readable ? "read" : "refused",
              reported ? "reported" : "NOT reported");
  const bool cufft = cufftAsExpected(expectMissingCufft);
  return !readable && reported && cufft ? 0 : 1;
}

int withDevice(int count) {
  CudaLib::Device device(0);
  device.setActive();
  device.printProperties();
  if (!CudaLib::fftLibraryAvailable()) {
    std::printf("%d CUDA device(s), but no cuFFT library: no usable device\n", count);
    return 0;
  }
  CudaLib::Stream stream;
  CudaLib::FFT forward;
  CudaLib::Memory real(stream.handle), spectrum(stream.handle);
  bool ok = forward.create(8192, false, stream) && real.alloc(8192 * sizeof(float)) &&
            spectrum.alloc(4097 * sizeof(float2)) && real.set(0);
  const float one = 1.0f;
  ok = ok && real.setFromHost(&one, sizeof one) && forward.doR2C(real.as<float>(), spectrum.as<cufftComplex>());
  std::vector<float2> bins(4097);
  ok = ok && spectrum.getToHost(bins.data(), bins.size() * sizeof(float2));
  for (const float2& bin : bins) ok = ok && std::fabs(bin.x - 1.0f) < 1e-6f && std::fabs(bin.y) < 1e-6f;
  dim3 grid, block;
  ok = ok && IRLib::computeLaunchConfig(4096, grid, block);
  IRLib::launchAmplify(stream.handle, block, grid, real.as<float>(), 3.0f);
  float first = 0.0f;
  ok = ok && real.getToHost(&first, sizeof first) && first == 3.0f;
  std::printf("device 0: transform and kernel %s\n", ok ? "correct" : "WRONG");
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool expectMissingCufft = argc > 1 && std::string(argv[1]) == "--expect-no-cufft";
  diagnostics::setTraceListener(&record, nullptr);
  int count = 0;
  if (!CudaLib::Device::getDeviceCount(count) || count == 0) return withoutDevice(expectMissingCufft);
  if (expectMissingCufft) return cufftAsExpected(true) ? 0 : 1;
  return withDevice(count);
}
