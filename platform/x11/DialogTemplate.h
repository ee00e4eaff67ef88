// Dialog templates: the resource form of a dialog (style, size in dialog
// units, font, and its controls in tab order), registered by resource id.
#pragma once

#include <vector>

#include "platform/x11/WinTypes.h"

namespace qmui {

enum class ControlClass { Button, Static, Edit, Trackbar, ComboBox };

struct DialogItem {
  ControlClass kind;
  int id;  // -1 for controls without an identifier
  DWORD style;
  const char* caption;
  short x, y, width, height;  // dialog units
};

struct DialogTemplate {
  DWORD style;
  short width, height;  // dialog units
  const char* fontFace;
  int pointSize;
  std::vector<DialogItem> items;
};

// Templates live in static storage of the module that registers them. Both
// calls are safe from any thread.
void registerDialogTemplate(UINT id, const DialogTemplate* dialogTemplate);
const DialogTemplate* findDialogTemplate(UINT id);

}  // namespace qmui
