#include "tests/regression/RegressionSupport.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Patience.h"
#include "diagnostics/Trace.h"
#include "editor/VSTEditor.h"
#include "irLib/WavFile.h"

namespace regression {

void writeStereoResponse(const std::string& path, std::size_t frames) {
  IRLib::WavData data;
  data.channels = 2;
  std::uint32_t state = 99;
  for (std::size_t t = 0; t < frames; ++t) {
    for (int channel = 0; channel < 2; ++channel) {
      state = state * 1664525u + 1013904223u;
      const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
      data.samples.push_back(0.5f * noise * std::exp(-static_cast<float>(t) / 500.0f));
    }
  }
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  IRLib::writeWav(data, file, 44100.0f);
}

VstIntPtr versionOnlyHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

EffectSession::EffectSession() {
  // The effects of these tests trace every load; keep the output readable.
  diagnostics::setTraceToStderr(false);
  setenv("XDG_CACHE_HOME", scratch.file("cache").c_str(), 1);
  effect = std::make_unique<MyVSTAudioEffect>(&versionOnlyHost, &VSTEditor::create);
  record = effect->getAeffect();
}

EffectSession::~EffectSession() {
  effect.reset();
  diagnostics::setTraceToStderr(true);
}

std::vector<char> EffectSession::chunkWithPath(const std::string& path) const {
  std::vector<char> chunk(kSettingsSize, 0);
  const float levels[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  std::memcpy(chunk.data(), levels, sizeof(levels));
  std::memcpy(chunk.data() + 16, path.data(), std::min<std::size_t>(path.size(), 1024));
  return chunk;
}

std::string EffectSession::displayOf(VstInt32 index) {
  char text[64];
  std::memset(text, 'x', sizeof(text));
  dispatch(effGetParamDisplay, index, 0, text);
  EXPECT_NE(std::memchr(text, 0, kVstMaxParamStrLen + 1), nullptr) << "display of " << index << " unterminated";
  text[sizeof(text) - 1] = 0;
  return text;
}

}  // namespace regression

namespace regression {

void runWithDeadline(const char* what, double seconds, const std::function<void()>& work) {
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::thread worker([&] {
    work();
    std::lock_guard<std::mutex> guard(lock);
    done = true;
    finished.notify_all();
  });
  // Sanitizers and a busy machine slow the work, not a hang's detection.
  const double patience = seconds * testsupport::patienceFactor();
  std::unique_lock<std::mutex> guard(lock);
  if (!finished.wait_for(guard, std::chrono::duration<double>(patience), [&] { return done; })) {
    std::fprintf(stderr, "HANG: %s did not finish within %.0f s\n", what, patience);
    std::fflush(stderr);
    std::_Exit(1);
  }
  guard.unlock();
  worker.join();
}

}  // namespace regression
