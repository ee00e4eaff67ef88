// Geometry, fonts and the drawing context of the framework layer, drawn with
// cairo. A CDC either paints a window (its cairo context targets the window)
// or only measures (an offscreen context, as GetDC for text extents).
// User-interface thread only.
#pragma once

#include <cstring>

#include "platform/x11/WinTypes.h"

typedef struct _cairo cairo_t;

namespace qmui {

struct RECT {
  LONG left = 0;
  LONG top = 0;
  LONG right = 0;
  LONG bottom = 0;
};

class CRect : public RECT {
 public:
  CRect() = default;
  CRect(LONG l, LONG t, LONG r, LONG b) {
    left = l;
    top = t;
    right = r;
    bottom = b;
  }
  CRect(const RECT& other) : RECT(other) {}  // NOLINT
  LONG Width() const { return right - left; }
  LONG Height() const { return bottom - top; }
  void DeflateRect(LONG x, LONG y) {
    left += x;
    right -= x;
    top += y;
    bottom -= y;
  }
  void InflateRect(LONG l, LONG t, LONG r, LONG b) {
    left -= l;
    top -= t;
    right += r;
    bottom += b;
  }
  void OffsetRect(LONG x, LONG y) {
    left += x;
    right += x;
    top += y;
    bottom += y;
  }
  bool PtInRect(POINT point) const {
    return point.x >= left && point.x < right && point.y >= top && point.y < bottom;
  }
};

class CPoint : public POINT {
 public:
  CPoint() = default;
  CPoint(LONG px, LONG py) {
    x = px;
    y = py;
  }
};

class CSize : public SIZE {
 public:
  CSize() = default;
  CSize(LONG width, LONG height) {
    cx = width;
    cy = height;
  }
};

constexpr int LF_FACESIZE = 32;
// The 60-byte logical font record.
struct LOGFONT {
  LONG lfHeight = 0;  // negative: character height in pixels
  LONG lfWidth = 0;
  LONG lfEscapement = 0;
  LONG lfOrientation = 0;
  LONG lfWeight = 0;
  BYTE lfItalic = 0;
  BYTE lfUnderline = 0;
  BYTE lfStrikeOut = 0;
  BYTE lfCharSet = 0;
  BYTE lfOutPrecision = 0;
  BYTE lfClipPrecision = 0;
  BYTE lfQuality = 0;
  BYTE lfPitchAndFamily = 0;
  char lfFaceName[LF_FACESIZE] = {};
};
static_assert(sizeof(LOGFONT) == 60, "LOGFONT is a 60-byte record");

constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;

class CFont {
 public:
  CFont() = default;
  virtual ~CFont() = default;
  BOOL CreateFontIndirect(const LOGFONT* font);
  // Height in points at 96 dots per inch, as the dialog template gives it.
  BOOL CreatePointFont(int tenthsOfPoint, const char* face);
  int GetLogFont(LOGFONT* font) const;
  BOOL DeleteObject();
  bool IsCreated() const { return m_created; }
  // The pixel size and face cairo draws this font with.
  double pixelSize() const;
  bool underlined() const { return m_font.lfUnderline != 0; }
  bool bold() const { return m_font.lfWeight >= FW_BOLD; }

 private:
  LOGFONT m_font;
  bool m_created = false;
};

constexpr int DEFAULT_GUI_FONT = 17;
constexpr int ANSI_VAR_FONT = 12;
// The stock fonts; null for an unknown index.
CFont* GetStockFont(int index);

using HBRUSH = std::intptr_t;
constexpr HBRUSH kNoBrushChoice = 0;  // the control paints its own background
constexpr HBRUSH NULL_BRUSH = 5;      // stock brush that paints nothing

// DrawText format bits.
constexpr UINT DT_LEFT = 0x0000;
constexpr UINT DT_CENTER = 0x0001;
constexpr UINT DT_RIGHT = 0x0002;
constexpr UINT DT_VCENTER = 0x0004;
constexpr UINT DT_SINGLELINE = 0x0020;

class CDC {
 public:
  // Measuring-only context.
  CDC();
  // Painting context on a cairo target (not owned).
  explicit CDC(cairo_t* target);
  virtual ~CDC();
  CDC(const CDC&) = delete;
  CDC& operator=(const CDC&) = delete;

  COLORREF SetTextColor(COLORREF color);
  COLORREF GetTextColor() const { return m_textColor; }
  int SetBkMode(int mode);
  int GetBkMode() const { return m_backgroundMode; }
  COLORREF SetBkColor(COLORREF color);
  CFont* SelectObject(CFont* font);
  CFont* GetCurrentFont() const { return m_font; }
  CSize GetTextExtent(const char* text) const;
  // Single-line text in a rectangle, underlined when the font says so.
  void DrawText(const char* text, const RECT& rect, UINT format);
  void FillSolidRect(const RECT& rect, COLORREF color);
  cairo_t* cairo() const { return m_cairo; }

 private:
  void applyFont() const;

  cairo_t* m_cairo = nullptr;
  bool m_ownsContext = false;
  COLORREF m_textColor = RGB(0, 0, 0);
  COLORREF m_backgroundColor = RGB(255, 255, 255);
  int m_backgroundMode = OPAQUE;
  CFont* m_font = nullptr;
};

// MulDiv as the window system rounds it.
int MulDiv(int number, int numerator, int denominator);

}  // namespace qmui
