// The dispatcher and the record's callbacks route host calls to the virtual
// operations with the defaults hosts expect, and never let an exception out.
#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "TraceCapture.h"
#include "platform/vst/AEffEditor.h"
#include "platform/vst/AudioEffectX.h"

namespace {

struct HostLog {
  std::vector<VstInt32> opcodes;
  std::vector<VstInt32> indices;
  std::vector<float> opts;
};
HostLog* hostLog = nullptr;

VstIntPtr recordingHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  if (hostLog) {
    hostLog->opcodes.push_back(opcode);
    hostLog->indices.push_back(index);
    hostLog->opts.push_back(opt);
  }
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

struct Calls {
  int suspend = 0, resume = 0, open = 0, close = 0, destroyed = 0;
  VstInt32 program = -1, frames = -1, setIndex = -1;
  float setValue = 0.0f;
  void* chunkData = nullptr;
  VstInt32 chunkSize = -1;
  bool chunkPreset = false;
  bool throwOnParameter = false;
};

class FakeEffect : public AudioEffectX {
 public:
  FakeEffect(Calls& calls) : AudioEffectX(recordingHost, 3, 2), calls(calls) {}
  ~FakeEffect() override { ++calls.destroyed; }
  void open() override { ++calls.open; }
  void close() override { ++calls.close; }
  void suspend() override { ++calls.suspend; }
  void resume() override { ++calls.resume; }
  void setProgram(VstInt32 program) override { calls.program = program; }
  void setParameter(VstInt32 index, float value) override {
    if (calls.throwOnParameter) throw std::runtime_error("parameter");
    calls.setIndex = index;
    calls.setValue = value;
  }
  void processReplacing(float**, float**, VstInt32 frames) override { calls.frames = frames; }
  VstInt32 getChunk(void** data, bool) override {
    *data = chunk;
    return sizeof(chunk);
  }
  VstInt32 setChunk(void* data, VstInt32 size, bool isPreset) override {
    calls.chunkData = data;
    calls.chunkSize = size;
    calls.chunkPreset = isPreset;
    return size;
  }
  bool getEffectName(char*) override { throw std::logic_error("name"); }

  char chunk[7] = {};

 private:
  Calls& calls;
};

class FakeEditor : public AEffEditor {
 public:
  FakeEditor(AudioEffect* effect, bool opens, int& deleted)
      : AEffEditor(effect), opens(opens), deleted(deleted) {}
  ~FakeEditor() override { ++deleted; }
  bool getRect(ERect** rect) override {
    *rect = &area;
    return true;
  }
  bool open(void* window) override {
    AEffEditor::open(window);
    return opens;
  }
  void idle() override { ++idles; }
  bool onKeyDown(VstKeyCode& key) override {
    lastKey = key;
    return true;
  }

  ERect area{0, 0, 300, 400};
  int idles = 0;
  VstKeyCode lastKey{};

 private:
  bool opens;
  int& deleted;
};

class Dispatcher : public testing::Test {
 protected:
  Dispatcher() : effect(new FakeEffect(calls)), record(effect->getAeffect()) { hostLog = &log; }
  ~Dispatcher() override {
    if (!calls.destroyed) delete effect;
    hostLog = nullptr;
  }
  VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                     void* ptr = nullptr, float opt = 0.0f) {
    return record->dispatcher(record, opcode, index, value, ptr, opt);
  }

  Calls calls;
  HostLog log;
  int editorsDeleted = 0;  // outlives the effect, which deletes its editor
  FakeEffect* effect;
  AEffect* record;
};

}  // namespace

TEST_F(Dispatcher, RecordStartsWithTheBaseDefaults) {
  EXPECT_EQ(record->magic, kEffectMagic);
  EXPECT_EQ(record->object, effect);
  EXPECT_EQ(record->numPrograms, 3);
  EXPECT_EQ(record->numParams, 2);
  EXPECT_EQ(record->flags, 0);
  EXPECT_EQ(record->version, 1);
  EXPECT_EQ(record->ioRatio, 1.0f);
  EXPECT_EQ(record->resvd1, 0);
  EXPECT_EQ(effect->getSampleRate(), 44100.0f);
  EXPECT_EQ(effect->getBlockSize(), 1024);
  for (char byte : record->future) EXPECT_EQ(byte, 0);
}

TEST_F(Dispatcher, VersionTwoDefaults) {
  char text[16] = "query";
  EXPECT_EQ(dispatch(effGetVstVersion), 2400);
  EXPECT_EQ(dispatch(effCanDo, 0, 0, text), 0);
  EXPECT_EQ(dispatch(effGetTailSize), 0);
  EXPECT_EQ(dispatch(effGetPlugCategory), kPlugCategUnknown);
  EXPECT_EQ(dispatch(effGetVendorVersion), 0);
  EXPECT_EQ(dispatch(effCanBeAutomated, 1), 1);
  EXPECT_EQ(dispatch(9999), 0);
  EXPECT_EQ(dispatch(-1), 0);
}

TEST_F(Dispatcher, SettersSetTheRecordAndItsFlags) {
  effect->setUniqueID(fourCharCode('a', 'b', 'c', 'd'));
  effect->setNumInputs(2);
  effect->setNumOutputs(6);
  effect->setInitialDelay(77);
  effect->canProcessReplacing();
  effect->programsAreChunks();
  EXPECT_EQ(record->uniqueID, 0x61626364);
  EXPECT_EQ(record->numInputs, 2);
  EXPECT_EQ(record->numOutputs, 6);
  EXPECT_EQ(record->initialDelay, 77);
  EXPECT_EQ(record->flags, effFlagsCanReplacing | effFlagsProgramChunks);
  effect->programsAreChunks(false);
  EXPECT_EQ(record->flags, effFlagsCanReplacing);
}

TEST_F(Dispatcher, ProgramChangeAppliesOnlyExistingPrograms) {
  dispatch(effSetProgram, 0, 2);
  EXPECT_EQ(calls.program, 2);
  dispatch(effSetProgram, 0, 3);
  dispatch(effSetProgram, 0, -1);
  EXPECT_EQ(calls.program, 2);
}

TEST_F(Dispatcher, RateBlockAndMainsReachTheEffect) {
  dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
  dispatch(effSetBlockSize, 0, 256);
  EXPECT_EQ(effect->getSampleRate(), 96000.0f);
  EXPECT_EQ(effect->getBlockSize(), 256);
  dispatch(effMainsChanged, 0, 1);
  dispatch(effMainsChanged, 0, 0);
  dispatch(effMainsChanged, 0, 7);
  EXPECT_EQ(calls.resume, 2);
  EXPECT_EQ(calls.suspend, 1);
  dispatch(effOpen);
  EXPECT_EQ(calls.open, 1);
}

TEST_F(Dispatcher, ChunksTravelThroughPtrValueAndIndex) {
  void* data = nullptr;
  EXPECT_EQ(dispatch(effGetChunk, 0, 0, &data), 7);
  EXPECT_EQ(data, effect->chunk);
  EXPECT_EQ(dispatch(effGetChunk, 0, 0, nullptr), 0);
  char bytes[40];
  EXPECT_EQ(dispatch(effSetChunk, 1, 40, bytes), 40);
  EXPECT_EQ(calls.chunkData, bytes);
  EXPECT_EQ(calls.chunkSize, 40);
  EXPECT_TRUE(calls.chunkPreset);
  calls.chunkSize = -1;
  EXPECT_EQ(dispatch(effSetChunk, 0, 40, nullptr), 0);
  EXPECT_EQ(calls.chunkSize, -1);
  // A 64-bit size never wraps into a small one.
  dispatch(effSetChunk, 0, (VstIntPtr{1} << 32) + 16, bytes);
  EXPECT_EQ(calls.chunkSize, std::numeric_limits<VstInt32>::max());
  dispatch(effSetChunk, 0, -(VstIntPtr{1} << 32) + 16, bytes);
  EXPECT_EQ(calls.chunkSize, std::numeric_limits<VstInt32>::min());
}

TEST_F(Dispatcher, TextOpcodesIgnoreNullBuffers) {
  for (VstInt32 opcode : {effGetProgramName, effGetParamLabel, effGetParamDisplay,
                          effGetParamName, effGetVendorString, effGetProductString, effCanDo,
                          effSetProgramName, effGetProgramNameIndexed, effString2Parameter})
    EXPECT_EQ(dispatch(opcode, 0, 0, nullptr), 0) << opcode;
  char text[kVstMaxParamStrLen + 1] = "junk";
  dispatch(effGetParamName, 0, 0, text);
  EXPECT_STREQ(text, "");
}

TEST_F(Dispatcher, EditorOpcodesFollowTheEditor) {
  ERect* rect = nullptr;
  EXPECT_EQ(dispatch(effEditOpen), 0);
  EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 0);
  auto* editor = new FakeEditor(effect, false, editorsDeleted);
  effect->setEditor(editor);
  EXPECT_EQ(record->flags & effFlagsHasEditor, effFlagsHasEditor);
  int window = 0;
  EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 0) << "open answered false";
  EXPECT_EQ(dispatch(effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect, &editor->area);
  EXPECT_EQ(dispatch(effEditGetRect, 0, 0, nullptr), 0);
  dispatch(effEditIdle);
  EXPECT_EQ(editor->idles, 1);
  dispatch(effEditClose);
  EXPECT_FALSE(editor->isOpen());
  delete effect;
  calls.destroyed = 1;
  EXPECT_EQ(editorsDeleted, 1) << "the base destructor deletes the editor";
}

TEST_F(Dispatcher, EditOpenAnswersOneWhenTheEditorOpens) {
  auto* editor = new FakeEditor(effect, true, editorsDeleted);
  effect->setEditor(editor);
  int window = 0;
  EXPECT_EQ(dispatch(effEditOpen, 0, 0, &window), 1);
  EXPECT_TRUE(editor->isOpen());
  EXPECT_EQ(editor->getEffect(), effect);
}

TEST_F(Dispatcher, KeyEventsReachTheEditorWithSaneBytes) {
  EXPECT_EQ(dispatch(effEditKeyDown, 'a', 0x12, nullptr, 3.0f), 0) << "no editor";
  auto* editor = new FakeEditor(effect, true, editorsDeleted);
  effect->setEditor(editor);
  EXPECT_EQ(dispatch(effEditKeyDown, 'a', 0x112, nullptr, 3.0f), 1);
  EXPECT_EQ(editor->lastKey.character, 'a');
  EXPECT_EQ(editor->lastKey.virt, 0x12);
  EXPECT_EQ(editor->lastKey.modifier, 3);
  for (float modifier : {3.2e22f, -1.0f, std::numeric_limits<float>::quiet_NaN()}) {
    dispatch(effEditKeyDown, 'b', 0, nullptr, modifier);
    EXPECT_EQ(editor->lastKey.modifier, 0) << modifier;
  }
  EXPECT_EQ(dispatch(effEditKeyUp, 'b'), 0) << "the base editor ignores key-up";
}

TEST_F(Dispatcher, CloseDeletesTheEffect) {
  EXPECT_EQ(dispatch(effClose), 1);
  EXPECT_EQ(calls.close, 1);
  EXPECT_EQ(calls.destroyed, 1);
}

TEST_F(Dispatcher, AutomatedParameterIsSetThenReported) {
  effect->setParameterAutomated(1, 0.25f);
  EXPECT_EQ(calls.setIndex, 1);
  EXPECT_EQ(calls.setValue, 0.25f);
  ASSERT_EQ(log.opcodes.size(), 1u);
  EXPECT_EQ(log.opcodes[0], audioMasterAutomate);
  EXPECT_EQ(log.indices[0], 1);
  EXPECT_EQ(log.opts[0], 0.25f);
  EXPECT_EQ(effect->getMasterVersion(), 2400);
}

TEST_F(Dispatcher, ProcessCallbackChecksBuffersAndClampsFrames) {
  float sample = 0.0f;
  float* channels[1] = {&sample};
  record->processReplacing(record, channels, channels, -5);
  EXPECT_EQ(calls.frames, 0);
  calls.frames = -1;
  record->processReplacing(record, nullptr, channels, 4);
  record->processReplacing(nullptr, channels, channels, 4);
  EXPECT_EQ(calls.frames, -1);
  record->process(record, channels, channels, 4);  // deprecated: a no-op
}

TEST_F(Dispatcher, ExceptionsStopAtTheInterface) {
  testsupport::TraceCapture capture;
  char name[kVstMaxEffectNameLen + 1];
  EXPECT_EQ(dispatch(effGetEffectName, 0, 0, name), 0);
  calls.throwOnParameter = true;
  record->setParameter(record, 0, 1.0f);
  EXPECT_EQ(record->getParameter(record, 5), 0.0f);
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_NE(capture.lines()[0].find("failed: name"), std::string::npos);
}
