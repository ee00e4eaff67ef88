// The scheduling of the engine's threads: the worker plays at the lowest
// real-time priority, a load and a rate conversion run at normal priority,
// and the runtime's stream workers serve at the worker's priority.
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "Patience.h"
#include "irLib/ConvolverThread.h"
#include "irLib/WorkerPriority.h"

namespace {

constexpr std::uint32_t kHostFrames = 512;

// The scheduling policies of this process's threads called `name`.
std::vector<int> policiesOf(const std::string& name) {
  std::vector<int> policies;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string taskName;
    if (!std::getline(comm, taskName) || taskName != name) continue;
    policies.push_back(sched_getscheduler(std::stoi(task.path().filename().string())));
  }
  return policies;
}

// True when there is at least one such thread and all run under `policy`.
bool allRunUnder(const std::string& name, int policy) {
  const std::vector<int> policies = policiesOf(name);
  if (policies.empty()) return false;
  for (int each : policies)
    if (each != policy) return false;
  return true;
}

bool realTimeGranted() {
  bool granted = false;
  std::thread probe([&granted] { granted = IRLib::enterWorkerPriority(); });
  probe.join();
  return granted;
}

class WorkerPriorityTest : public ::testing::Test {
 protected:
  void TearDown() override {
    hostgpu::releaseHeldCall();
    hostgpu::reset();
  }

  // Runs `step` until the runtime holds a call; false when none came.
  template <typename Step>
  static bool untilHeld(Step step) {
    return testsupport::waitUntil([] { return hostgpu::waitForHeldCall(std::chrono::milliseconds(0)); },
                                  std::chrono::minutes(2), step);
  }

  enginetest::TempFolder folder;
};

TEST_F(WorkerPriorityTest, WorkerPlaysInRealTimeWhileLoadsAndConversionsRunAtNormalPriority) {
  if (!realTimeGranted()) GTEST_SKIP() << "this system grants no real-time scheduling";
  const std::string path = folder.file("response.wav");
  enginetest::writeStereoWav(path, {enginetest::decayingNoise(5000, 1), enginetest::decayingNoise(5000, 2)});
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  EXPECT_TRUE(testsupport::waitUntil([] { return allRunUnder(IRLib::kWorkerThreadName, SCHED_FIFO); }));

  hostgpu::holdNextCall("cudaMallocHost");  // inside the load, on its loader thread
  auto load = std::async(std::launch::async, [&] { return engine.requestLoad(path, 0); });
  ASSERT_TRUE(hostgpu::waitForHeldCall(testsupport::patience(std::chrono::minutes(2))));
  EXPECT_TRUE(allRunUnder(IRLib::kLoaderThreadName, SCHED_OTHER)) << "the load ran in real time";
  EXPECT_TRUE(allRunUnder(IRLib::kWorkerThreadName, SCHED_FIFO)) << "the worker left real time for the load";
  hostgpu::releaseHeldCall();
  ASSERT_TRUE(load.get()) << engine.lastLoadReason();
  EXPECT_TRUE(allRunUnder(IRLib::kWorkerThreadName, SCHED_FIFO));
  EXPECT_TRUE(testsupport::waitUntil([] { return allRunUnder("qm-stream", SCHED_FIFO); }));

  // A new host rate: the helper prepares the converted response while the
  // loaded one plays on.
  std::vector<float> silence(kHostFrames, 0.0f), left(kHostFrames), right(kHostFrames);
  const float* inputs[] = {silence.data(), silence.data()};
  float* outputs[] = {left.data(), right.data()};
  hostgpu::holdNextCall("cudaMallocHost");
  engine.setHostSampleRate(44100.0f);
  ASSERT_TRUE(untilHeld([&] { engine.process(inputs, outputs, kHostFrames); }));
  EXPECT_TRUE(allRunUnder(IRLib::kConversionThreadName, SCHED_OTHER)) << "the conversion ran in real time";
  EXPECT_TRUE(allRunUnder(IRLib::kWorkerThreadName, SCHED_FIFO));
  hostgpu::releaseHeldCall();
}

}  // namespace
