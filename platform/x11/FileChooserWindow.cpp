#include "platform/x11/FileChooserWindow.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "platform/x11/DialogFont.h"
#include "platform/x11/DialogOwner.h"
#include "platform/x11/DisplayConnection.h"
#include "platform/x11/WindowCanvas.h"

namespace qmui {

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kMargin = 10;
constexpr int kRowHeight = 18;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kFieldTop = 8;
constexpr int kFieldHeight = 22;
constexpr int kFieldLeft = 70;
constexpr int kListTop = kFieldTop + kFieldHeight + 8;
constexpr int kStatusBaseline = kHeight - kMargin - kButtonHeight - 8;
constexpr int kListBottom = kStatusBaseline - 16;
constexpr int kVisibleRows = (kListBottom - kListTop - 2) / kRowHeight;
constexpr int kCheckSize = 13;
constexpr auto kDoubleClick = std::chrono::milliseconds(400);
constexpr int kWheelRows = 3;

// What an event leaves the chooser to do.
enum class ChooserStep { Continue, Cancel, Take };

struct Area {
  int x, y, width, height;
  bool inside(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};
const Area kOpenButton{kWidth - 2 * (kButtonWidth + kMargin), kHeight - kMargin - kButtonHeight, kButtonWidth,
                       kButtonHeight};
const Area kCancelButton{kWidth - (kButtonWidth + kMargin), kHeight - kMargin - kButtonHeight, kButtonWidth,
                         kButtonHeight};
const Area kHiddenToggle{kMargin, kHeight - kMargin - kButtonHeight + 5, 120, kCheckSize};
const Area kList{kMargin, kListTop, kWidth - 2 * kMargin, kListBottom - kListTop};
const Area kFilterLine{kMargin, kStatusBaseline - 12, kWidth - 2 * kMargin, 16};

struct ChooserWindow {
  Display* display = nullptr;
  Window window = 0;
  Atom deleteWindow = 0;
  Atom clipboard = 0;
  Atom pasted = 0;
  std::vector<ChooserFilter> filters;
  std::size_t filter = 0;
  FilePreview preview;
  // The preview of previewedPath, read once per selected file.
  std::string previewedPath;
  std::string previewText;
  bool focused = false;
  // The row and time of the last click, to tell a double click.
  int lastClickedRow = -1;
  std::chrono::steady_clock::time_point lastClick;
};

void paintField(cairo_t* cr, const FileChooserModel& model) {
  setSourceColor(cr, RGB(0, 0, 0));
  cairo_move_to(cr, kMargin, kFieldTop + 15);
  cairo_show_text(cr, "Location:");
  const int width = kWidth - kMargin - kFieldLeft;
  fillRectangle(cr, kFieldLeft, kFieldTop, width, kFieldHeight, kWindowColor);
  drawFrame(cr, kFieldLeft, kFieldTop, width, kFieldHeight, true);
  // The end of a long path stays in view, with the caret after it.
  cairo_text_extents_t extents;
  cairo_text_extents(cr, model.field().c_str(), &extents);
  const double room = width - 10;
  const double left = std::min(kFieldLeft + 4.0, kFieldLeft + 4.0 + room - extents.x_advance);
  cairo_save(cr);
  cairo_rectangle(cr, kFieldLeft + 2, kFieldTop + 2, width - 4, kFieldHeight - 4);
  cairo_clip(cr);
  setSourceColor(cr, RGB(0, 0, 0));
  cairo_move_to(cr, left, kFieldTop + 15);
  cairo_show_text(cr, model.field().c_str());
  cairo_rectangle(cr, left + extents.x_advance + 1, kFieldTop + 4, 1, kFieldHeight - 8);
  cairo_fill(cr);
  cairo_restore(cr);
}

void paintList(cairo_t* cr, const FileChooserModel& model) {
  fillRectangle(cr, kList.x, kList.y, kList.width, kList.height, kWindowColor);
  drawFrame(cr, kList.x, kList.y, kList.width, kList.height, true);
  const auto& entries = model.entries();
  for (int row = 0; row < kVisibleRows; ++row) {
    const int index = model.firstVisible() + row;
    if (index >= static_cast<int>(entries.size())) break;
    const int top = kListTop + 1 + row * kRowHeight;
    if (index == model.selected()) fillRectangle(cr, kList.x + 1, top, kList.width - 2, kRowHeight, kHighlightColor);
    setSourceColor(cr, index == model.selected() ? RGB(255, 255, 255) : RGB(0, 0, 0));
    cairo_move_to(cr, kList.x + 4, top + 13);
    cairo_show_text(cr, entries[static_cast<std::size_t>(index)].c_str());
  }
}

const std::string& filterName(const ChooserWindow& chooser) {
  static const std::string kEveryFile = "All Files";
  return chooser.filters.empty() ? kEveryFile : chooser.filters[chooser.filter].name;
}

const std::string& previewOf(ChooserWindow& chooser, const FileChooserModel& model) {
  const std::string file = chooser.preview ? model.selectedFile() : std::string();
  if (file != chooser.previewedPath) {
    chooser.previewedPath = file;
    chooser.previewText = file.empty() ? std::string() : chooser.preview(file);
  }
  return chooser.previewText;
}

void paint(cairo_t* cr, ChooserWindow& chooser, const FileChooserModel& model) {
  fillRectangle(cr, 0, 0, kWidth, kHeight, kButtonFaceColor);
  selectDialogFont(cr, false);
  paintField(cr, model);
  paintList(cr, model);
  setSourceColor(cr, model.problem().empty() ? RGB(0, 0, 0) : RGB(180, 0, 0));
  cairo_move_to(cr, kMargin, kStatusBaseline);
  cairo_show_text(cr, (model.problem().empty() ? "Show: " + filterName(chooser) : model.problem()).c_str());
  const std::string& preview = previewOf(chooser, model);
  if (model.problem().empty() && !preview.empty()) {
    // The preview takes the status line's right end.
    cairo_text_extents_t extents;
    cairo_text_extents(cr, preview.c_str(), &extents);
    fillRectangle(cr, static_cast<int>(kWidth - kMargin - extents.x_advance - 8), kStatusBaseline - 12,
                  static_cast<int>(extents.x_advance + 8), 16, kButtonFaceColor);
    setSourceColor(cr, RGB(0, 0, 0));
    cairo_move_to(cr, kWidth - kMargin - extents.x_advance, kStatusBaseline);
    cairo_show_text(cr, preview.c_str());
  }
  fillRectangle(cr, kHiddenToggle.x, kHiddenToggle.y, kCheckSize, kCheckSize, kWindowColor);
  drawFrame(cr, kHiddenToggle.x, kHiddenToggle.y, kCheckSize, kCheckSize, true);
  setSourceColor(cr, RGB(0, 0, 0));
  if (model.showsHidden()) {
    cairo_move_to(cr, kHiddenToggle.x + 3, kHiddenToggle.y + 6);
    cairo_line_to(cr, kHiddenToggle.x + 5.5, kHiddenToggle.y + 9.5);
    cairo_line_to(cr, kHiddenToggle.x + 10, kHiddenToggle.y + 3);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
  }
  cairo_move_to(cr, kHiddenToggle.x + kCheckSize + 5, kHiddenToggle.y + 11);
  cairo_show_text(cr, "Hidden files");
  drawPushButton(cr, kOpenButton.x, kOpenButton.y, kButtonWidth, kButtonHeight, "Open", false, false);
  drawPushButton(cr, kCancelButton.x, kCancelButton.y, kButtonWidth, kButtonHeight, "Cancel", false, false);
}

ChooserStep takeOrContinue(bool taken) { return taken ? ChooserStep::Take : ChooserStep::Continue; }

void nextFilter(ChooserWindow& chooser, FileChooserModel& model) {
  if (chooser.filters.size() < 2) return;
  chooser.filter = (chooser.filter + 1) % chooser.filters.size();
  model.setPatterns(chooser.filters[chooser.filter].patterns);
}

// Asks the owner of the clipboard (or of the primary selection) for text;
// it arrives as a SelectionNotify.
void requestPaste(ChooserWindow& chooser, Atom selection, Time time) {
  XConvertSelection(chooser.display, selection, XInternAtom(chooser.display, "UTF8_STRING", False), chooser.pasted,
                    chooser.window, time);
}

void receivePaste(ChooserWindow& chooser, const XSelectionEvent& answer, FileChooserModel& model) {
  if (answer.property == None) return;
  Atom type = None;
  int format = 0;
  unsigned long items = 0, remaining = 0;
  unsigned char* data = nullptr;
  if (XGetWindowProperty(chooser.display, chooser.window, answer.property, 0, 4096, True, AnyPropertyType, &type,
                         &format, &items, &remaining, &data) == Success &&
      data != nullptr && format == 8) {
    std::string text(reinterpret_cast<const char*>(data), items);
    // A pasted line keeps only its first line, without surrounding blanks.
    text = text.substr(0, text.find('\n'));
    const auto first = text.find_first_not_of(" \t\r");
    const auto last = text.find_last_not_of(" \t\r");
    if (first != std::string::npos) model.type(text.substr(first, last - first + 1));
  }
  if (data != nullptr) XFree(data);
}

// The wheel scrolls the list, the buttons act, a click on a row selects it
// and a second one in time activates it.
ChooserStep handleClick(ChooserWindow& chooser, const XButtonEvent& click, FileChooserModel& model,
                        std::string& path) {
  if (click.button == Button4 || click.button == Button5) {
    model.scroll(click.button == Button4 ? -kWheelRows : kWheelRows);
    return ChooserStep::Continue;
  }
  if (click.button == Button2) {
    requestPaste(chooser, XA_PRIMARY, click.time);
    return ChooserStep::Continue;
  }
  if (click.button != Button1) return ChooserStep::Continue;
  if (kOpenButton.inside(click.x, click.y)) return takeOrContinue(model.activate(path));
  if (kCancelButton.inside(click.x, click.y)) return ChooserStep::Cancel;
  if (kHiddenToggle.inside(click.x, click.y)) model.toggleHidden();
  if (kFilterLine.inside(click.x, click.y)) nextFilter(chooser, model);
  if (!kList.inside(click.x, click.y)) return ChooserStep::Continue;
  const int row = model.firstVisible() + (click.y - kListTop - 1) / kRowHeight;
  if (row >= static_cast<int>(model.entries().size())) return ChooserStep::Continue;
  const auto now = std::chrono::steady_clock::now();
  model.select(row);
  const bool doubleClick = row == chooser.lastClickedRow && now - chooser.lastClick < kDoubleClick;
  chooser.lastClickedRow = doubleClick ? -1 : row;
  chooser.lastClick = now;
  return doubleClick ? takeOrContinue(model.activate(path)) : ChooserStep::Continue;
}

// Keys with Ctrl or Alt held; true when one was handled.
bool handleShortcut(ChooserWindow& chooser, KeySym key, const XKeyEvent& press, FileChooserModel& model) {
  if (press.state & ControlMask) {
    if (key == XK_h) model.toggleHidden();
    if (key == XK_u) model.clearField();
    if (key == XK_v) requestPaste(chooser, chooser.clipboard, press.time);
    if (key == XK_t) nextFilter(chooser, model);
    return true;
  }
  if ((press.state & Mod1Mask) && key == XK_Up) {
    model.goToParent();
    return true;
  }
  return false;
}

void handleListKey(KeySym key, FileChooserModel& model) {
  const int last = static_cast<int>(model.entries().size()) - 1;
  if (key == XK_Up || key == XK_KP_Up) model.moveSelection(-1);
  if (key == XK_Down || key == XK_KP_Down) model.moveSelection(1);
  if (key == XK_Prior || key == XK_KP_Prior) model.moveSelection(-(kVisibleRows - 1));
  if (key == XK_Next || key == XK_KP_Next) model.moveSelection(kVisibleRows - 1);
  if (key == XK_Home || key == XK_KP_Home) model.select(0);
  if (key == XK_End || key == XK_KP_End) model.select(last);
}

ChooserStep handleKey(ChooserWindow& chooser, XKeyEvent& press, FileChooserModel& model, std::string& path) {
  char typed[32] = {};
  KeySym key = NoSymbol;
  const int length = XLookupString(&press, typed, sizeof typed - 1, &key, nullptr);
  if (handleShortcut(chooser, key, press, model)) return ChooserStep::Continue;
  if (key == XK_Escape) return ChooserStep::Cancel;
  if (key == XK_Return || key == XK_KP_Enter) return takeOrContinue(model.activate(path));
  if (key == XK_Tab || key == XK_ISO_Left_Tab) {
    model.complete();
  } else if (key == XK_BackSpace) {
    model.eraseLast();
  } else if (length > 0 && static_cast<unsigned char>(typed[0]) >= 0x20 && typed[0] != 0x7F) {
    model.type(std::string(typed, static_cast<std::size_t>(length)));
  } else {
    handleListKey(key, model);
  }
  return ChooserStep::Continue;
}

void openChooserWindow(ChooserWindow& chooser) {
  Display* display = chooser.display;
  const int screen = DefaultScreen(display);
  chooser.window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, kWidth, kHeight, 0,
                                       BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, chooser.window, "Open");
  DialogOwner::prepareBox(display, chooser.window, DialogOwner::current(), kWidth, kHeight);
  chooser.deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  chooser.clipboard = XInternAtom(display, "CLIPBOARD", False);
  chooser.pasted = XInternAtom(display, "QUILLMERE_PASTE", False);
  XSetWMProtocols(display, chooser.window, &chooser.deleteWindow, 1);
  XSelectInput(display, chooser.window, ExposureMask | KeyPressMask | ButtonPressMask);
  XMapRaised(display, chooser.window);
}

ChooserStep handleEvent(ChooserWindow& chooser, XEvent& event, FileChooserModel& model, std::string& path,
                        bool& repaint) {
  repaint = true;
  switch (event.type) {
    case ClientMessage:
      return static_cast<Atom>(event.xclient.data.l[0]) == chooser.deleteWindow ? ChooserStep::Cancel
                                                                                  : ChooserStep::Continue;
    case ButtonPress: return handleClick(chooser, event.xbutton, model, path);
    case KeyPress: return handleKey(chooser, event.xkey, model, path);
    case SelectionNotify: receivePaste(chooser, event.xselection, model); return ChooserStep::Continue;
    case Expose:
      if (!chooser.focused) DialogOwner::takeFocus(chooser.display, chooser.window);
      chooser.focused = true;
      return ChooserStep::Continue;
    default: repaint = false; return ChooserStep::Continue;
  }
}

}  // namespace

bool chooseFileWithOwnWindow(const std::vector<ChooserFilter>& filters, const FilePreview& preview,
                             std::string& path) {
  // The owner's connection, or one of the chooser's own without an editor.
  DisplayConnection* connection = DialogOwner::currentConnection();
  std::unique_ptr<DisplayConnection> ownConnection;
  if (connection == nullptr) {
    ownConnection = DisplayConnection::open();
    connection = ownConnection.get();
  }
  if (connection == nullptr) return false;
  ChooserWindow chooser;
  chooser.filters = filters;
  chooser.preview = preview;
  chooser.display = static_cast<Display*>(connection->display());
  openChooserWindow(chooser);
  WindowCanvas canvas(chooser.display, chooser.window, kWidth, kHeight);
  FileChooserModel model(filters.empty() ? std::vector<std::string>() : filters.front().patterns, kVisibleRows);
  char current[4096];
  model.start(getcwd(current, sizeof current) != nullptr ? current : "/");
  ChooserStep step = ChooserStep::Continue;
  connection->registerModalWindow(chooser.window, [&](void* xEvent) {
    if (step != ChooserStep::Continue) return;
    bool repaint = false;
    step = handleEvent(chooser, *static_cast<XEvent*>(xEvent), model, path, repaint);
    if (!repaint || step != ChooserStep::Continue) return;
    paint(canvas.context(), chooser, model);
    canvas.present();
  });
  connection->runModal([&] { return step != ChooserStep::Continue; });
  connection->unregisterModalWindow(chooser.window);
  if (step != ChooserStep::Take) path.clear();
  XDestroyWindow(chooser.display, chooser.window);
  XFlush(chooser.display);
  return step == ChooserStep::Take;
}

}  // namespace qmui
