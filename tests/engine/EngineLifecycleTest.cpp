// Loads, refusals, GPU failures, the unloaded state and teardown of the
// convolver thread.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "Patience.h"
#include "irLib/ConvolverThread.h"
#include "irLib/DiagnosticCopy.h"
#include "irLib/WavFile.h"

namespace {

using enginetest::StereoSignal;
using enginetest::TraceRecorder;

constexpr const char* kThreadScope = "IRLib::CConvolverThread::~CConvolverThread";
constexpr const char* kExecuteScope = "IRLib::CConvolverThread::execute";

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

// Holds the next load inside the runtime, at its first page-locked
// allocation (after the file and its diagnostic copy), until release().
class HeldLoad {
 public:
  explicit HeldLoad(const std::string& cacheHome) : cache(cacheHome) { hostgpu::holdNextCall("cudaMallocHost"); }
  ~HeldLoad() { hostgpu::releaseHeldCall(); }
  void release() const {
    EXPECT_TRUE(hostgpu::waitForHeldCall(std::chrono::minutes(2))) << "the load never reached the hold";
    hostgpu::releaseHeldCall();
  }

 private:
  CacheHomeOverride cache;
};

// A long response for the loads that are held.
constexpr std::size_t kBlockingFrames = 100000;

class EngineLifecycle : public ::testing::Test {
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

  // A broken engine fails the test instead of hanging it.
  static inline const std::chrono::milliseconds kPatience = testsupport::patience(std::chrono::seconds(60));

  static void waitForLine(const TraceRecorder& trace, const std::string& scope, const std::string& prefix) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const std::string& line : trace.matching(prefix)) {
        if (line.rfind(scope, 0) == 0) return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::fprintf(stderr, "no trace line %s: %s\n", scope.c_str(), prefix.c_str());
    std::abort();
  }

  enginetest::TempFolder folder;
};

TEST_F(EngineLifecycle, BeforeAnyLoadProcessWritesNothing) {
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  float sample = 3.0f;
  const float* inputs[2] = {&sample, &sample};
  float* outputs[2] = {&sample, &sample};
  EXPECT_FALSE(engine.process(inputs, outputs, 1));
  EXPECT_EQ(sample, 3.0f);
}

TEST_F(EngineLifecycle, LoadWithoutRunningWorkerAnswersFalseAtOnce) {
  TraceRecorder trace;
  {
    IRLib::CConvolverThread engine;
    EXPECT_FALSE(engine.requestLoad(goodResponse(), 0));
    EXPECT_FALSE(engine.requestLoad("", 0));
  }
  EXPECT_EQ(threadLines(trace), (std::vector<std::string>{std::string(kThreadScope) + ": Destroying",
                                                          std::string(kThreadScope) + ": Destroy completed"}));
}

TEST_F(EngineLifecycle, DestroyingAnIdleWorkerWakesAndJoinsIt) {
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

// The destructor cancels a running load, also one inside its device step
// (held here): the step stops at its next piece and its loader refuses the
// load itself (the worker ends meanwhile, nothing is swapped in), then the
// destructor ends.
TEST_F(EngineLifecycle, DestroyingDuringALoadsDeviceStepStopsThatStep) {
  const std::string path = goodResponse(kBlockingFrames);
  const HeldLoad held(folder.file("cache"));
  TraceRecorder trace;
  auto engine = std::make_unique<IRLib::CConvolverThread>();
  ASSERT_TRUE(engine->start());
  auto load = std::async(std::launch::async, [&] { return engine->requestLoad(path, 0); });
  ASSERT_TRUE(hostgpu::waitForHeldCall(kPatience)) << "the load never reached the device step";
  auto destruction = std::async(std::launch::async, [&] { engine.reset(); });
  waitForLine(trace, kThreadScope, "Destroying");
  held.release();
  destruction.get();
  EXPECT_FALSE(load.get());
  EXPECT_EQ(threadLines(trace),
            (std::vector<std::string>{std::string(kExecuteScope) + ": Attempting to load IR '" + path + "'",
                                      std::string(kThreadScope) + ": Destroying",
                                      std::string(kExecuteScope) + ": IR '" + path + "' refused: cancelled",
                                      std::string(kThreadScope) + ": Destroy completed"}));
}

TEST_F(EngineLifecycle, ConcurrentLoadRequestsAreServedOneAfterTheOther) {
  const std::string big = goodResponse(kBlockingFrames);
  const std::string small = goodResponse(100);
  const HeldLoad held(folder.file("cache"));
  TraceRecorder trace;
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  auto first = std::async(std::launch::async, [&] { return engine.requestLoad(big, 0); });
  waitForLine(trace, kExecuteScope, "Attempting to load IR");
  auto second = std::async(std::launch::async, [&] { return engine.requestLoad(small, 0); });
  held.release();
  EXPECT_TRUE(first.get());
  EXPECT_TRUE(second.get());
  EXPECT_EQ(threadLines(trace),
            (std::vector<std::string>{std::string(kExecuteScope) + ": Attempting to load IR '" + big + "'",
                                      std::string(kExecuteScope) + ": Load completed",
                                      std::string(kExecuteScope) + ": Attempting to load IR '" + small + "'",
                                      std::string(kExecuteScope) + ": Load completed"}));
}

TEST_F(EngineLifecycle, ALoadHeldInItsPreparationLeavesThePreviousResponsePlaying) {
  const std::string good = goodResponse();
  const std::string big = goodResponse(kBlockingFrames);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(good, 0));

  const HeldLoad held(folder.file("cache"));
  TraceRecorder trace;
  auto load = std::async(std::launch::async, [&] { return engine.requestLoad(big, 0); });
  waitForLine(trace, kExecuteScope, "Attempting to load IR '" + big + "'");
  // Past the primed silence the previous response's reverb of the steady
  // input is heard in every block while the load is held.
  std::atomic<bool> stop{false};
  std::atomic<std::size_t> audible{0};
  std::atomic<std::size_t> refused{0};
  auto audio = std::async(std::launch::async, [&] {
    std::vector<float> in(512, 0.25f), out(512);
    const float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    for (std::size_t block = 0; !stop.load(); ++block) {
      if (!engine.process(inputs, outputs, 512)) ++refused;
      if (block >= 16 && out[511] != 0.0f) ++audible;
    }
  });
  constexpr std::size_t kBlocksWhileHeld = 64;
  EXPECT_TRUE(testsupport::waitUntil([&] { return audible.load() >= kBlocksWhileHeld; }))
      << "the audio callback was held up by the load after " << audible.load() << " audible blocks";
  EXPECT_EQ(load.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the load was not held";
  held.release();
  EXPECT_TRUE(load.get()) << engine.lastLoadReason();
  stop = true;
  audio.get();
  EXPECT_EQ(refused.load(), 0u) << "blocks passed through instead of played";
}

TEST_F(EngineLifecycle, FailedLoadAfterAGoodOneNeverHoldsUpTheCallbackAndLeavesTheEngineUnloaded) {
  const std::string good = goodResponse();
  const std::string big = goodResponse(kBlockingFrames);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(good, 0));

  const HeldLoad held(folder.file("cache"));
  // Fails after the copy, when the first convolver asks for page-locked memory.
  hostgpu::failNextCalls("cudaMallocHost", 1, 2);
  TraceRecorder trace;
  auto load = std::async(std::launch::async, [&] { return engine.requestLoad(big, 0); });
  waitForLine(trace, kExecuteScope, "Attempting to load IR '" + big + "'");
  std::atomic<std::size_t> served{0};
  auto audio = std::async(std::launch::async, [&] {
    while (processBlock(engine, 512)) ++served;
  });
  // The load is held inside its preparation: the loaded response plays on,
  // well past the primed silence, and the callback never waits for the load.
  constexpr std::size_t kBlocksWhileHeld = 64;
  EXPECT_TRUE(testsupport::waitUntil([&] { return served.load() >= kBlocksWhileHeld; }))
      << "the audio callback was held up by the load after " << served.load() << " blocks";
  EXPECT_EQ(load.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the load was not held";
  held.release();
  EXPECT_FALSE(load.get());
  // The refused load leaves the engine unloaded: the callback passes through.
  audio.get();
  EXPECT_FALSE(processBlock(engine, 512));
  ASSERT_TRUE(engine.requestLoad(good, 0));
  EXPECT_TRUE(processBlock(engine, 512));
}

struct RefusedFile {
  const char* name;
  std::vector<std::vector<float>> channels;
  const char* reason;
};

class EngineLifecycleRefusedFiles : public EngineLifecycle, public ::testing::WithParamInterface<RefusedFile> {};

TEST_P(EngineLifecycleRefusedFiles, LeaveTheEngineUnloaded) {
  const std::string path = folder.file("refused.wav");
  enginetest::writeFloatWav(path, GetParam().channels);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(goodResponse(), 0));
  EXPECT_FALSE(engine.requestLoad(path, 0));
  EXPECT_EQ(engine.lastLoadReason(), GetParam().reason);
  EXPECT_FALSE(processBlock(engine, 64));
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Files, EngineLifecycleRefusedFiles,
    ::testing::Values(RefusedFile{"FiveChannels", {{0.5f}, {0.5f}, {0.5f}, {0.5f}, {0.5f}}, "5 channels"},
                      RefusedFile{"ThreeChannels", {{0.5f}, {0.5f}, {0.5f}}, "3 channels"},
                      RefusedFile{"NoFrame", {{}, {}}, "no samples"},
                      RefusedFile{"NaN", {{0.5f, kNaN}, {0.5f, 0.5f}}, "NaN or infinite samples"},
                      RefusedFile{"Infinite", {{0.5f, 0.5f}, {-kInfinity, 0.5f}}, "NaN or infinite samples"}),
    [](const ::testing::TestParamInfo<RefusedFile>& info) { return std::string(info.param.name); });

TEST_F(EngineLifecycle, MissingFileAndUnknownDevicesFailTheLoad) {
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

class EngineLifecycleGpuFailures : public EngineLifecycle, public ::testing::WithParamInterface<GpuFailure> {};

TEST_P(EngineLifecycleGpuFailures, FailTheLoadUnlessOnlyTheSchedulingFlagWasRefused) {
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
    Calls, EngineLifecycleGpuFailures,
    ::testing::Values(GpuFailure{"cudaSetDevice", false, "CudaLib::Device::setActive@"},
                      GpuFailure{"cudaSetDeviceFlags", true, "CudaLib::Device::setDeviceFlags@"},
                      GpuFailure{"cudaMallocHost", false, "IRLib::ConvolverInput::prepare@"},
                      GpuFailure{"cudaMalloc", false, "CudaLib::Memory::alloc@"},
                      GpuFailure{"cufftPlan1d", false, "CudaLib::FFT::create@"}),
    [](const ::testing::TestParamInfo<GpuFailure>& info) { return std::string(info.param.function); });

TEST_F(EngineLifecycle, DiagnosticCopyGoesToAnOwnerOnlyCacheFolder) {
  const CacheHomeOverride freshCache(folder.path());
  const std::string copy = IRLib::diagnosticCopyPath();
  ASSERT_EQ(copy, folder.path() + "/quillmere/irOut.wav");
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  const std::string threeChannels = folder.file("three.wav");
  enginetest::writeFloatWav(threeChannels, {{0.5f}, {0.5f}, {0.5f}});
  EXPECT_FALSE(engine.requestLoad(threeChannels, 0));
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

// A stereo file read whole but without a frame is refused after its copy:
// the copy (with no sample data) replaces the previous one.
TEST_F(EngineLifecycle, StereoFileWithoutAFrameStillWritesItsDiagnosticCopy) {
  const CacheHomeOverride freshCache(folder.path());
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(goodResponse(), 0));
  IRLib::WavData written;
  ASSERT_TRUE(IRLib::readWav(IRLib::diagnosticCopyPath().c_str(), written));
  ASSERT_EQ(written.samples.size(), 10000u);
  const std::string empty = folder.file("empty.wav");
  enginetest::writeFloatWav(empty, {{}, {}});
  EXPECT_FALSE(engine.requestLoad(empty, 0));
  EXPECT_EQ(engine.lastLoadReason(), "no samples");
  ASSERT_TRUE(IRLib::readWav(IRLib::diagnosticCopyPath().c_str(), written));
  EXPECT_EQ(written.channels, 2);
  EXPECT_TRUE(written.samples.empty());
}

TEST_F(EngineLifecycle, UnwritableCacheFolderDoesNotStopTheLoad) {
  const std::string blocker = folder.file("not-a-folder");
  std::ofstream(blocker) << "x";
  const CacheHomeOverride unwritable(blocker);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  EXPECT_TRUE(engine.requestLoad(goodResponse(), 0));
}

}  // namespace
