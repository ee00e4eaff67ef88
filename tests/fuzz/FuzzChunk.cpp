// Any bytes of any size as a settings chunk: effSetChunk either refuses the
// block (more than 1044 bytes) or restores it and loads whatever path it
// names on whatever device it names, then audio must flow and every text the
// restored levels reach must format. The block is copied to a buffer of
// exactly its size, so a read past its end is caught.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vst/VstConstants.h"
#include "tests/fuzz/FuzzEffect.h"

namespace {

constexpr VstIntPtr kSettingsSize = 1044;
constexpr VstInt32 kParameterTextBuffer = 64;  // generous: the limit is 8 plus the zero

void checkTexts(AEffect* effect) {
  for (VstInt32 index = -1; index <= 4; ++index) {
    for (VstInt32 opcode : {effGetParamDisplay, effGetParamName, effGetParamLabel}) {
      char text[kParameterTextBuffer];
      std::memset(text, 'x', sizeof(text));
      effect->dispatcher(effect, opcode, index, 0, text, 0.0f);
      if (std::memchr(text, 0, kVstMaxParamStrLen + 1) == nullptr) {
        std::fprintf(stderr, "opcode %d index %d: text not terminated within 9 bytes\n", opcode,
                     index);
        std::abort();
      }
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuillmereFuzz::prepareEnvironment();
  QuillmereFuzz::writeImpulseResponseFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> block(data, data + size);
  AEffect* effect = QuillmereFuzz::createEffect(QuillmereFuzz::answeringHost);
  const VstIntPtr byteSize = static_cast<VstIntPtr>(size);
  const VstIntPtr answer = effect->dispatcher(effect, effSetChunk, 0, byteSize,
                                              size ? block.data() : nullptr, 0.0f);
  const VstIntPtr expected = byteSize <= kSettingsSize ? byteSize : 0;
  if (answer != expected) {
    std::fprintf(stderr, "setChunk of %zu bytes answered %ld\n", size, static_cast<long>(answer));
    std::abort();
  }
  void* saved = nullptr;
  if (effect->dispatcher(effect, effGetChunk, 0, 0, &saved, 0.0f) != kSettingsSize || !saved) {
    std::fprintf(stderr, "getChunk after a restore is not the 1044-byte record\n");
    std::abort();
  }
  // Enough audio to pass the 8192-sample latency and run engine blocks.
  QuillmereFuzz::processAudio(effect, 4096);
  QuillmereFuzz::processAudio(effect, 8192);
  QuillmereFuzz::processAudio(effect, 4097);
  checkTexts(effect);
  QuillmereFuzz::closeEffect(effect);
  return 0;
}
