// The plug-in library as a host loads it: the entry points and the version
// handshake.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "platform/vst/AEffect.h"
#include "platform/vst/VstConstants.h"

namespace {

using Entry = AEffect* (*)(audioMasterCallback);

VstIntPtr oldHost(AEffect*, VstInt32, VstInt32, VstIntPtr, void*, float) { return 0; }
VstIntPtr currentHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? kVstVersion : 0;
}

class EntryPoint : public testing::Test {
 protected:
  void SetUp() override {
    library = dlopen(QUILLMERE_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
  }
  // No dlclose: the library keeps process-lifetime state, as a host's does.
  Entry entry(const char* name) { return reinterpret_cast<Entry>(dlsym(library, name)); }
  void* library = nullptr;
};

}  // namespace

TEST_F(EntryPoint, MainIsTheSameFunction) {
  ASSERT_NE(entry("VSTPluginMain"), nullptr);
  EXPECT_EQ(entry("VSTPluginMain"), entry("main"));
  EXPECT_EQ(dlsym(library, "createEffectInstance"), nullptr) << "nothing else is exported";
}

TEST_F(EntryPoint, OldHostGetsNothing) {
  EXPECT_EQ(entry("VSTPluginMain")(oldHost), nullptr);
  EXPECT_EQ(entry("VSTPluginMain")(nullptr), nullptr);
}

TEST_F(EntryPoint, EachCallMakesAnIndependentInstance) {
  AEffect* first = entry("VSTPluginMain")(currentHost);
  AEffect* second = entry("main")(currentHost);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->magic, kEffectMagic);
  first->setParameter(first, 0, 0.5f);
  EXPECT_EQ(second->getParameter(second, 0), 1.0f);
  EXPECT_EQ(first->dispatcher(first, effClose, 0, 0, nullptr, 0.0f), 1);
  EXPECT_EQ(second->dispatcher(second, effClose, 0, 0, nullptr, 0.0f), 1);
}
