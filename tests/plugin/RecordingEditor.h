// The plug-in tests' editor: records what the effect asks of its user
// interface (levels, refreshes, messages) into the record the test names.
// Tests call the effect from one thread only.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugin/EffectEditor.h"

struct EditorRequests {
  std::vector<std::pair<int, float>> levels;
  int refreshes = 0;
  std::vector<std::string> messages;
};

class RecordingEditor : public EffectEditor {
 public:
  using EffectEditor::EffectEditor;

  // Where the editors made from now on record; null records nothing.
  static void recordInto(EditorRequests* requests) { target = requests; }
  static EffectEditor* create(AudioEffect* effect) { return new RecordingEditor(effect); }

  void postParameterValue(int index, float value) override {
    if (target) target->levels.emplace_back(index, value);
  }
  void refreshDialog() override {
    if (target) ++target->refreshes;
  }
  void showMessage(const char* text) override {
    if (target) target->messages.emplace_back(text);
  }

 private:
  static inline EditorRequests* target = nullptr;
};
