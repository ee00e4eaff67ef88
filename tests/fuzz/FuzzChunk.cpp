// Any bytes of any size as a settings chunk: effSetChunk either refuses the
// block (more than 1044 bytes without a valid extension) or restores it and
// loads whatever path it names on whatever device it names, then audio must
// flow and every text the restored levels reach must format. Before that the
// same block is offered with sizes no chunk has (negative, or beyond the
// record and the largest extension): each is refused with 0 and changes
// nothing. The block ends exactly at a page that may not be touched, so any
// read past it stops the run.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/vst/VstConstants.h"
#include "tests/fuzz/FuzzEffect.h"
#include "tests/support/PageEndBlock.h"

namespace {

constexpr VstIntPtr kSettingsSize = 1044;
// The record and the largest extension (4096 field bytes).
constexpr VstIntPtr kLargestChunk = kSettingsSize + 12 + 4096 + 4;

std::vector<std::uint8_t> savedChunk(AEffect* effect) {
  void* saved = nullptr;
  const VstIntPtr size = effect->dispatcher(effect, effGetChunk, 0, 0, &saved, 0.0f);
  if (size <= 0 || !saved) {
    std::fprintf(stderr, "getChunk answered %ld\n", static_cast<long>(size));
    std::abort();
  }
  const auto* bytes = static_cast<const std::uint8_t*>(saved);
  return std::vector<std::uint8_t>(bytes, bytes + size);
}

// Sizes a host may claim for a block of `size` bytes that no chunk has.
void refuseImpossibleSizes(AEffect* effect, std::uint8_t* block, std::size_t size) {
  const std::vector<std::uint8_t> before = savedChunk(effect);
  const auto actual = static_cast<VstIntPtr>(size);
  for (VstIntPtr claimed : {VstIntPtr{-1}, -actual - 1, VstIntPtr{INT32_MIN}, kLargestChunk + 1,
                            kLargestChunk + 1 + actual, VstIntPtr{INT32_MAX}}) {
    const VstIntPtr answer = effect->dispatcher(effect, effSetChunk, 0, claimed, block, 0.0f);
    if (answer != 0) {
      std::fprintf(stderr, "setChunk claiming %ld bytes answered %ld\n", static_cast<long>(claimed),
                   static_cast<long>(answer));
      std::abort();
    }
  }
  if (savedChunk(effect) != before) {
    std::fprintf(stderr, "a refused size changed the settings\n");
    std::abort();
  }
}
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
  testsupport::PageEndBlock block(data, size);
  AEffect* effect = QuillmereFuzz::createEffect(QuillmereFuzz::answeringHost);
  refuseImpossibleSizes(effect, block.data(), size);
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
