#include "platform/x11/Gdi.h"

#include <cairo.h>

#include <cmath>
#include <cstdlib>

#include "platform/x11/DialogFont.h"

namespace qmui {

BOOL CFont::CreateFontIndirect(const LOGFONT* font) {
  if (font == nullptr) return FALSE;
  m_font = *font;
  m_created = true;
  return TRUE;
}

BOOL CFont::CreatePointFont(int tenthsOfPoint, const char* face) {
  LOGFONT font;
  // Points to pixels at 96 dots per inch, rounded as the system does.
  font.lfHeight = -MulDiv(tenthsOfPoint, 96, 720);
  font.lfWeight = FW_NORMAL;
  std::strncpy(font.lfFaceName, face != nullptr ? face : "", LF_FACESIZE - 1);
  return CreateFontIndirect(&font);
}

int CFont::GetLogFont(LOGFONT* font) const {
  if (font == nullptr || !m_created) return 0;
  *font = m_font;
  return static_cast<int>(sizeof(LOGFONT));
}

BOOL CFont::DeleteObject() {
  const BOOL had = m_created ? TRUE : FALSE;
  m_created = false;
  m_font = LOGFONT();
  return had;
}

double CFont::pixelSize() const {
  // Every face of the dialogs maps onto the dialog font; only size, weight
  // and underline are honoured.
  if (!m_created || m_font.lfHeight == 0) return kDialogFontPixels;
  return std::abs(m_font.lfHeight);
}

CFont* GetStockFont(int index) {
  static CFont guiFont, variableFont;
  static bool created = false;
  if (!created) {
    guiFont.CreatePointFont(80, "MS Shell Dlg");
    variableFont.CreatePointFont(80, "MS Sans Serif");
    created = true;
  }
  if (index == DEFAULT_GUI_FONT) return &guiFont;
  if (index == ANSI_VAR_FONT) return &variableFont;
  return nullptr;
}

CDC::CDC() : m_ownsContext(true) {
  static cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
  m_cairo = cairo_create(scratch);
}

CDC::CDC(cairo_t* target) : m_cairo(target) {}

CDC::~CDC() {
  if (m_ownsContext) cairo_destroy(m_cairo);
}

COLORREF CDC::SetTextColor(COLORREF color) {
  const COLORREF old = m_textColor;
  m_textColor = color;
  return old;
}

int CDC::SetBkMode(int mode) {
  const int old = m_backgroundMode;
  m_backgroundMode = mode;
  return old;
}

COLORREF CDC::SetBkColor(COLORREF color) {
  const COLORREF old = m_backgroundColor;
  m_backgroundColor = color;
  return old;
}

CFont* CDC::SelectObject(CFont* font) {
  CFont* old = m_font;
  m_font = font;
  return old;
}

void CDC::applyFont() const {
  const bool bold = m_font != nullptr && m_font->bold();
  cairo_select_font_face(m_cairo, kDialogFontFace, CAIRO_FONT_SLANT_NORMAL,
                         bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(m_cairo, m_font != nullptr ? m_font->pixelSize() : kDialogFontPixels);
}

CSize CDC::GetTextExtent(const char* text) const {
  applyFont();
  cairo_text_extents_t extents;
  cairo_text_extents(m_cairo, text != nullptr ? text : "", &extents);
  cairo_font_extents_t font;
  cairo_font_extents(m_cairo, &font);
  return CSize(static_cast<LONG>(std::lround(extents.x_advance)),
               static_cast<LONG>(std::lround(font.height)));
}

void CDC::DrawText(const char* text, const RECT& rect, UINT format) {
  if (text == nullptr) return;
  const CSize size = GetTextExtent(text);
  cairo_font_extents_t font;
  cairo_font_extents(m_cairo, &font);
  double x = rect.left;
  if (format & DT_CENTER) {
    x = rect.left + (rect.right - rect.left - size.cx) / 2;
  } else if (format & DT_RIGHT) {
    x = rect.right - size.cx;
  }
  double top = rect.top;
  if (format & DT_VCENTER) top = rect.top + (rect.bottom - rect.top - size.cy) / 2;
  cairo_save(m_cairo);
  cairo_rectangle(m_cairo, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
  cairo_clip(m_cairo);
  if (m_backgroundMode == OPAQUE) {
    fillRectangle(m_cairo, static_cast<int>(x), static_cast<int>(top), size.cx, size.cy,
                        m_backgroundColor);
  }
  const double baseline = std::floor(top + font.ascent);
  setSourceColor(m_cairo, m_textColor);
  cairo_move_to(m_cairo, std::floor(x), baseline);
  cairo_show_text(m_cairo, text);
  if (m_font != nullptr && m_font->underlined()) {
    cairo_set_line_width(m_cairo, 1.0);
    cairo_move_to(m_cairo, std::floor(x), baseline + 1.5);
    cairo_line_to(m_cairo, std::floor(x) + size.cx, baseline + 1.5);
    cairo_stroke(m_cairo);
  }
  cairo_restore(m_cairo);
}

void CDC::FillSolidRect(const RECT& rect, COLORREF color) {
  fillRectangle(m_cairo, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                      color);
}

int MulDiv(int number, int numerator, int denominator) {
  if (denominator == 0) return -1;
  const long long product = static_cast<long long>(number) * numerator;
  const long long half = (denominator > 0 ? denominator : -denominator) / 2;
  const long long rounded = product >= 0 ? product + half : product - half;
  return static_cast<int>(rounded / denominator);
}

}  // namespace qmui
