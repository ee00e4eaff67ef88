// The shaping controls through the effect's VST entry (chunk, parameters,
// processReplacing) against a double-precision reference that shares no
// code with the engine: the response cut, faded, reversed (and stretched
// with a windowed-sinc resampler), convolved in double; the wet then delayed
// by a whole-frame shift, filtered by bilinear Butterworth sections and
// widened in mid/side terms; in both latency modes, for mono, stereo and
// true-stereo files, for every host block pattern.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "EngineTestSupport.h"
#include "ReferenceConvolution.h"
#include "ShapingReference.h"
#include "irLib/EngineConstants.h"
#include "irLib/ParameterTable.h"
#include "irLib/ShapingControls.h"
#include "editor/VSTEditor.h"
#include "plugin/MyVSTAudioEffect.h"
#include "plugin/SettingsExtension.h"
#include "plugin/SettingsRecord.h"

namespace {

using enginetest::StereoSignal;
using IRLib::LatencyMode;

constexpr double kRate = 48000.0;
constexpr double kExactTolerance = 2e-6;
// What the rate-conversion tests allow the converter (relative RMS error).
constexpr double kStretchTolerance = 1e-3;
constexpr std::size_t kResponseFrames = 12000;
constexpr std::size_t kInputFrames = 20000;
constexpr float kDry = 0.2f;

VstIntPtr silentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

// A control set in its unit; the parameter value is what a host would send.
struct Control {
  IRLib::ParameterIndex index;
  float value;
};

Control preDelay(double milliseconds) {
  return {IRLib::kPreDelay, static_cast<float>(IRLib::preDelayValue(milliseconds / 1000.0))};
}
Control lowCut(double hertz) { return {IRLib::kLowCut, static_cast<float>(IRLib::lowCutValue(hertz))}; }
Control highCut(double hertz) { return {IRLib::kHighCut, static_cast<float>(IRLib::highCutValue(hertz))}; }
Control width(double ratio) { return {IRLib::kWidth, static_cast<float>(IRLib::widthValue(ratio))}; }
Control stretch(double ratio) { return {IRLib::kStretch, static_cast<float>(IRLib::stretchValue(ratio))}; }
Control reverse() { return {IRLib::kReverse, 1.0f}; }
Control responseTime(IRLib::ParameterIndex index, double milliseconds) {
  const double seconds = static_cast<double>(kResponseFrames) / kRate;
  const double value = index == IRLib::kLength ? IRLib::lengthValue(milliseconds / 1000.0, seconds)
                                                : IRLib::responseTimeValue(milliseconds / 1000.0, seconds);
  return {index, static_cast<float>(value)};
}

float valueOf(const std::vector<Control>& controls, IRLib::ParameterIndex index) {
  float value = IRLib::controlRow(index).defaultValue;
  for (const Control& control : controls)
    if (control.index == index) value = control.value;
  return value;
}

// ---- the reference ----------------------------------------------------------

std::size_t framesOf(double seconds, std::size_t most) {
  const double frames = std::round(seconds * kRate);
  if (!(frames > 0.0)) return 0;
  return frames < static_cast<double>(most) ? static_cast<std::size_t>(frames) : most;
}

// Start/Length cut, sin^2 fades, reverse, stretch: the response's definition.
std::vector<double> shapedPath(const std::vector<float>& file, const std::vector<Control>& controls) {
  const double seconds = static_cast<double>(file.size()) / kRate;
  const double v0 = valueOf(controls, IRLib::kStart);
  const std::size_t start = std::min(framesOf(seconds * v0 * v0, file.size()), file.size() - 1);
  const double vl = valueOf(controls, IRLib::kLength);
  const std::size_t rest = file.size() - start;
  const std::size_t length =
      vl >= 1.0 ? rest : std::max<std::size_t>(1, framesOf(std::max(0.001, seconds * vl * vl), rest));
  std::vector<double> piece(file.begin() + static_cast<std::ptrdiff_t>(start),
                            file.begin() + static_cast<std::ptrdiff_t>(start + length));
  const double vi = valueOf(controls, IRLib::kFadeIn);
  const double vo = valueOf(controls, IRLib::kFadeOut);
  const std::size_t fadeIn = framesOf(seconds * vi * vi, length);
  const std::size_t fadeOut = framesOf(seconds * vo * vo, length);
  for (std::size_t i = 0; i < fadeIn; ++i) piece[i] *= std::pow(std::sin(M_PI / 2 * i / fadeIn), 2);
  for (std::size_t i = 0; i < fadeOut; ++i) piece[length - 1 - i] *= std::pow(std::sin(M_PI / 2 * i / fadeOut), 2);
  if (valueOf(controls, IRLib::kReverse) >= 0.5f) std::reverse(piece.begin(), piece.end());
  const double ratio = IRLib::stretchRatio(valueOf(controls, IRLib::kStretch));
  return ratio == 1.0 ? piece : shapingref::sincStretch(piece, ratio);
}

// The output for input `u` through the file's paths (1, 2 or 4 channels).
StereoSignal expectedOutput(const StereoSignal& u, const std::vector<std::vector<float>>& file,
                            const std::vector<Control>& controls, std::size_t latency) {
  // Paths in the engine's order: a mono file twice; true stereo LL, LR, RL, RR.
  std::vector<std::vector<double>> paths;
  for (const auto& channel : file) paths.push_back(shapedPath(channel, controls));
  if (paths.size() == 1) paths.push_back(paths.front());
  const std::vector<double> in[2] = {std::vector<double>(u.left.begin(), u.left.end()),
                                     std::vector<double>(u.right.begin(), u.right.end())};
  std::vector<double> wet[2] = {std::vector<double>(u.frames(), 0.0), std::vector<double>(u.frames(), 0.0)};
  for (std::size_t p = 0; p < paths.size(); ++p) {
    const std::size_t input = paths.size() == 4 ? p / 2 : p;
    const std::size_t output = paths.size() == 4 ? p % 2 : p;
    const std::vector<double> convolved = reference::linearConvolution(in[input], paths[p]);
    for (std::size_t t = 0; t < u.frames(); ++t) wet[output][t] += IRLib::wetScale * convolved[t];
  }
  // Pre-delay as a shift, then the cuts, then the width.
  const auto delay = static_cast<std::size_t>(std::llround(IRLib::preDelaySeconds(valueOf(controls, IRLib::kPreDelay)) * kRate));
  const double low = IRLib::lowCutHertz(valueOf(controls, IRLib::kLowCut));
  const double high = IRLib::highCutHertz(valueOf(controls, IRLib::kHighCut));
  for (auto& channel : wet) {
    channel.insert(channel.begin(), delay, 0.0);
    channel.resize(u.frames());
    if (low > 0.0) {
      shapingref::ButterworthSection section(true, low, kRate);
      for (double& x : channel) x = section.process(x);
    }
    if (high > 0.0) {
      shapingref::ButterworthSection section(false, high, kRate);
      for (double& x : channel) x = section.process(x);
    }
  }
  const double w = IRLib::widthRatio(valueOf(controls, IRLib::kWidth));
  StereoSignal expected{std::vector<float>(u.frames(), 0.0f), std::vector<float>(u.frames(), 0.0f)};
  for (std::size_t t = latency; t < u.frames(); ++t) {
    const std::size_t s = t - latency;
    const double mid = 0.5 * (wet[0][s] + wet[1][s]);
    const double side = 0.5 * (wet[0][s] - wet[1][s]) * w;
    expected.left[t] = static_cast<float>(kDry * in[0][s] + mid + side);
    expected.right[t] = static_cast<float>(kDry * in[1][s] + mid - side);
  }
  return expected;
}

double maxError(const std::vector<float>& actual, const std::vector<float>& expected) {
  return reference::maxRelativeError(actual, std::vector<double>(expected.begin(), expected.end()));
}

// ---- the effect ---------------------------------------------------------------

// The settings chunk a host saves: record and extension.
std::vector<char> chunkFor(const std::string& path, LatencyMode latency, const std::vector<Control>& controls) {
  SettingsRecord record{};
  for (int i = 0; i < kLevelCount; ++i) record.parameterValues[i] = 1.0f;
  record.parameterValues[IRLib::kDryVol] = kDry;
  std::strncpy(record.impulseResponsePath, path.c_str(), sizeof record.impulseResponsePath - 1);
  ExtensionSettings extension;
  extension.latency = latency;
  for (const Control& control : controls) extension.shaping[control.index - kLevelCount] = control.value;
  std::vector<char> chunk(sizeof record + (extension.isDefault() ? 0 : extensionSize(extension)));
  std::memcpy(chunk.data(), &record, sizeof record);
  if (!extension.isDefault()) encodeExtension(extension, reinterpret_cast<std::uint8_t*>(chunk.data()) + sizeof record);
  return chunk;
}

StereoSignal render(AEffect& effect, const StereoSignal& input, const enginetest::BlockPlan& plan) {
  StereoSignal output{std::vector<float>(input.frames()), std::vector<float>(input.frames())};
  std::size_t done = 0;
  for (std::size_t call = 0; done < input.frames(); ++call) {
    const std::size_t frames = std::min<std::size_t>(plan(call), input.frames() - done);
    float* inputs[2] = {const_cast<float*>(input.left.data() + done), const_cast<float*>(input.right.data() + done)};
    float* outputs[2] = {output.left.data() + done, output.right.data() + done};
    effect.processReplacing(&effect, inputs, outputs, static_cast<VstInt32>(frames));
    done += frames;
  }
  return output;
}

struct ShapedCase {
  const char* name;
  std::size_t fileChannels;
  LatencyMode latency;
  std::vector<Control> controls;
};

void PrintTo(const ShapedCase& shapedCase, std::ostream* out) { *out << shapedCase.name; }

class ShapedEffect : public ::testing::TestWithParam<ShapedCase> {
 protected:
  std::vector<std::vector<float>> writeFile(std::size_t channels, bool bandLimited) {
    std::vector<std::vector<float>> file;
    for (std::size_t c = 0; c < channels; ++c)
      file.push_back(bandLimited ? shapingref::bandLimitedResponse(kResponseFrames, 0.3, 61 + c)
                                 : enginetest::decayingNoise(kResponseFrames, 61 + c));
    enginetest::writeFloatWav(path, file, static_cast<int>(kRate));
    return file;
  }

  enginetest::TempFolder folder;
  std::string path = folder.file("response.wav");
};

TEST_P(ShapedEffect, MatchesTheReferenceForEveryBlockPattern) {
  const ShapedCase& shapedCase = GetParam();
  const bool stretched = IRLib::stretchRatio(valueOf(shapedCase.controls, IRLib::kStretch)) != 1.0;
  const std::vector<std::vector<float>> file = writeFile(shapedCase.fileChannels, stretched);
  const StereoSignal input{enginetest::whiteNoise(kInputFrames, 71), enginetest::whiteNoise(kInputFrames, 72)};
  const std::size_t latency = shapedCase.latency == LatencyMode::zero ? 0 : IRLib::kInitialDelay;
  const StereoSignal expected = expectedOutput(input, file, shapedCase.controls, latency);
  const std::vector<char> chunk = chunkFor(path, shapedCase.latency, shapedCase.controls);
  const std::pair<const char*, enginetest::BlockPlan> plans[] = {
      {"1", enginetest::fixedBlocks(1)},      {"64", enginetest::fixedBlocks(64)},
      {"512", enginetest::fixedBlocks(512)},  {"4096", enginetest::fixedBlocks(4096)},
      {"random", enginetest::randomBlocks(73, 3000)}};
  for (const auto& plan : plans) {
    SCOPED_TRACE(std::string("blocks ") + plan.first);
    auto effect = std::make_unique<MyVSTAudioEffect>(&silentHost, &VSTEditor::create);
    AEffect& record = *effect->getAeffect();
    record.dispatcher(&record, effSetSampleRate, 0, 0, nullptr, static_cast<float>(kRate));
    ASSERT_EQ(record.dispatcher(&record, effSetChunk, 0, static_cast<VstIntPtr>(chunk.size()),
                                const_cast<char*>(chunk.data()), 0.0f),
              static_cast<VstIntPtr>(chunk.size()));
    ASSERT_EQ(effect->getLastLoadReason(), "");
    for (const Control& control : shapedCase.controls)
      EXPECT_EQ(record.getParameter(&record, control.index), control.value);
    const StereoSignal output = render(record, input, plan.second);
    if (stretched) {
      const std::vector<double> left(expected.left.begin(), expected.left.end());
      const std::vector<double> right(expected.right.begin(), expected.right.end());
      EXPECT_LT(shapingref::relativeRmsError(output.left, left), kStretchTolerance);
      EXPECT_LT(shapingref::relativeRmsError(output.right, right), kStretchTolerance);
    } else {
      EXPECT_LE(maxError(output.left, expected.left), kExactTolerance);
      EXPECT_LE(maxError(output.right, expected.right), kExactTolerance);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Controls, ShapedEffect,
    ::testing::Values(
        ShapedCase{"PreDelayStereo", 2, LatencyMode::engineBlocks, {preDelay(20.0)}},
        ShapedCase{"PreDelayTrueStereoZeroLatency", 4, LatencyMode::zero, {preDelay(7.5)}},
        ShapedCase{"CutsTrueStereo", 4, LatencyMode::engineBlocks, {lowCut(120.0), highCut(5000.0)}},
        ShapedCase{"CutsStereoZeroLatency", 2, LatencyMode::zero, {lowCut(300.0), highCut(2500.0)}},
        ShapedCase{"WidthMonoFile", 1, LatencyMode::engineBlocks, {width(1.6)}},
        ShapedCase{"NarrowStereoZeroLatency", 2, LatencyMode::zero, {width(0.3)}},
        ShapedCase{"CutAndFadesStereo", 2, LatencyMode::engineBlocks,
                   {responseTime(IRLib::kStart, 30.0), responseTime(IRLib::kLength, 150.0),
                    responseTime(IRLib::kFadeIn, 5.0), responseTime(IRLib::kFadeOut, 40.0)}},
        ShapedCase{"ReversedTrueStereoZeroLatency", 4, LatencyMode::zero,
                   {reverse(), responseTime(IRLib::kStart, 10.0), responseTime(IRLib::kFadeOut, 20.0)}},
        ShapedCase{"EverythingMonoZeroLatency", 1, LatencyMode::zero,
                   {preDelay(12.0), lowCut(80.0), highCut(8000.0), width(1.8), reverse(),
                    responseTime(IRLib::kLength, 200.0), responseTime(IRLib::kFadeIn, 2.0)}},
        ShapedCase{"HeadAloneZeroLatency", 2, LatencyMode::zero,
                   {responseTime(IRLib::kLength, 100.0), responseTime(IRLib::kFadeOut, 30.0), preDelay(4.0),
                    highCut(3000.0), width(0.5)}},
        ShapedCase{"StretchedStereo", 2, LatencyMode::engineBlocks, {stretch(1.1)}},
        ShapedCase{"ShrunkReversedZeroLatency", 2, LatencyMode::zero, {stretch(0.8), reverse(), preDelay(3.0)}}),
    [](const ::testing::TestParamInfo<ShapedCase>& info) { return std::string(info.param.name); });

}  // namespace
