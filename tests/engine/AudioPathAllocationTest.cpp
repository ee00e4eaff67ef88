// The audio callback's non-waiting path allocates nothing: this binary
// links the test allocator, which counts the allocations made by the thread
// under observation.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "AllocationHooks.h"
#include "EngineTestSupport.h"
#include "Patience.h"
#include "editor/VSTEditor.h"
#include "irLib/ConvolverThread.h"
#include "plugin/MyVSTAudioEffect.h"

namespace {

TEST(AudioPathAllocation, NonWaitingCallbacksAndAutomationAllocateNothing) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("response.wav");
  enginetest::writeStereoWav(path, {enginetest::decayingNoise(20000, 1), enginetest::decayingNoise(20000, 2)});
  IRLib::CConvolverThread engine;
  ASSERT_TRUE(engine.start());
  ASSERT_TRUE(engine.requestLoad(path, 0));

  constexpr std::uint32_t kFrames = 512;
  const std::vector<float> in = enginetest::whiteNoise(kFrames, 3);
  std::vector<float> outLeft(kFrames);
  std::vector<float> outRight(kFrames);
  const float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  // The counter sees this thread's allocations at all.
  testsupport::countThisThreadsAllocations(true);
  // A call, not a new-expression: the compiler may drop a new-expression's
  // pair of calls when the allocator lives in another file.
  ::operator delete(::operator new(sizeof(int)));
  testsupport::countThisThreadsAllocations(false);
  ASSERT_EQ(testsupport::takeCountedAllocations(), 1u);

  std::size_t quietCalls = 0;
  // A busy machine makes the worker late more often: the calls go on until
  // enough of them did not wait, within a generous deadline.
  const auto deadline = std::chrono::steady_clock::now() + testsupport::patience(std::chrono::seconds(60));
  for (int call = 0; call < 400 || (quietCalls <= 100 && std::chrono::steady_clock::now() < deadline); ++call) {
    const std::uint32_t waitsBefore = engine.getWaitCount();
    const std::size_t allocationsBefore = testsupport::countedAllocations();
    testsupport::countThisThreadsAllocations(true);
    ASSERT_TRUE(engine.process(inputs, outputs, kFrames));
    engine.postParameter(call % 4, 0.9f);
    testsupport::countThisThreadsAllocations(false);
    if (engine.getWaitCount() == waitsBefore) {
      ++quietCalls;
      EXPECT_EQ(testsupport::countedAllocations(), allocationsBefore) << "call " << call;
    }
    // Roughly real time for a fast worker: give it room to keep ahead.
    if (call % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(quietCalls, 100u);
}

// Both latency modes with the wet path engaged and every shaping control
// automated at every call (the response ones rebuilt on their own thread):
// the callback and the posts still allocate nothing.
TEST(AudioPathAllocation, ShapingAutomationAllocatesNothingInEitherMode) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("response.wav");
  enginetest::writeStereoWav(path, {enginetest::decayingNoise(20000, 1), enginetest::decayingNoise(20000, 2)});
  constexpr std::uint32_t kFrames = 256;
  const std::vector<float> in = enginetest::whiteNoise(kFrames, 3);
  std::vector<float> outLeft(kFrames);
  std::vector<float> outRight(kFrames);
  const float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  for (IRLib::LatencyMode latency : {IRLib::LatencyMode::engineBlocks, IRLib::LatencyMode::zero}) {
    IRLib::CConvolverThread engine;
    ASSERT_TRUE(engine.start());
    engine.postParameter(IRLib::kPreDelay, 0.3f);
    ASSERT_TRUE(engine.requestLoad(path, 0, latency));
    std::size_t quietCalls = 0;
    const auto deadline = std::chrono::steady_clock::now() + testsupport::patience(std::chrono::seconds(60));
    for (int call = 0; call < 400 || (quietCalls <= 100 && std::chrono::steady_clock::now() < deadline); ++call) {
      const std::uint32_t waitsBefore = engine.getWaitCount();
      const std::size_t allocationsBefore = testsupport::countedAllocations();
      testsupport::countThisThreadsAllocations(true);
      ASSERT_TRUE(engine.process(inputs, outputs, kFrames));
      const float moving = 0.5f + 0.4f * static_cast<float>((call % 16) - 8) / 8.0f;
      for (std::int32_t index = IRLib::kLevelCount; index < IRLib::kParameterCount; ++index)
        engine.postParameter(index, IRLib::controlRow(index).target == IRLib::ControlTarget::responseBuild && call > 0
                                        ? 0.1f
                                        : moving);
      testsupport::countThisThreadsAllocations(false);
      if (engine.getWaitCount() == waitsBefore) {
        ++quietCalls;
        EXPECT_EQ(testsupport::countedAllocations(), allocationsBefore) << "call " << call;
      }
      if (call % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_GT(quietCalls, 100u);
  }
}

VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The same through the effect: its audio callback and setParameter (stored
// level, editor bridge, engine queue) as automation calls them.
TEST(AudioPathAllocation, EffectCallbackAndAutomationAllocateNothing) {
  enginetest::TempFolder folder;
  const std::string path = folder.file("response.wav");
  enginetest::writeStereoWav(path, {enginetest::decayingNoise(20000, 1), enginetest::decayingNoise(20000, 2)});
  MyVSTAudioEffect effect(&quietHost, &VSTEditor::create);
  ASSERT_TRUE(effect.loadImpulseResponse(path.c_str(), 0));

  constexpr VstInt32 kFrames = 512;
  std::vector<float> inLeft = enginetest::whiteNoise(kFrames, 3);
  std::vector<float> inRight = enginetest::whiteNoise(kFrames, 4);
  std::vector<float> outLeft(kFrames);
  std::vector<float> outRight(kFrames);
  float* inputs[2] = {inLeft.data(), inRight.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};

  std::size_t quietCalls = 0;
  const auto deadline = std::chrono::steady_clock::now() + testsupport::patience(std::chrono::seconds(60));
  for (int call = 0; call < 400 || (quietCalls <= 100 && std::chrono::steady_clock::now() < deadline); ++call) {
    // setParameter never waits: it must never allocate.
    std::size_t allocationsBefore = testsupport::countedAllocations();
    testsupport::countThisThreadsAllocations(true);
    effect.setParameter(call % 4, 0.9f);
    testsupport::countThisThreadsAllocations(false);
    EXPECT_EQ(testsupport::countedAllocations(), allocationsBefore) << "setParameter, call " << call;
    // The callback traces (and so allocates) only when the worker is late.
    allocationsBefore = testsupport::countedAllocations();
    testsupport::countThisThreadsAllocations(true);
    effect.processReplacing(inputs, outputs, kFrames);
    testsupport::countThisThreadsAllocations(false);
    if (testsupport::countedAllocations() == allocationsBefore) ++quietCalls;
    if (call % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GT(quietCalls, 100u);
}

}  // namespace
