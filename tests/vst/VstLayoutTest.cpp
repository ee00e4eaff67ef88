// The record and the numbers hosts rely on, checked against the published
// binary interface (offsets are also asserted at compile time).
#include <gtest/gtest.h>

#include <cstddef>

#include "platform/vst/AEffect.h"
#include "platform/vst/VstConstants.h"

TEST(VstLayout, RecordAndRectangleHaveTheHostLayout) {
  EXPECT_EQ(sizeof(AEffect), 192u);
  EXPECT_EQ(offsetof(AEffect, numParams), 44u);
  EXPECT_EQ(offsetof(AEffect, numInputs), 48u);
  EXPECT_EQ(offsetof(AEffect, realQualities), 84u);
  EXPECT_EQ(offsetof(AEffect, offQualities), 88u);
  EXPECT_EQ(sizeof(ERect), 8u);
  EXPECT_EQ(offsetof(ERect, left), 2u);
  EXPECT_EQ(offsetof(ERect, bottom), 4u);
  EXPECT_EQ(offsetof(ERect, right), 6u);
}

TEST(VstLayout, FourCharacterCodesPackFirstCharacterHigh) {
  EXPECT_EQ(kEffectMagic, 0x56737450);
  EXPECT_EQ(fourCharCode('T', 'b', 'z', 'k'), 0x54627a6b);
  EXPECT_EQ(fourCharCode('\xff', 0, 0, 1), static_cast<VstInt32>(0xff000001u));
}

struct NumberCase {
  const char* name;
  VstInt32 actual;
  VstInt32 expected;
};

void PrintTo(const NumberCase& number, std::ostream* out) { *out << number.name; }

class VstLayoutVstNumbers : public testing::TestWithParam<NumberCase> {};

TEST_P(VstLayoutVstNumbers, MatchTheInterface) { EXPECT_EQ(GetParam().actual, GetParam().expected); }

#define NUMBER(name, value) NumberCase{#name, name, value}

INSTANTIATE_TEST_SUITE_P(
    Opcodes, VstLayoutVstNumbers,
    testing::Values(NUMBER(effOpen, 0), NUMBER(effClose, 1), NUMBER(effSetProgram, 2),
                    NUMBER(effGetProgramName, 5), NUMBER(effGetParamLabel, 6),
                    NUMBER(effGetParamDisplay, 7), NUMBER(effGetParamName, 8),
                    NUMBER(effSetSampleRate, 10), NUMBER(effSetBlockSize, 11),
                    NUMBER(effMainsChanged, 12), NUMBER(effEditGetRect, 13),
                    NUMBER(effEditOpen, 14), NUMBER(effEditClose, 15), NUMBER(effEditIdle, 19),
                    NUMBER(effGetChunk, 23), NUMBER(effSetChunk, 24),
                    NUMBER(effCanBeAutomated, 26), NUMBER(effGetPlugCategory, 35),
                    NUMBER(effGetEffectName, 45), NUMBER(effGetVendorString, 47),
                    NUMBER(effGetProductString, 48), NUMBER(effGetVendorVersion, 49),
                    NUMBER(effCanDo, 51), NUMBER(effGetTailSize, 52),
                    NUMBER(effGetVstVersion, 58), NUMBER(effEditKeyDown, 59),
                    NUMBER(effSetEditKnobMode, 61), NUMBER(effStartProcess, 71),
                    NUMBER(effStopProcess, 72), NUMBER(effSetProcessPrecision, 77),
                    NUMBER(effGetNumMidiOutputChannels, 79)));

INSTANTIATE_TEST_SUITE_P(
    HostOpcodes, VstLayoutVstNumbers,
    testing::Values(NUMBER(audioMasterAutomate, 0), NUMBER(audioMasterVersion, 1),
                    NUMBER(audioMasterIdle, 3), NUMBER(audioMasterGetTime, 7),
                    NUMBER(audioMasterIOChanged, 13), NUMBER(audioMasterSizeWindow, 15),
                    NUMBER(audioMasterGetSampleRate, 16), NUMBER(audioMasterGetBlockSize, 17),
                    NUMBER(audioMasterGetVendorString, 32), NUMBER(audioMasterCanDo, 37),
                    NUMBER(audioMasterUpdateDisplay, 42), NUMBER(audioMasterBeginEdit, 43),
                    NUMBER(audioMasterEndEdit, 44), NUMBER(audioMasterCloseFileSelector, 46)));

INSTANTIATE_TEST_SUITE_P(
    FlagsCategoriesLimits, VstLayoutVstNumbers,
    testing::Values(NUMBER(effFlagsHasEditor, 1), NUMBER(effFlagsCanReplacing, 16),
                    NUMBER(effFlagsProgramChunks, 32), NUMBER(effFlagsIsSynth, 256),
                    NUMBER(effFlagsNoSoundInStop, 512), NUMBER(effFlagsCanDoubleReplacing, 4096),
                    NUMBER(kPlugCategEffect, 1), NUMBER(kPlugCategRoomFx, 6),
                    NUMBER(kPlugCategShell, 10), NUMBER(kPlugCategGenerator, 11),
                    NUMBER(kVstMaxParamStrLen, 8), NUMBER(kVstMaxProgNameLen, 24),
                    NUMBER(kVstMaxEffectNameLen, 32), NUMBER(kVstMaxVendorStrLen, 64),
                    NUMBER(kVstMaxProductStrLen, 64), NUMBER(kVstVersion, 2400)));
