#include "tests/fuzz/FuzzEffect.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "diagnostics/Trace.h"
#include "editor/VSTEditor.h"
#include "platform/vst/VstConstants.h"
#include "plugin/MyVSTAudioEffect.h"

namespace QuillmereFuzz {

namespace {

std::string fixturePath(const char* name) { return std::string(kFixtureFolder) + "/" + name; }

// Written beside the final name and renamed, so two fuzzers starting at once
// never see half a file.
void writeFixture(const char* name, const std::vector<unsigned char>& bytes) {
  const std::string finalPath = fixturePath(name);
  const std::string temporaryPath = finalPath + "." + std::to_string(getpid());
  std::FILE* file = std::fopen(temporaryPath.c_str(), "wb");
  if (!file) std::abort();
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  std::rename(temporaryPath.c_str(), finalPath.c_str());
}

void writeFloatWav(const char* name, int channels, const std::vector<float>& samples) {
  auto put32 = [](std::vector<unsigned char>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  };
  auto put16 = [](std::vector<unsigned char>& out, std::uint16_t v) {
    out.push_back(static_cast<unsigned char>(v));
    out.push_back(static_cast<unsigned char>(v >> 8));
  };
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(samples.size() * 4);
  std::vector<unsigned char> out{'R', 'I', 'F', 'F'};
  put32(out, 36 + dataBytes);
  for (char c : {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '}) out.push_back(static_cast<unsigned char>(c));
  put32(out, 16);
  put16(out, 3);
  put16(out, static_cast<std::uint16_t>(channels));
  put32(out, 44100);
  put32(out, 44100u * 4u * static_cast<std::uint32_t>(channels));
  put16(out, static_cast<std::uint16_t>(4 * channels));
  put16(out, 32);
  for (char c : {'d', 'a', 't', 'a'}) out.push_back(static_cast<unsigned char>(c));
  put32(out, dataBytes);
  for (float sample : samples) {
    std::uint32_t bits;
    static_assert(sizeof(bits) == sizeof(sample), "float is 32 bits");
    std::memcpy(&bits, &sample, sizeof(bits));
    put32(out, bits);
  }
  writeFixture(name, out);
}

std::vector<float> decayingNoise(int frames, int channels) {
  std::vector<float> samples(static_cast<std::size_t>(frames * channels));
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const float noise = static_cast<float>(state >> 8) / 8388608.0f - 1.0f;
    samples[i] = noise * std::exp(-static_cast<float>(i) / 40.0f);
  }
  return samples;
}

VstIntPtr answerHost(VstInt32 opcode) {
  switch (opcode) {
    case audioMasterVersion:
      return kVstVersion;
    case audioMasterGetSampleRate:
      return 44100;
    case audioMasterGetBlockSize:
      return 512;
    default:
      return 0;
  }
}

}  // namespace

void writeImpulseResponseFixtures() {
  mkdir(kFixtureFolder, 0700);
  writeFloatWav("g.wav", 2, decayingNoise(64, 2));
  writeFloatWav("m.wav", 1, decayingNoise(64, 1));
  std::vector<float> poisoned = decayingNoise(64, 2);
  poisoned[10] = std::numeric_limits<float>::quiet_NaN();
  poisoned[11] = std::numeric_limits<float>::infinity();
  writeFloatWav("n.wav", 2, poisoned);
  writeFixture("t.wav", {'R', 'I', 'F', 'F', 0x24, 0, 0, 0, 'W', 'A', 'V'});
  mkdir(fixturePath("d").c_str(), 0700);
  if (access(fixturePath("p").c_str(), F_OK) != 0) mkfifo(fixturePath("p").c_str(), 0600);
}

VstIntPtr answeringHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return answerHost(opcode);
}

VstIntPtr silentHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }

AEffect* createEffect(audioMasterCallback host) {
  auto* effect = new MyVSTAudioEffect(host, &VSTEditor::create);
  return effect->getAeffect();
}

void closeEffect(AEffect* effect) { effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f); }

void processAudio(AEffect* effect, VstInt32 frames) {
  const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 0;
  // Exactly sized, so any access beyond the block is caught.
  std::vector<float> left(length), right(length);
  for (std::size_t i = 0; i < length; ++i) {
    left[i] = (i % 97 == 0) ? 1.0f : 0.0f;
    right[i] = (i % 89 == 0) ? -0.5f : 0.0f;
  }
  float* channels[2] = {left.data(), right.data()};
  effect->processReplacing(effect, channels, channels, frames);
}

void prepareEnvironment() {
  unsetenv("DISPLAY");
  // Millions of inputs would write gigabytes of trace; QUILLMERE_FUZZ_TRACE=1
  // keeps it when a crash is being replayed.
  if (!std::getenv("QUILLMERE_FUZZ_TRACE")) diagnostics::setTraceToStderr(false);
  // The engine's diagnostic copy of each loaded file goes to the cache folder.
  mkdir(kFixtureFolder, 0700);
  setenv("XDG_CACHE_HOME", fixturePath("cache").c_str(), 0);
}

}  // namespace QuillmereFuzz
