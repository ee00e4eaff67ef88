// Client-side drawing for one X window: cairo draws into an image in the
// plug-in's memory and present() copies it into the window with XPutImage.
// cairo's own X backend keeps per-display state that outlives
// XCloseDisplay (about 4.5 KB per connection, and the editor opens one
// connection per open), so the layer never hands cairo a Display.
//
// Thread contract: user-interface thread only.
#pragma once

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace qmui {

class WindowCanvas {
 public:
  // `display` is the Xlib Display; width and height are clamped to 1.
  WindowCanvas(void* display, unsigned long window, int width, int height);
  ~WindowCanvas();
  WindowCanvas(const WindowCanvas&) = delete;
  WindowCanvas& operator=(const WindowCanvas&) = delete;

  cairo_t* context() const { return m_context; }
  // Copies what was drawn into the window (the server may buffer it; the
  // caller flushes the connection).
  void present();

 private:
  void* m_display;
  unsigned long m_window;
  int m_width;
  int m_height;
  cairo_surface_t* m_image = nullptr;
  cairo_t* m_context = nullptr;
};

}  // namespace qmui
