#include "platform/x11/WindowCanvas.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace qmui {

namespace {

// cairo's RGB24 pixel is a 32-bit word 0x00RRGGBB in the host's byte order.
bool isLittleEndianHost() {
  const unsigned probe = 1;
  return *reinterpret_cast<const unsigned char*>(&probe) == 1;
}

// Copies pixels a server of another layout cannot take as they are, one
// pixel at a time through its visual's masks (slow, and rare: 16-bit or
// indexed screens).
void putPixelByPixel(XImage& image, const unsigned char* data, int stride, const Visual& visual) {
  auto scale = [](unsigned long channel, unsigned long mask) {
    if (mask == 0) return 0ul;
    int shift = 0;
    while (((mask >> shift) & 1ul) == 0) ++shift;
    const unsigned long maximum = mask >> shift;
    return ((channel * maximum + 127) / 255) << shift;
  };
  for (int y = 0; y < image.height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + y * stride);
    for (int x = 0; x < image.width; ++x) {
      const std::uint32_t pixel = row[x];
      XPutPixel(&image, x, y,
                scale((pixel >> 16) & 0xFF, visual.red_mask) | scale((pixel >> 8) & 0xFF, visual.green_mask) |
                    scale(pixel & 0xFF, visual.blue_mask));
    }
  }
}

}  // namespace

WindowCanvas::WindowCanvas(void* display, unsigned long window, int width, int height)
    : m_display(display), m_window(window), m_width(std::max(1, width)), m_height(std::max(1, height)) {
  m_image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, m_width, m_height);
  m_context = cairo_create(m_image);
}

WindowCanvas::~WindowCanvas() {
  cairo_destroy(m_context);
  cairo_surface_destroy(m_image);
}

void WindowCanvas::present() {
  if (cairo_surface_status(m_image) != CAIRO_STATUS_SUCCESS) return;
  cairo_surface_flush(m_image);
  Display* display = static_cast<Display*>(m_display);
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  auto* data = cairo_image_surface_get_data(m_image);
  const int stride = cairo_image_surface_get_stride(m_image);
  const bool sameLayout = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                          visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF;
  XImage* image = nullptr;
  if (sameLayout) {
    image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, reinterpret_cast<char*>(data),
                         static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 32, stride);
    // Xlib swaps the bytes for a server of the other order.
    if (image != nullptr) image->byte_order = isLittleEndianHost() ? LSBFirst : MSBFirst;
  } else {
    image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(m_width), static_cast<unsigned>(m_height), 32, 0);
    if (image != nullptr) {
      image->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(image->bytes_per_line) * m_height));
      if (image->data != nullptr) putPixelByPixel(*image, data, stride, *visual);
    }
  }
  if (image == nullptr) return;
  if (image->data != nullptr)
    XPutImage(display, m_window, DefaultGC(display, screen), image, 0, 0, 0, 0, static_cast<unsigned>(m_width),
              static_cast<unsigned>(m_height));
  if (sameLayout) image->data = nullptr;  // cairo's memory
  XDestroyImage(image);
}

}  // namespace qmui
