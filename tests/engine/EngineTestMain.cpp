// Test main of the engine tests: the diagnostic copy goes to a private cache
// folder, FFT plans are estimated (fast to make), trace stays off standard
// error (tests read it through TraceRecorder).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "diagnostics/Trace.h"

namespace {

class EngineEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    ::setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    hostgpu::setFftPlanning(hostgpu::FftPlanning::Estimate);
    diagnostics::setTraceToStderr(false);
  }

 private:
  enginetest::TempFolder cache;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new EngineEnvironment);
  return RUN_ALL_TESTS();
}
