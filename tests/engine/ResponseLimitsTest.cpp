// What a response may cost: file rates below 1 kHz and responses longer than
// 300 s are refused from the header, before anything the size of the samples
// is allocated; the host memory of every copy a load makes is counted; host
// rates outside 1 to 768 kHz leave the engine with the rate it had; and a
// load running when the engine is destroyed stops between its steps. In the
// allocation binary: the test allocator records the largest request.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AllocationHooks.h"
#include "EngineTestSupport.h"
#include "HostGpuControl.h"
#include "Patience.h"
#include "irLib/ConvolverThread.h"
#include "irLib/DiagnosticCopy.h"
#include "irLib/ResponseLimits.h"
#include "irLib/ResponseLoading.h"

namespace {

using enginetest::TraceRecorder;

const std::chrono::milliseconds kPatience = testsupport::patience(std::chrono::seconds(60));

// 16-bit mono PCM through libsndfile, a quiet decaying tone.
void writeMonoWav(const std::string& path, std::size_t frames, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> samples(frames);
  for (std::size_t t = 0; t < frames; ++t) samples[t] = 0.5f * std::exp(-static_cast<float>(t) * 1e-4f);
  ASSERT_EQ(sf_writef_float(file, samples.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
  sf_close(file);
}

bool processOneBlock(IRLib::CConvolverThread& engine) {
  std::vector<float> left(512, 0.25f);
  std::vector<float> right(512, -0.25f);
  const float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {left.data(), right.data()};
  return engine.process(inputs, outputs, 512);
}

struct LimitCase {
  const char* name;
  int fileRate;
  std::size_t frames;
  float hostRate;  // 0: none given
  const char* reason;  // empty: loads
};

class ResponseLimits : public ::testing::TestWithParam<LimitCase> {};

TEST_P(ResponseLimits, AreHeldFromTheHeaderBeforeAnySampleIsRead) {
  const LimitCase& limit = GetParam();
  enginetest::TempFolder folder;
  const std::string path = folder.file("response.wav");
  writeMonoWav(path, limit.frames, limit.fileRate);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  if (limit.hostRate != 0.0f) engine.setHostSampleRate(limit.hostRate);
  const std::string copy = IRLib::diagnosticCopyPath();
  ::unlink(copy.c_str());
  const bool loads = std::string(limit.reason).empty();
  testsupport::AllocationProbe probe;
  EXPECT_EQ(engine.requestLoad(path, 0), loads);
  EXPECT_EQ(engine.lastLoadReason(), limit.reason);
  if (loads) return;
  EXPECT_LT(probe.largestRequest(), std::size_t{1} << 20) << "nothing the size of the samples is allocated";
  EXPECT_NE(::access(copy.c_str(), F_OK), 0) << "refused before the diagnostic copy";
  EXPECT_FALSE(processOneBlock(engine));
}

INSTANTIATE_TEST_SUITE_P(
    Files, ResponseLimits,
    ::testing::Values(
        // 8 KB that would become 96 M frames at 48 kHz.
        LimitCase{"EightKilobytesAtOneHertz", 1, 4000, 48000.0f, "sample rate of 1 Hz, at least 1000 Hz"},
        LimitCase{"JustBelowOneKilohertz", 999, 2000, 0.0f, "sample rate of 999 Hz, at least 1000 Hz"},
        LimitCase{"ThreeHundredSeconds", 1000, 300000, 0.0f, ""},
        LimitCase{"ThreeHundredAndOneSeconds", 1000, 301000, 0.0f, "too long (301 s, at most 300 s)"},
        LimitCase{"ThreeHundredAndOneSecondsForAHost", 1000, 301000, 96000.0f, "too long (301 s, at most 300 s)"}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

// One second of stereo at 48 kHz converted to 96 kHz: three copies of what
// is read (as read, trimmed, split) and two of the converted paths.
TEST(ResponseMemory, EveryCopyOfALoadIsCountedAgainstTheMachinesMemory) {
  const IRLib::SoundHeader header{2, 48000, 48000};
  const std::uint64_t expected = (3 * 96000 + 2 * 192000) * 4;
  EXPECT_EQ(IRLib::loadHostBytes(header, 96000), expected);
  EXPECT_EQ(IRLib::loadHostBytes(header, 0), (3 * 96000 + 2 * 96000) * 4u) << "nothing converted";

  enginetest::TempFolder folder;
  const std::string path = folder.file("second.wav");
  enginetest::writeFloatWav(path, {enginetest::decayingNoise(48000, 3), enginetest::decayingNoise(48000, 4)}, 48000);
  IRLib::EngineLimits limits;
  limits.maxPartitions = IRLib::maxPartitions;
  limits.deviceBytes = std::uint64_t{1} << 40;
  for (const std::uint64_t available : {expected, expected - 1}) {
    limits.hostBytes = available;
    IRLib::SourceResponse source;
    std::string reason;
    EXPECT_EQ(IRLib::readSourceResponse(path.c_str(), limits, 96000, source, reason), available == expected);
    EXPECT_EQ(reason, available == expected ? "" : "too large for this machine's memory");
  }
  std::promise<std::uint64_t> measured;
  std::thread([&measured] { measured.set_value(IRLib::activeDeviceLimits().hostBytes); }).join();
  EXPECT_GT(measured.get_future().get(), 0u) << "the engine's limits carry the machine's available memory";
}

// A host rate of 16 MHz once had the engine convert a 60 s response to 960 M
// frames (and crash inside the converter): rates outside 1 to 768 kHz are
// refused with one trace line each and the engine keeps following the rate
// it had; 768 kHz itself is followed.
TEST(HostRateLimits, AbsurdRatesLeaveTheEngineWithWhatItHad) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("response.wav");
  writeMonoWav(path, 300, 44100);
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  engine.setHostSampleRate(44100.0f);
  ASSERT_TRUE(engine.requestLoad(path, 0));
  TraceRecorder trace;
  const float absurd[] = {16.0e6f, 768001.0f, 999.0f, 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity()};
  for (float rate : absurd) {
    engine.setHostSampleRate(rate);
    processOneBlock(engine);
  }
  EXPECT_EQ(trace.matching("Refused a host sample rate").size(), std::size(absurd));
  EXPECT_EQ(trace.matching("Refused a host sample rate 16000000 Hz outside 1000 to 768000 Hz").size(), 1u);
  engine.setHostSampleRate(768000.0f);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (trace.matching("IR converted").empty() && std::chrono::steady_clock::now() < deadline)
    ASSERT_TRUE(processOneBlock(engine));
  EXPECT_EQ(trace.matching("IR converted"), std::vector<std::string>{
                                                "IRLib::CConvolverThread::swapInConversion: IR converted from 44100 Hz "
                                                "to 768000 Hz"});
}

// The owner's thread destroys the engine while a load that must convert is
// held in its first step: the destructor cancels it, so the load stops there
// (no conversion, nothing prepared on the device) instead of running to its
// end while the host's effClose waits.
TEST(LoadCancellation, DestructionStopsARunningLoadBetweenItsSteps) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("long.wav");
  writeMonoWav(path, 441000, 44100);
  auto engine = std::make_unique<IRLib::CConvolverThread>();
  ASSERT_TRUE(engine->start());
  engine->setHostSampleRate(48000.0f);
  TraceRecorder trace;
  hostgpu::holdNextCall("cudaSetDeviceFlags");
  auto load = std::async(std::launch::async, [&engine, &path] { return engine->requestLoad(path, 0); });
  ASSERT_TRUE(hostgpu::waitForHeldCall(kPatience)) << "the load never reached the hold";
  auto destruction = std::async(std::launch::async, [&engine] { engine.reset(); });
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (trace.matching("Destroying").empty() && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_FALSE(trace.matching("Destroying").empty());
  hostgpu::releaseHeldCall();
  destruction.get();
  EXPECT_FALSE(load.get());
  EXPECT_TRUE(trace.matching("Created").empty()) << "nothing prepared after the cancellation";
  EXPECT_TRUE(trace.matching("IR '" + path + "' converted").empty());
  EXPECT_EQ(trace.matching("IR '" + path + "' refused: cancelled").size(), 1u);
  hostgpu::reset();
}

}  // namespace
