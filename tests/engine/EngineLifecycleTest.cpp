// Loads, refusals, GPU failures, the unloaded state and teardown of the
// convolver thread.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "irLib/ConvolverThread.h"
#include "irLib/DiagnosticCopy.h"
#include "irLib/WavFile.h"

namespace {

using enginetest::StereoSignal;
using enginetest::TraceRecorder;

constexpr const char* kThreadScope = "IRLib::CConvolverThread::~CConvolverThread";
constexpr const char* kExecuteScope = "IRLib::CConvolverThread::execute";

class LifecycleTest : public ::testing::Test {
 protected:
  void TearDown() override { hostgpu::reset(); }

  std::string goodResponse(std::size_t frames = 5000) {
    const std::string path = folder.file("good" + std::to_string(frames) + ".wav");
    enginetest::writeStereoWav(path, StereoSignal{enginetest::decayingNoise(frames, 1), enginetest::decayingNoise(frames, 2)});
    return path;
  }

  // Process one host block of `frames`; true when the engine served it.
  static bool processBlock(IRLib::CConvolverThread& engine, std::uint32_t frames) {
    std::vector<float> in(frames, 0.25f);
    std::vector<float> out(frames, -7.0f);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    return engine.process(inputs, outputs, frames);
  }

  // Bare "scope: message" lines of the convolver thread's own trace.
  static std::vector<std::string> threadLines(const TraceRecorder& trace) {
    std::vector<std::string> found;
    for (const std::string& line : trace.lines()) {
      if (line.rfind("IRLib::CConvolverThread::", 0) == 0) found.push_back(enginetest::withoutLineNumber(line));
    }
    return found;
  }

  static void waitForLine(const TraceRecorder& trace, const std::string& scope, const std::string& prefix) {
    for (;;) {
      for (const std::string& line : trace.matching(prefix)) {
        if (line.rfind(scope, 0) == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  enginetest::TempFolder folder;
};

TEST_F(LifecycleTest, BeforeAnyLoadProcessWritesNothing) {
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  float sample = 3.0f;
  const float* inputs[2] = {&sample, &sample};
  float* outputs[2] = {&sample, &sample};
  EXPECT_FALSE(engine.process(inputs, outputs, 1));
  EXPECT_EQ(sample, 3.0f);
}

TEST_F(LifecycleTest, LoadWithoutRunningWorkerAnswersFalseAtOnce) {
  TraceRecorder trace;
  {
    IRLib::CConvolverThread engine;
    EXPECT_FALSE(engine.requestLoad(goodResponse(), 0));
    EXPECT_FALSE(engine.requestLoad("", 0));
  }
  EXPECT_EQ(threadLines(trace), (std::vector<std::string>{std::string(kThreadScope) + ": Destroying",
                                                          std::string(kThreadScope) + ": Destroy completed"}));
}

TEST_F(LifecycleTest, DestroyingAnIdleWorkerWakesAndJoinsIt) {
  TraceRecorder trace;
  {
    IRLib::CConvolverThread engine;
    ASSERT_TRUE(engine.start());
    ASSERT_TRUE(engine.requestLoad(goodResponse(), 0));
  }
  const std::string path = goodResponse();
  EXPECT_EQ(threadLines(trace),
            (std::vector<std::string>{std::string(kExecuteScope) + ": Attempting to load IR '" + path + "'",
                                      std::string(kExecuteScope) + ": Load completed",
                                      std::string(kThreadScope) + ": Destroying",
                                      std::string(kThreadScope) + ": Destroy completed"}));
}

TEST_F(LifecycleTest, DestroyingDuringALoadLetsTheLoadFinishFirst) {
  // Long enough to read and prepare that the destructor comes in meanwhile.
  const std::string path = goodResponse(2000000);
  TraceRecorder trace;
  auto engine = std::make_unique<IRLib::CConvolverThread>();
  ASSERT_TRUE(engine->start());
  auto load = std::async(std::launch::async, [&] { return engine->requestLoad(path, 0); });
  waitForLine(trace, kExecuteScope, "Attempting to load IR");
  engine.reset();
  EXPECT_TRUE(load.get());
  EXPECT_EQ(threadLines(trace),
            (std::vector<std::string>{std::string(kExecuteScope) + ": Attempting to load IR '" + path + "'",
                                      std::string(kThreadScope) + ": Destroying",
                                      std::string(kExecuteScope) + ": Load completed",
                                      std::string(kThreadScope) + ": Destroy completed"}));
}

TEST_F(LifecycleTest, ConcurrentLoadRequestsAreServedOneAfterTheOther) {
  const std::string big = goodResponse(1000000);
  const std::string small = goodResponse(100);
  TraceRecorder trace;
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  auto first = std::async(std::launch::async, [&] { return engine.requestLoad(big, 0); });
  waitForLine(trace, kExecuteScope, "Attempting to load IR");
  auto second = std::async(std::launch::async, [&] { return engine.requestLoad(small, 0); });
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(threadLines(trace),
            (std::vector<std::string>{std::string(kExecuteScope) + ": Attempting to load IR '" + big + "'",
                                      std::string(kExecuteScope) + ": Load completed",
                                      std::string(kExecuteScope) + ": Attempting to load IR '" + small + "'",
                                      std::string(kExecuteScope) + ": Load completed"}));
}

TEST_F(LifecycleTest, FailedLoadAfterAGoodOneReleasesTheWaitingCallback) {
  const std::string good = goodResponse();
  // Valid, long, and refused only after it has been read: a NaN at its end.
  const std::size_t frames = 2000000;
  StereoSignal poisoned{std::vector<float>(frames, 0.01f), std::vector<float>(frames, 0.01f)};
  poisoned.right.back() = std::numeric_limits<float>::quiet_NaN();
  const std::string bad = folder.file("poisoned.wav");
  enginetest::writeStereoWav(bad, poisoned);

  TraceRecorder trace;
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(good, 0));
  auto load = std::async(std::launch::async, [&] { return engine.requestLoad(bad, 0); });
  waitForLine(trace, kExecuteScope, "Attempting to load IR '" + bad + "'");
  // The worker is loading: the primed silence runs out and the call waits
  // until the failed load releases it.
  std::size_t served = 0;
  while (processBlock(engine, 512)) ++served;
  EXPECT_FALSE(load.get());
  EXPECT_GE(engine.getWaitCount(), 1u);
  EXPECT_LE(served, 16u);
  EXPECT_FALSE(processBlock(engine, 512));
  EXPECT_EQ(engine.blockSize.load(), 4096u);
  ASSERT_TRUE(engine.requestLoad(good, 0));
  EXPECT_TRUE(processBlock(engine, 512));
}

struct RefusedFile {
  const char* name;
  std::vector<std::vector<float>> channels;
};

class RefusedFiles : public LifecycleTest, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(RefusedFiles, LeaveTheEngineUnloaded) {
  const std::string path = folder.file("refused.wav");
  enginetest::writeFloatWav(path, GetParam().channels);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(goodResponse(), 0));
  EXPECT_FALSE(engine.requestLoad(path, 0));
  EXPECT_FALSE(processBlock(engine, 64));
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Files, RefusedFiles,
    ::testing::Values(RefusedFile{"Mono", {{0.5f, 0.25f}}},
                      RefusedFile{"ThreeChannels", {{0.5f}, {0.5f}, {0.5f}}},
                      RefusedFile{"NoFrame", {{}, {}}},
                      RefusedFile{"NaN", {{0.5f, kNaN}, {0.5f, 0.5f}}},
                      RefusedFile{"Infinite", {{0.5f, 0.5f}, {-kInfinity, 0.5f}}}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

TEST_F(LifecycleTest, MissingFileAndUnknownDevicesFailTheLoad) {
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  const std::string good = goodResponse();
  EXPECT_FALSE(engine.requestLoad(folder.file("missing.wav"), 0));
  EXPECT_FALSE(engine.requestLoad(good, 1));
  EXPECT_FALSE(engine.requestLoad(good, -1));
  EXPECT_FALSE(processBlock(engine, 64));
  EXPECT_TRUE(engine.requestLoad(good, 0));
}

struct GpuFailure {
  const char* function;
  bool loads;
  const char* reportScope;
};

class GpuFailures : public LifecycleTest, public ::testing::WithParamInterface<GpuFailure> {};

TEST_P(GpuFailures, FailTheLoadUnlessOnlyTheSchedulingFlagWasRefused) {
  const std::string good = goodResponse();
  TraceRecorder trace;
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  hostgpu::failNextCalls(GetParam().function, 1, 2);
  EXPECT_EQ(engine.requestLoad(good, 0), GetParam().loads);
  EXPECT_EQ(processBlock(engine, 64), GetParam().loads);
  bool reported = false;
  for (const std::string& line : trace.lines()) reported |= line.rfind(GetParam().reportScope, 0) == 0;
  EXPECT_TRUE(reported) << GetParam().reportScope;
  hostgpu::clearFailures();
  EXPECT_TRUE(engine.requestLoad(good, 0));
}

INSTANTIATE_TEST_SUITE_P(
    Calls, GpuFailures,
    ::testing::Values(GpuFailure{"cudaSetDevice", false, "CudaLib::Device::setActive@"},
                      GpuFailure{"cudaSetDeviceFlags", true, "CudaLib::Device::setDeviceFlags@"},
                      GpuFailure{"cudaMallocHost", false, "IRLib::Convolver::setImpulseResponse@"},
                      GpuFailure{"cudaMalloc", false, "CudaLib::Memory::alloc@"},
                      GpuFailure{"cufftPlan1d", false, "CudaLib::FFT::create@"}),
    [](const ::testing::TestParamInfo<GpuFailure>& info) { return std::string(info.param.function); });

// Points XDG_CACHE_HOME elsewhere while it lives (set before any engine
// thread reads it).
class CacheHomeOverride {
 public:
  explicit CacheHomeOverride(const std::string& value) {
    const char* current = std::getenv("XDG_CACHE_HOME");
    saved = current != nullptr ? current : "";
    ::setenv("XDG_CACHE_HOME", value.c_str(), 1);
  }
  ~CacheHomeOverride() { ::setenv("XDG_CACHE_HOME", saved.c_str(), 1); }

 private:
  std::string saved;
};

TEST_F(LifecycleTest, DiagnosticCopyGoesToAnOwnerOnlyCacheFolder) {
  const CacheHomeOverride freshCache(folder.path());
  const std::string copy = IRLib::diagnosticCopyPath();
  ASSERT_EQ(copy, folder.path() + "/quillmere/irOut.wav");
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  const std::string mono = folder.file("mono.wav");
  enginetest::writeFloatWav(mono, {{0.5f, 0.5f}});
  EXPECT_FALSE(engine.requestLoad(mono, 0));
  struct stat status {};
  EXPECT_NE(::stat(copy.c_str(), &status), 0) << "a refused file leaves no copy";

  const std::string source = folder.file("half.wav");
  enginetest::writeFloatWav(source, {{0.5f, -0.25f, 0.125f}, {1.0f, -1.0f, 0.0f}}, 96000);
  ASSERT_TRUE(engine.requestLoad(source, 0));
  const std::string folderPath = copy.substr(0, copy.rfind('/'));
  ASSERT_EQ(::stat(folderPath.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  IRLib::WavData written;
  ASSERT_TRUE(IRLib::readWav(copy.c_str(), written));
  EXPECT_EQ(written.channels, 2);
  ASSERT_EQ(written.samples.size(), 6u);
  EXPECT_NEAR(written.samples[0], 0.5f, 1e-4f);
  EXPECT_NEAR(written.samples[3], -1.0f, 1e-4f);
  std::ifstream header(copy, std::ios::binary);
  unsigned char field[28] = {};
  header.read(reinterpret_cast<char*>(field), sizeof field);
  EXPECT_EQ(field[24] | field[25] << 8 | field[26] << 16 | field[27] << 24, 44100);
}

TEST_F(LifecycleTest, UnwritableCacheFolderDoesNotStopTheLoad) {
  const std::string blocker = folder.file("not-a-folder");
  std::ofstream(blocker) << "x";
  const CacheHomeOverride unwritable(blocker);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  EXPECT_TRUE(engine.requestLoad(goodResponse(), 0));
}

}  // namespace
