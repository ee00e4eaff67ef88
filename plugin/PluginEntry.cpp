// The library's only exports: VSTPluginMain and its alias main. Here the
// effect meets its real editor.
#include <new>

#include "diagnostics/Trace.h"
#include "editor/VSTEditor.h"
#include "plugin/MyVSTAudioEffect.h"

#define QUILLMERE_EXPORT __attribute__((visibility("default")))

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
  try {
    return new MyVSTAudioEffect(audioMaster, &VSTEditor::create);
  } catch (const std::bad_alloc&) {
    TRACE_MSG("Out of memory");
  } catch (...) {
    TRACE_MSG("Effect construction failed");
  }
  return nullptr;
}

extern "C" QUILLMERE_EXPORT AEffect* VSTPluginMain(audioMasterCallback audioMaster) {
  if (!audioMaster) return nullptr;
  // A host answering 0 is too old for this effect: create nothing.
  if (audioMaster(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0f) == 0) return nullptr;
  AudioEffect* effect = createEffectInstance(audioMaster);
  return effect ? effect->getAeffect() : nullptr;
}

// Older Linux hosts look for "main"; it is the same function. An assembler
// name avoids declaring a C++ function called main.
extern "C" QUILLMERE_EXPORT AEffect* vstPluginMainAlias(audioMasterCallback audioMaster)
    __asm__("main") __attribute__((alias("VSTPluginMain")));
