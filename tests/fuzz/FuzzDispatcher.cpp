// Random host traffic on one fresh effect per input: dispatcher calls with
// random opcode, index, value and float, each with a valid buffer or a null
// pointer where the interface allows one, mixed with parameter calls and
// audio blocks of random length (negative included); the instance ends with
// effClose as a host ends it.
//
// Left out, because a random call cannot use them within the interface:
// effClose mid-sequence (the record is gone afterwards: it ends every input
// instead), effEditOpen (needs a real parent window; the editor tests and the
// soak open it under Xvfb). Opcodes whose pointer or value is a structure
// holding further pointers (effProcessEvents, the speaker arrangements) get
// a zeroed structure or null, never random bytes taken as pointers. The
// value of effSetChunk is a byte count, so with a buffer it never exceeds the
// buffer; with null it is random (the layer must refuse it).
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/vst/VstConstants.h"
#include "tests/fuzz/FuzzEffect.h"

namespace {

constexpr std::size_t kBufferSize = 4096;
constexpr VstInt32 kHighestOpcode = 79;
constexpr int kMaxCalls = 64;
constexpr VstInt32 kMaxFrames = 20000;  // above the 16384-sample rings

// The host's buffer: text, chunk data, or a slot the plug-in writes an
// address into. 16-byte aligned and exactly kBufferSize long.
struct HostBuffer {
  alignas(16) unsigned char bytes[kBufferSize];
};

VstInt32 pickIndex(FuzzedDataProvider& input) {
  static const VstInt32 interesting[] = {0, 1, 2, 3, 4, -1, 1000,
                                         std::numeric_limits<VstInt32>::min(),
                                         std::numeric_limits<VstInt32>::max()};
  if (input.ConsumeBool()) return input.PickValueInArray(interesting);
  return input.ConsumeIntegral<VstInt32>();
}

float pickFloat(FuzzedDataProvider& input) {
  static const float interesting[] = {0.0f, 1.0f, 0.5f, -1.0f, 1e-45f, 3.4e38f, -3.4e38f,
                                      std::numeric_limits<float>::quiet_NaN(),
                                      std::numeric_limits<float>::infinity(),
                                      -std::numeric_limits<float>::infinity()};
  if (input.ConsumeBool()) return input.PickValueInArray(interesting);
  float value;
  const std::uint32_t bits = input.ConsumeIntegral<std::uint32_t>();
  std::memcpy(&value, &bits, sizeof(value));
  return value;
}

VstInt32 pickOpcode(FuzzedDataProvider& input) {
  VstInt32 opcode = input.ConsumeBool() ? input.ConsumeIntegralInRange<VstInt32>(0, kHighestOpcode)
                                        : input.ConsumeIntegral<VstInt32>();
  if (opcode == effClose || opcode == effEditOpen) opcode = effEditIdle;
  return opcode;
}

void fillBuffer(FuzzedDataProvider& input, HostBuffer& buffer) {
  std::memset(buffer.bytes, 0, sizeof(buffer.bytes));
  const std::size_t length = input.ConsumeIntegralInRange<std::size_t>(0, kBufferSize - 1);
  const std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(length);
  if (!bytes.empty()) std::memcpy(buffer.bytes, bytes.data(), bytes.size());
  // Texts the host hands in are terminated; the last byte always stays 0.
}

void dispatchOne(FuzzedDataProvider& input, AEffect* effect, HostBuffer& buffer) {
  const VstInt32 opcode = pickOpcode(input);
  const VstInt32 index = pickIndex(input);
  VstIntPtr value = input.ConsumeIntegral<VstIntPtr>();
  const float opt = pickFloat(input);
  void* ptr = nullptr;
  const bool withBuffer = input.ConsumeBool();
  switch (opcode) {
    case effProcessEvents:
    case effGetSpeakerArrangement:
    case effSetSpeakerArrangement:
      std::memset(buffer.bytes, 0, sizeof(buffer.bytes));
      if (withBuffer) ptr = buffer.bytes;
      value = withBuffer ? reinterpret_cast<VstIntPtr>(buffer.bytes + kBufferSize / 2) : 0;
      break;
    case effSetChunk:
      if (withBuffer) {
        fillBuffer(input, buffer);
        ptr = buffer.bytes;
        value = input.ConsumeIntegralInRange<VstIntPtr>(0, kBufferSize);
      }
      break;
    default:
      if (withBuffer) {
        fillBuffer(input, buffer);
        ptr = buffer.bytes;
      }
      break;
  }
  effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void processOne(FuzzedDataProvider& input, AEffect* effect) {
  const VstInt32 frames = input.ConsumeBool()
                              ? input.ConsumeIntegralInRange<VstInt32>(-kMaxFrames, kMaxFrames)
                              : input.ConsumeIntegralInRange<VstInt32>(0, 16);
  if (frames < 0) {
    // A negative count with real buffers of any length: nothing may be touched.
    float left[1] = {0.25f}, right[1] = {-0.25f};
    float* channels[2] = {left, right};
    effect->processReplacing(effect, channels, channels, frames);
    if (left[0] != 0.25f || right[0] != -0.25f) {
      std::fprintf(stderr, "processReplacing(%d) wrote into the buffers\n", frames);
      std::abort();
    }
    return;
  }
  QuillmereFuzz::processAudio(effect, frames);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuillmereFuzz::prepareEnvironment();
  QuillmereFuzz::writeImpulseResponseFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  const bool silent = input.ConsumeBool();
  AEffect* effect = QuillmereFuzz::createEffect(silent ? QuillmereFuzz::silentHost
                                                       : QuillmereFuzz::answeringHost);
  static HostBuffer buffer;
  for (int call = 0; call < kMaxCalls && input.remaining_bytes() > 0; ++call) {
    switch (input.ConsumeIntegralInRange<int>(0, 5)) {
      case 0:
        effect->setParameter(effect, pickIndex(input), pickFloat(input));
        break;
      case 1:
        effect->getParameter(effect, pickIndex(input));
        break;
      case 2:
        processOne(input, effect);
        break;
      default:
        dispatchOne(input, effect, buffer);
        break;
    }
  }
  QuillmereFuzz::closeEffect(effect);
  return 0;
}
