// Test main of the engine tests linked against the CUDA runtime. Without a
// usable device there is nothing to test: the program says so and passes,
// unless QUILLMERE_REQUIRE_CUDA=1 asks for a device (a GPU user's check).
#include <cuda_runtime.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "EngineTestSupport.h"
#include "diagnostics/Trace.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    diagnostics::setTraceToStderr(false);
  }

 private:
  enginetest::TempFolder cache;
};

bool deviceRequired() {
  const char* value = std::getenv("QUILLMERE_REQUIRE_CUDA");
  return value && std::strcmp(value, "1") == 0;
}

// Empty when device 0 can run kernels; otherwise why not.
std::string deviceProblem() {
  int count = 0;
  const cudaError_t status = cudaGetDeviceCount(&count);
  if (status != cudaSuccess) return cudaGetErrorString(status);
  if (count < 1) return "the driver reports no device";
  cudaDeviceProp properties{};
  if (cudaGetDeviceProperties(&properties, 0) != cudaSuccess) return "device 0 cannot be queried";
  std::printf("CUDA device 0: %s, compute capability %d.%d\n", properties.name, properties.major,
              properties.minor);
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string problem = ::testing::GTEST_FLAG(list_tests) ? "" : deviceProblem();
  if (!problem.empty()) {
    const bool required = deviceRequired();
    std::printf("no CUDA device (%s): %s\n", problem.c_str(),
                required ? "failed, QUILLMERE_REQUIRE_CUDA=1 asks for one"
                         : "engine tests not run (QUILLMERE_REQUIRE_CUDA=1 makes this a failure)");
    return required ? 1 : 0;
  }
  ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
  return RUN_ALL_TESTS();
}
