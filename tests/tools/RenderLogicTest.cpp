// The decisions behind quillmere-render's output, without a plug-in: which
// of the plug-in's lines reach the terminal, and where a tail ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/TailPlan.h"
#include "tools/host/PluginOutputCapture.h"

namespace {

using quillmere::PluginOutputCapture;
using quillmere::TailPlan;

TEST(RenderLogicPluginLines, OnlyWarningsReachTheTerminalByDefault) {
  const std::pair<const char*, bool> cases[] = {
      {"IRLib::CConvolverThread::process@73: No data available, have to wait...", false},
      {"CudaLib::Memory::alloc@41: Total GPU memory usage: 32 KB", false},
      {"MyVSTAudioEffect::MyVSTAudioEffect@37: Initializing plugin", false},
      {"CudaLib::Device::getDeviceCount@33: CUDA Error, code 100: no CUDA-capable device is detected", true},
      {"IRLib::ImpulseResponse::create@48: Plan creation FAILED", true},
      {"IRLib::CConvolverThread::execute@120: IR 'x.wav' refused: 3 channels", true},
      {"Editor::load@12: Warning: file chooser missing", true},
      {"You need a device that is NVidia CUDA capable to use this effect.", true},
      {"", false},
  };
  for (const auto& [line, warning] : cases) EXPECT_EQ(PluginOutputCapture::isWarning(line), warning) << line;
}

// Feeds `levels` (one per frame) until the plan is finished.
std::size_t run(TailPlan& plan, const std::vector<float>& levels) {
  std::size_t frame = 0;
  while (!plan.finished(frame) && frame < levels.size()) plan.observe(frame, levels[frame]), ++frame;
  return frame;
}

TEST(RenderLogicTailPlan, QuietStretchEndsTheOutputWhereItBegan) {
  constexpr int kRate = 1000;  // the quiet window is 100 frames
  std::vector<float> levels(5000, 0.0f);
  for (std::size_t frame = 0; frame < 700; ++frame) levels[frame] = 0.5f;
  levels[650] = 1e-6f;   // exactly -120 dBFS still counts as sound
  levels[690] = 9e-7f;
  TailPlan plan = TailPlan::untilQuiet(300, 0, 0, kRate);
  const std::size_t rendered = run(plan, levels);
  EXPECT_EQ(plan.endFrame(), 700u);
  EXPECT_EQ(rendered, 800u) << "stops once the stretch is 0.1 s long";
}

TEST(RenderLogicTailPlan, SoundBeforeTheInputsEndDoesNotCountAndTheLengthBounds) {
  constexpr int kRate = 1000;
  std::vector<float> silent(5000, 0.0f);
  TailPlan quiet = TailPlan::untilQuiet(300, 2000, 0, kRate);
  run(quiet, silent);
  EXPECT_EQ(quiet.endFrame(), 300u) << "never before the input's end";
  std::vector<float> loud(5000, 0.1f);
  TailPlan bounded = TailPlan::untilQuiet(300, 2000, 100, kRate);
  EXPECT_EQ(run(bounded, loud), 2300u) << "the impulse response's length bounds it";
  EXPECT_EQ(bounded.endFrame(), 2300u);
  EXPECT_EQ(bounded.droppedFrames(), 100u);
}

TEST(RenderLogicTailPlan, FixedPlanRunsToItsEndWhateverTheLevel) {
  TailPlan plan = TailPlan::fixed(1234, 0);
  EXPECT_EQ(run(plan, std::vector<float>(5000, 0.0f)), 1234u);
  EXPECT_EQ(plan.endFrame(), 1234u);
}

}  // namespace
