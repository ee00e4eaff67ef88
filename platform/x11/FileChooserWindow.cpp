#include "platform/x11/FileChooserWindow.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <cairo.h>
#include <dirent.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "platform/x11/DialogFont.h"
#include "platform/x11/UiLoop.h"
#include "platform/x11/WindowCanvas.h"

namespace qmui {
namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 360;
constexpr int kMargin = 10;
constexpr int kRowHeight = 18;
constexpr int kButtonWidth = 75;
constexpr int kButtonHeight = 23;
constexpr int kListTop = 34;
constexpr int kListBottom = kHeight - kMargin - kButtonHeight - kMargin;
constexpr int kVisibleRows = (kListBottom - kListTop) / kRowHeight;
constexpr auto kDoubleClick = std::chrono::milliseconds(400);
constexpr int kWheelRows = 3;

bool matches(const std::string& name, const std::vector<std::string>& patterns) {
  if (patterns.empty()) return true;
  for (const std::string& pattern : patterns)
    if (fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
  return false;
}

std::string parentOf(const std::string& folder) {
  const auto slash = folder.find_last_of('/', folder.size() > 1 ? folder.size() - 2 : 0);
  return slash == std::string::npos || slash == 0 ? "/" : folder.substr(0, slash);
}

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

struct ChooserState {
  std::string folder;
  std::vector<std::string> entries;
  int selected = -1;
  int firstVisible = 0;
  // The row and time of the last click, to tell a double click.
  int lastClickedRow = -1;
  std::chrono::steady_clock::time_point lastClick;
};

// What an event leaves the chooser to do.
enum class ChooserStep { Continue, Cancel, Take };

struct Button {
  int x, y;
  const char* caption;
  bool inside(int px, int py) const {
    return px >= x && px < x + kButtonWidth && py >= y && py < y + kButtonHeight;
  }
};
const Button kOpenButton{kWidth - 2 * (kButtonWidth + kMargin), kHeight - kMargin - kButtonHeight, "Open"};
const Button kCancelButton{kWidth - (kButtonWidth + kMargin), kHeight - kMargin - kButtonHeight, "Cancel"};

void paint(cairo_t* cr, const ChooserState& state, const std::string& filterName) {
  fillRectangle(cr, 0, 0, kWidth, kHeight, kButtonFaceColor);
  selectDialogFont(cr, false);
  setSourceColor(cr, RGB(0, 0, 0));
  cairo_move_to(cr, kMargin, 22);
  cairo_show_text(cr, ("Look in: " + state.folder).c_str());
  fillRectangle(cr, kMargin, kListTop, kWidth - 2 * kMargin, kListBottom - kListTop, kWindowColor);
  drawFrame(cr, kMargin, kListTop, kWidth - 2 * kMargin, kListBottom - kListTop, true);
  for (int row = 0; row < kVisibleRows; ++row) {
    const int index = state.firstVisible + row;
    if (index >= static_cast<int>(state.entries.size())) break;
    const int top = kListTop + 1 + row * kRowHeight;
    if (index == state.selected) fillRectangle(cr, kMargin + 1, top, kWidth - 2 * kMargin - 2, kRowHeight, kHighlightColor);
    setSourceColor(cr, index == state.selected ? RGB(255, 255, 255) : RGB(0, 0, 0));
    cairo_move_to(cr, kMargin + 4, top + 13);
    cairo_show_text(cr, state.entries[static_cast<std::size_t>(index)].c_str());
  }
  setSourceColor(cr, RGB(0, 0, 0));
  cairo_move_to(cr, kMargin, kHeight - kMargin - 7);
  cairo_show_text(cr, filterName.c_str());
  for (const Button& button : {kOpenButton, kCancelButton})
    drawPushButton(cr, button.x, button.y, kButtonWidth, kButtonHeight, button.caption, false, false);
}

void enter(ChooserState& state, const std::string& folder, const std::vector<std::string>& patterns) {
  state.folder = folder;
  state.entries = listFolder(folder, patterns);
  state.selected = state.entries.empty() ? -1 : 0;
  state.firstVisible = 0;
}

// Opens a folder or takes a file; true when a file was taken.
bool activate(ChooserState& state, const std::vector<std::string>& patterns, std::string& path) {
  if (state.selected < 0 || state.selected >= static_cast<int>(state.entries.size())) return false;
  const std::string& entry = state.entries[static_cast<std::size_t>(state.selected)];
  if (entry == "../") {
    enter(state, parentOf(state.folder), patterns);
  } else if (!entry.empty() && entry.back() == '/') {
    enter(state, joinPath(state.folder, entry.substr(0, entry.size() - 1)), patterns);
  } else {
    path = joinPath(state.folder, entry);
    return true;
  }
  return false;
}

void keepVisible(ChooserState& state) {
  if (state.selected < state.firstVisible) state.firstVisible = std::max(0, state.selected);
  if (state.selected >= state.firstVisible + kVisibleRows) state.firstVisible = state.selected - kVisibleRows + 1;
}

ChooserStep takeOrContinue(bool taken) { return taken ? ChooserStep::Take : ChooserStep::Continue; }

// The wheel scrolls, the buttons act, a click on a row selects it and a
// second one in time activates it.
ChooserStep handleClick(ChooserState& state, const XButtonEvent& click, const std::vector<std::string>& patterns,
                        std::string& path) {
  if (click.button == Button4 || click.button == Button5) {
    state.firstVisible = std::max(0, state.firstVisible + (click.button == Button4 ? -kWheelRows : kWheelRows));
    return ChooserStep::Continue;
  }
  if (kOpenButton.inside(click.x, click.y)) return takeOrContinue(activate(state, patterns, path));
  if (kCancelButton.inside(click.x, click.y)) return ChooserStep::Cancel;
  if (click.y < kListTop || click.y >= kListBottom) return ChooserStep::Continue;
  const int row = state.firstVisible + (click.y - kListTop - 1) / kRowHeight;
  if (row >= static_cast<int>(state.entries.size())) return ChooserStep::Continue;
  const auto now = std::chrono::steady_clock::now();
  state.selected = row;
  const bool doubleClick = row == state.lastClickedRow && now - state.lastClick < kDoubleClick;
  state.lastClickedRow = row;
  state.lastClick = now;
  return doubleClick ? takeOrContinue(activate(state, patterns, path)) : ChooserStep::Continue;
}

ChooserStep handleKey(ChooserState& state, XKeyEvent& press, const std::vector<std::string>& patterns,
                      std::string& path) {
  const KeySym key = XLookupKeysym(&press, 0);
  ChooserStep step = ChooserStep::Continue;
  if (key == XK_Escape) step = ChooserStep::Cancel;
  if (key == XK_Return || key == XK_KP_Enter) step = takeOrContinue(activate(state, patterns, path));
  if (key == XK_BackSpace) enter(state, parentOf(state.folder), patterns);
  if (key == XK_Up && state.selected > 0) --state.selected;
  if (key == XK_Down && state.selected + 1 < static_cast<int>(state.entries.size())) ++state.selected;
  keepVisible(state);
  return step;
}

}  // namespace

std::vector<std::string> listFolder(const std::string& folder, const std::vector<std::string>& patterns) {
  std::vector<std::string> folders, files;
  if (DIR* directory = opendir(folder.c_str())) {
    while (dirent* entry = readdir(directory)) {
      const std::string name = entry->d_name;
      if (name == "." || name == ".." || name[0] == '.') continue;
      struct stat info {};
      if (stat(joinPath(folder, name).c_str(), &info) != 0) continue;
      if (S_ISDIR(info.st_mode)) {
        folders.push_back(name + "/");
      } else if (S_ISREG(info.st_mode) && matches(name, patterns)) {
        files.push_back(name);
      }
    }
    closedir(directory);
  }
  std::sort(folders.begin(), folders.end());
  std::sort(files.begin(), files.end());
  std::vector<std::string> entries;
  if (folder != "/") entries.push_back("../");
  entries.insert(entries.end(), folders.begin(), folders.end());
  entries.insert(entries.end(), files.begin(), files.end());
  return entries;
}

bool chooseFileWithOwnWindow(const std::string& filterName, const std::vector<std::string>& patterns,
                             std::string& path) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  const int screen = DefaultScreen(display);
  const Window window = XCreateSimpleWindow(display, RootWindow(display, screen), 100, 100, kWidth, kHeight, 0,
                                            BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "Open");
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  XSelectInput(display, window, ExposureMask | KeyPressMask | ButtonPressMask);
  XMapRaised(display, window);
  WindowCanvas canvas(display, window, kWidth, kHeight);

  ChooserState state;
  char current[4096];
  enter(state, getcwd(current, sizeof current) != nullptr ? current : "/", patterns);
  UiLoop::ModalScope modal;
  ChooserStep step = ChooserStep::Continue;
  while (step == ChooserStep::Continue) {
    bool repaint = false;
    while (step == ChooserStep::Continue && XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == Expose) {
        repaint = true;
      } else if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) {
        step = ChooserStep::Cancel;
      } else if (event.type == ButtonPress) {
        repaint = true;
        step = handleClick(state, event.xbutton, patterns, path);
      } else if (event.type == KeyPress) {
        repaint = true;
        step = handleKey(state, event.xkey, patterns, path);
      }
    }
    if (repaint && step == ChooserStep::Continue) {
      paint(canvas.context(), state, filterName);
      canvas.present();
    }
    XFlush(display);
    if (step != ChooserStep::Continue) break;
    UiLoop::pumpAndWait(ConnectionNumber(display));
  }
  XDestroyWindow(display, window);
  XCloseDisplay(display);
  return step == ChooserStep::Take;
}

}  // namespace qmui
