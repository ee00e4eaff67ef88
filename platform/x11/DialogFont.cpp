#include "platform/x11/DialogFont.h"

#include <algorithm>
#include <cmath>

namespace qmui {

BaseUnits dialogBaseUnits() {
  static const BaseUnits measured = [] {
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    selectDialogFont(cr, false);
    // The window system's rule: the width of the 52 Latin letters, averaged
    // and rounded; the height of the font's character cell.
    cairo_text_extents_t letters;
    cairo_text_extents(cr, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", &letters);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);
    BaseUnits units;
    units.width = static_cast<int>((letters.x_advance / 26.0 + 1.0) / 2.0);
    units.height = static_cast<int>(std::lround(font.height));
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    if (units.width <= 0) units.width = 6;
    if (units.height <= 0) units.height = 13;
    return units;
  }();
  return measured;
}

void selectDialogFont(cairo_t* cr, bool bold) {
  cairo_select_font_face(cr, kDialogFontFace, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr, kDialogFontPixels);
}

void setSourceColor(cairo_t* cr, COLORREF color) {
  cairo_set_source_rgb(cr, GetRValue(color) / 255.0, GetGValue(color) / 255.0,
                       GetBValue(color) / 255.0);
}

void fillRectangle(cairo_t* cr, int x, int y, int width, int height, COLORREF color) {
  setSourceColor(cr, color);
  cairo_rectangle(cr, x, y, width, height);
  cairo_fill(cr);
}

void strokeRectangle(cairo_t* cr, int x, int y, int width, int height, COLORREF color) {
  setSourceColor(cr, color);
  cairo_set_line_width(cr, 1.0);
  // Half-pixel offsets put the line on whole pixels instead of across two.
  cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
  cairo_stroke(cr);
}

void drawFrame(cairo_t* cr, int x, int y, int width, int height, bool sunken) {
  const COLORREF topLeft = sunken ? kShadowColor : kWindowColor;
  const COLORREF bottomRight = sunken ? kWindowColor : kDarkShadowColor;
  cairo_set_line_width(cr, 1.0);
  setSourceColor(cr, topLeft);
  cairo_move_to(cr, x + 0.5, y + height - 0.5);
  cairo_line_to(cr, x + 0.5, y + 0.5);
  cairo_line_to(cr, x + width - 0.5, y + 0.5);
  cairo_stroke(cr);
  setSourceColor(cr, bottomRight);
  cairo_move_to(cr, x + width - 0.5, y + 0.5);
  cairo_line_to(cr, x + width - 0.5, y + height - 0.5);
  cairo_line_to(cr, x + 0.5, y + height - 0.5);
  cairo_stroke(cr);
}

void drawPushButton(cairo_t* cr, int x, int y, int width, int height, const char* caption,
                    bool pressed, bool focused) {
  fillRectangle(cr, x, y, width, height, pressed ? RGB(204, 228, 247) : RGB(225, 225, 225));
  setSourceColor(cr, focused ? kHighlightColor : RGB(173, 173, 173));
  cairo_set_line_width(cr, 1.0);
  cairo_rectangle(cr, x + 0.5, y + 0.5, width - 1, height - 1);
  cairo_stroke(cr);
  selectDialogFont(cr, false);
  cairo_text_extents_t extents;
  cairo_text_extents(cr, caption, &extents);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  const double textX = x + (width - extents.x_advance) / 2.0 + (pressed ? 1 : 0);
  const double baseline = y + (height - font.height) / 2.0 + font.ascent + (pressed ? 1 : 0);
  setSourceColor(cr, RGB(0, 0, 0));
  cairo_move_to(cr, std::floor(textX), std::floor(baseline));
  cairo_show_text(cr, caption);
}

void drawCheckBox(cairo_t* cr, int x, int y, int width, int height, const char* caption, bool checked,
                  bool focused) {
  fillRectangle(cr, x, y, width, height, kButtonFaceColor);
  const int box = std::min(height, 13);
  const int boxTop = y + (height - box) / 2;
  fillRectangle(cr, x, boxTop, box, box, kWindowColor);
  strokeRectangle(cr, x, boxTop, box, box, focused ? kHighlightColor : RGB(51, 51, 51));
  if (checked) {
    setSourceColor(cr, RGB(0, 0, 0));
    cairo_set_line_width(cr, 1.5);
    cairo_move_to(cr, x + box * 0.22, boxTop + box * 0.52);
    cairo_line_to(cr, x + box * 0.42, boxTop + box * 0.74);
    cairo_line_to(cr, x + box * 0.78, boxTop + box * 0.28);
    cairo_stroke(cr);
  }
  selectDialogFont(cr, false);
  cairo_font_extents_t font;
  cairo_font_extents(cr, &font);
  setSourceColor(cr, RGB(0, 0, 0));
  cairo_move_to(cr, x + box + 4, std::floor(y + (height - font.height) / 2.0 + font.ascent));
  cairo_show_text(cr, caption);
}

int textWidth(cairo_t* cr, const char* text) {
  cairo_text_extents_t extents;
  cairo_text_extents(cr, text, &extents);
  return static_cast<int>(std::lround(extents.x_advance));
}

}  // namespace qmui
