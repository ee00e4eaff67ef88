// Hosts that answer 0: to everything, or to everything but the version.
#include <gtest/gtest.h>
#include <dlfcn.h>

#include <vector>

#include "tests/regression/RegressionSupport.h"

namespace regression {
namespace {

using EntryPoint = AEffect* (*)(audioMasterCallback);

VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

TEST(HostRegressionSilentHost, AnsweringZeroToEverythingGetsNoEffect) {
  void* library = dlopen(QUILLMERE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry(&silentHost), nullptr);
  EXPECT_EQ(entry(nullptr), nullptr);
  dlclose(library);
}

// Sample rate, block size, automation, time info, directories: all 0. The
// effect keeps its own defaults and works through a whole session.
using HostRegressionVersionOnlyHost = EffectSession;

TEST_F(HostRegressionVersionOnlyHost, WholeSessionWorks) {
  const std::string response = scratch.file("response.wav");
  writeStereoResponse(response, 5000);
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, 0.0f);
  dispatch(effSetBlockSize, 0, 0);
  dispatch(effMainsChanged, 0, 1);
  EXPECT_EQ(restore(chunkWithPath(response)), kSettingsSize);
  EXPECT_EQ(effect->getImpulseResponsePath(), response);
  std::vector<float> left(4096, 0.25f), right(4096, -0.25f);
  float* channels[2] = {left.data(), right.data()};
  for (int call = 0; call < 8; ++call) {
    record->setParameter(record, call % 4, 0.5f);
    record->processReplacing(record, channels, channels, 4096);
  }
  EXPECT_NE(left[100], 0.25f) << "the engine path ran";
  dispatch(effEditGetRect, 0, 0, nullptr);
  dispatch(effEditIdle);
  dispatch(effMainsChanged, 0, 0);
  dispatch(effClose);
  // effClose deleted the effect through its record.
  effect.release();
}

}  // namespace
}  // namespace regression
