// The dialog font and the few drawing primitives shared by every window of
// the layer. DejaVu Sans at 11 pixels stands in for "MS Shell Dlg" 8 point
// (8 point at 96 dots per inch); its measured average character width and
// height are the base units that convert dialog units to pixels.
#pragma once

#include <cairo.h>

#include "platform/x11/WinTypes.h"

namespace qmui {

constexpr const char* kDialogFontFace = "DejaVu Sans";
constexpr double kDialogFontPixels = 11.0;
// GetSysColor(COLOR_BTNFACE) of the classic theme.
constexpr COLORREF kButtonFaceColor = RGB(240, 240, 240);
constexpr COLORREF kWindowColor = RGB(255, 255, 255);
constexpr COLORREF kShadowColor = RGB(160, 160, 160);
constexpr COLORREF kDarkShadowColor = RGB(105, 105, 105);
constexpr COLORREF kHighlightColor = RGB(0, 120, 215);

// Dialog base units: average character width and character height in pixels.
struct BaseUnits {
  int width = 0;
  int height = 0;
};
BaseUnits dialogBaseUnits();

void selectDialogFont(cairo_t* cr, bool bold);
void setSourceColor(cairo_t* cr, COLORREF color);
void fillRectangle(cairo_t* cr, int x, int y, int width, int height, COLORREF color);
// A one-pixel line along the inside of the rectangle, in the current dash.
void strokeRectangle(cairo_t* cr, int x, int y, int width, int height, COLORREF color);
// A sunken (edit) or raised (button) three-dimensional frame.
void drawFrame(cairo_t* cr, int x, int y, int width, int height, bool sunken);
void drawPushButton(cairo_t* cr, int x, int y, int width, int height, const char* caption,
                    bool pressed, bool focused);
// A box of the font's height with a tick when checked, the caption beside it.
void drawCheckBox(cairo_t* cr, int x, int y, int width, int height, const char* caption, bool checked,
                  bool focused);
// Width in pixels of text in the dialog font.
int textWidth(cairo_t* cr, const char* text);

}  // namespace qmui
