// What a host sees of the effect after construction, and its life's trace.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "EffectFixture.h"
#include "plugin/NoDeviceMessage.h"

using Properties = EffectFixture;

TEST_F(Properties, RecordCarriesTheFixedProperties) {
  EXPECT_EQ(record->numInputs, 2);
  EXPECT_EQ(record->numOutputs, 2);
  EXPECT_EQ(record->numPrograms, 1);
  EXPECT_EQ(record->numParams, 14) << "the four levels, then the ten shaping controls";
  EXPECT_EQ(record->uniqueID, 0x54627a6b) << "'Tbzk' first character high";
  EXPECT_EQ(record->initialDelay, 8192);
  EXPECT_EQ(record->version, 1);
  EXPECT_TRUE(record->flags & effFlagsCanReplacing);
  EXPECT_TRUE(record->flags & effFlagsProgramChunks);
  EXPECT_FALSE(record->flags & (effFlagsIsSynth | effFlagsCanDoubleReplacing));
  EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategRoomFx);
  EXPECT_EQ(dispatch(effGetVendorVersion), 290);
  EXPECT_EQ(dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(dispatch(effGetTailSize), 0);
  char query[] = "receiveVstEvents";
  EXPECT_EQ(dispatch(effCanDo, 0, 0, query), 0);
}

TEST_F(Properties, NoDeviceMeansPassThroughState) {
  ASSERT_EQ(editorRequests.messages.size(), 1u);
  EXPECT_EQ(editorRequests.messages[0], noDeviceMessage);
  EXPECT_FALSE(effect->isDeviceUsable());
  EXPECT_EQ(effect->getDeviceMemoryMB(), 0u);
  EXPECT_EQ(effect->getDeviceIndex(), 0);
  EXPECT_EQ(effect->getImpulseResponsePath(), "");
  EXPECT_FALSE(effect->loadImpulseResponse("/no/such.wav", 0));
  EXPECT_FALSE(effect->loadImpulseResponse("", 0));
  EXPECT_EQ(std::strlen(noDeviceMessage), 319u);
}

struct NameCase {
  VstInt32 opcode;
  VstInt32 limit;
  const char* text;
};

class PropertiesNames : public EffectFixture, public testing::WithParamInterface<NameCase> {};

TEST_P(PropertiesNames, FitTheHostBufferWithAZeroAtTheLimit) {
  char buffer[80];
  std::memset(buffer, '#', sizeof(buffer));
  EXPECT_EQ(dispatch(GetParam().opcode, 0, 0, buffer), 1);
  EXPECT_STREQ(buffer, GetParam().text);
  EXPECT_EQ(buffer[GetParam().limit], 0);
  EXPECT_EQ(buffer[GetParam().limit + 1], '#') << "nothing past limit + 1 bytes";
}

INSTANTIATE_TEST_SUITE_P(Queries, PropertiesNames,
                         testing::Values(NameCase{effGetEffectName, 32, "Quillmere"},
                                         NameCase{effGetVendorString, 64, "Harrowgate"},
                                         NameCase{effGetProductString, 64, "Quillmere"}));

TEST_F(Properties, ProgramNameIsBoundedTo24Characters) {
  char name[kVstMaxProgNameLen + 1];
  dispatch(effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "Default");
  char longName[] = "abcdefghijklmnopqrstuvwxyz1234";
  dispatch(effSetProgramName, 0, 0, longName);
  dispatch(effGetProgramName, 0, 0, name);
  EXPECT_STREQ(name, "abcdefghijklmnopqrstuvwx");
  EXPECT_EQ(dispatch(effGetProgram), 0);
}

TEST_F(Properties, TraceBracketsConstructionAndDestruction) {
  effect.release();  // the host's effClose deletes it
  EXPECT_EQ(dispatch(effClose), 1);
  const std::vector<std::string> expected = {"Initializing plugin", "Initialization completed",
                                             "Plugin is being destroyed", "Plugin destroyed"};
  EXPECT_EQ(effectMessages(), expected);
  EXPECT_EQ(trace.scopeOf("Initializing plugin"), "MyVSTAudioEffect::MyVSTAudioEffect");
  EXPECT_EQ(trace.scopeOf("Initialization completed"), "MyVSTAudioEffect::MyVSTAudioEffect");
  EXPECT_EQ(trace.scopeOf("Plugin is being destroyed"), "MyVSTAudioEffect::~MyVSTAudioEffect");
  EXPECT_EQ(trace.scopeOf("Plugin destroyed"), "MyVSTAudioEffect::~MyVSTAudioEffect");
  // Both destructor lines come before any teardown line of the members.
  const std::vector<std::string> messages = trace.messages();
  std::size_t first = 0;
  while (first < messages.size() && messages[first] != "Plugin is being destroyed") ++first;
  ASSERT_LT(first + 1, messages.size());
  EXPECT_EQ(messages[first + 1], "Plugin destroyed");
}

// Without a device the output is the dry path: the input at the levels,
// delayed by the latency the host was told, whatever the block sizes.
TEST_F(Properties, WithoutADeviceEveryBlockSizePlaysTheDelayedDryPath) {
  constexpr std::size_t kFrames = 30000;
  std::vector<float> left(kFrames), right(kFrames), outLeft(kFrames, -9.0f), outRight(kFrames, -9.0f);
  for (std::size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<float>(i % 1000) * 0.001f;
    right[i] = -static_cast<float>(i % 500) * 0.002f;
  }
  float* inputs[2] = {left.data(), right.data()};
  float* outputs[2] = {outLeft.data(), outRight.data()};
  record->processReplacing(record, inputs, outputs, 0);
  EXPECT_EQ(outLeft[0], -9.0f) << "0 frames write nothing";
  record->processReplacing(record, inputs, outputs, -3);
  EXPECT_EQ(outLeft[0], -9.0f) << "negative frames count as 0";
  const std::size_t delay = static_cast<std::size_t>(record->initialDelay);
  ASSERT_EQ(delay, 8192u);
  // Above 8192 frames a call is served in pieces.
  const std::size_t blocks[] = {513, 1, 8192, 77, 9000, 4000};
  std::size_t done = 0;
  for (std::size_t b = 0; done + blocks[b % std::size(blocks)] <= kFrames; ++b) {
    const std::size_t frames = blocks[b % std::size(blocks)];
    float* blockInputs[2] = {left.data() + done, right.data() + done};
    float* blockOutputs[2] = {outLeft.data() + done, outRight.data() + done};
    record->processReplacing(record, blockInputs, blockOutputs, static_cast<VstInt32>(frames));
    done += frames;
  }
  for (std::size_t t = 0; t < done; ++t) {
    ASSERT_EQ(outLeft[t], t < delay ? 0.0f : left[t - delay]) << t;
    ASSERT_EQ(outRight[t], t < delay ? 0.0f : right[t - delay]) << t;
  }
  EXPECT_EQ(outLeft[done], -9.0f);

  // In place, and the levels apply: Out at 0 silences after its ramp.
  effect->setParameter(3, 0.0f);
  float* inPlace[2] = {left.data(), right.data()};
  record->processReplacing(record, inPlace, inPlace, 600);
  EXPECT_TRUE(std::all_of(left.begin() + 64, left.begin() + 600, [](float sample) { return sample == 0.0f; }));
}
