// Shared fixture of the GPU layer's tests: a fresh CPU runtime (default
// device table, no failure armed, fast FFT planning) and the trace lines the
// test wrote.
#pragma once

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "HostGpuControl.h"
#include "TraceCapture.h"

namespace gputest {

using testsupport::TraceCapture;

// `count` samples uniform in [-1, 1), the same for the same seed.
inline std::vector<float> noise(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> values(count);
  for (float& value : values) value = uniform(generator);
  return values;
}

// "Scope@123: message" -> {"Scope", "message"}.
struct TraceLine {
  std::string scope;
  std::string message;
};
inline TraceLine split(const std::string& line) {
  const auto at = line.find('@');
  const auto colon = line.find(": ", at);
  if (at == std::string::npos || colon == std::string::npos) return {line, ""};
  return {line.substr(0, at), line.substr(colon + 2)};
}

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hostgpu::reset();
    hostgpu::setFftPlanning(hostgpu::FftPlanning::Estimate);
    hostgpu::setFftWisdomFile(std::string());  // tests leave no files behind
  }
  void TearDown() override { hostgpu::reset(); }

  // A device of the default table with its block limits changed.
  static cudaDeviceProp deviceWithThreads(int maxThreadsPerBlock, int maxThreadsDim0) {
    cudaDeviceProp p = hostgpu::defaultDeviceProperties();
    p.maxThreadsPerBlock = maxThreadsPerBlock;
    p.maxThreadsDim[0] = maxThreadsDim0;
    return p;
  }

  TraceCapture trace;
};

}  // namespace gputest
