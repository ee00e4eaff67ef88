// What the effect asks of its user interface: the editor window the host
// opens, the road of level changes to it, and messages for the user. The
// plug-in owns this interface and the module fills it with the real editor
// (PluginEntry.cpp), so the effect's library names no window system.
//
// Thread contract: as AEffEditor, every call but postParameterValue and
// refreshDialog comes from the host's user-interface thread.
// postParameterValue may run on any thread, the audio thread included: it
// never blocks and never allocates. refreshDialog may run on any thread; off
// the user-interface thread the editor defers the refresh to it.
#pragma once

#include "platform/vst/AEffEditor.h"

class EffectEditor : public AEffEditor {
 public:
  using AEffEditor::AEffEditor;

  // A level the host or a chunk set, for an open editor's control.
  virtual void postParameterValue(int index, float value) = 0;
  // The effect's settings changed as a whole (a chunk was restored).
  virtual void refreshDialog() = 0;
  // A message for the user, shown before the call returns or written out.
  virtual void showMessage(const char* text) = 0;
};

// Makes the editor of an effect under construction; never null.
using EditorFactory = EffectEditor* (*)(AudioEffect* effect);
