#include "XTestHost.h"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <utility>

#include "Patience.h"
#include "editor/CDlg_Editor.h"
#include "editor/VSTEditor.h"
#include "platform/x11/DisplayConnection.h"
#include "platform/x11/ProcessLauncher.h"
#include "platform/x11/UiLoop.h"
#include "platform/x11/XErrorTrap.h"
#include "plugin/MyVSTAudioEffect.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

extern char** environ;

namespace editortest {
namespace {

pid_t serverProcess = 0;
bool serverTried = false;
bool serverRunning = false;
std::string serverProblem;

constexpr int kIdlePeriodMilliseconds = 20;
EditorHost* currentHost = nullptr;

pid_t spawn(const std::vector<std::string>& arguments, const posix_spawn_file_actions_t* actions) {
  std::vector<char*> argv;
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  pid_t child = 0;
  if (posix_spawnp(&child, argv[0], actions, nullptr, argv.data(), environ) != 0) return 0;
  return child;
}

}  // namespace

bool XServer::ensureRunning(std::string& reason) {
  if (serverTried) {
    reason = serverProblem;
    return serverRunning;
  }
  serverTried = true;
  if (qmui::findOnPath("Xvfb").empty()) {
    serverProblem = "Xvfb is not installed (Debian package xvfb)";
    reason = serverProblem;
    return false;
  }
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return false;
  const std::string answerDescriptor = std::to_string(pipeEnds[1]);
  serverProcess = fork();
  if (serverProcess == 0) {
    // The server ends with the test program, also when that is killed.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    close(pipeEnds[0]);
    const int devNull = open("/dev/null", O_WRONLY);
    dup2(devNull, STDERR_FILENO);
    // -noreset: without it the server resets whenever its last client
    // leaves, and a host connecting during the reset is turned away.
    // -ardelay (a minute, near its 16-bit limit): a key held down between
    // two xdotool runs, or a busy machine holding xdotool between press and
    // release, must not make the server repeat it.
    execlp("Xvfb", "Xvfb", "-displayfd", answerDescriptor.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
           "-noreset", "-ardelay", "60000", static_cast<char*>(nullptr));
    _exit(127);
  }
  if (serverProcess < 0) serverProcess = 0;
  close(pipeEnds[1]);
  std::string number;
  pollfd descriptor{pipeEnds[0], POLLIN, 0};
  const int answerMilliseconds = static_cast<int>(testsupport::patience(std::chrono::seconds(30)).count());
  while (serverProcess != 0 && poll(&descriptor, 1, answerMilliseconds) > 0) {
    char c = 0;
    if (read(pipeEnds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(pipeEnds[0]);
  if (serverProcess == 0 || number.empty()) {
    serverProblem = "Xvfb did not start";
    reason = serverProblem;
    stop();
    return false;
  }
  setenv("DISPLAY", (":" + number).c_str(), 1);
  serverRunning = true;
  std::atexit(stop);
  return true;
}

void XServer::stop() {
  if (serverProcess == 0) return;
  kill(serverProcess, SIGTERM);
  waitpid(serverProcess, nullptr, 0);
  serverProcess = 0;
  serverRunning = false;
}

EditorHost::EditorHost() {
  currentHost = this;
  Display* display = XOpenDisplay(nullptr);
  m_display = display;
  if (display != nullptr) {
    const int screen = DefaultScreen(display);
    m_window = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, 600, 480, 0, BlackPixel(display, screen),
                                   WhitePixel(display, screen));
    XMapWindow(display, m_window);
    XSync(display, False);
  }
  m_effect = new MyVSTAudioEffect(&EditorHost::callback, &VSTEditor::create);
}

EditorHost::~EditorHost() {
  // The host closes the editor before it destroys the effect.
  if (m_effect != nullptr) closeEditor();
  delete m_effect;
  if (m_display != nullptr) {
    if (m_window != 0) XDestroyWindow(static_cast<Display*>(m_display), m_window);
    XCloseDisplay(static_cast<Display*>(m_display));
  }
  currentHost = nullptr;
}

void EditorHost::destroyWindow() {
  XDestroyWindow(static_cast<Display*>(m_display), m_window);
  XSync(static_cast<Display*>(m_display), False);
  m_window = 0;
}

void EditorHost::destroyEffect() {
  delete m_effect;
  m_effect = nullptr;
}

VstIntPtr EditorHost::callback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float opt) {
  if (opcode == audioMasterVersion) return kVstVersion;
  if (opcode == audioMasterSizeWindow && currentHost != nullptr) {
    std::lock_guard<std::mutex> guard(currentHost->m_lock);
    currentHost->m_sizeRequests.push_back({index, static_cast<int>(value)});
    return 1;
  }
  if (opcode == audioMasterAutomate && currentHost != nullptr) {
    std::lock_guard<std::mutex> guard(currentHost->m_lock);
    currentHost->m_automation.push_back(Automation{index, opt});
  }
  return 0;
}

VstIntPtr EditorHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  AEffect* record = m_effect->getAeffect();
  return record->dispatcher(record, opcode, index, value, ptr, opt);
}

bool EditorHost::openEditor() {
  if (!connected()) return false;
  if (dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(m_window))) == 0) return false;
  // As hosts do: ask for the size after opening and fit the window to it.
  ERect* rect = nullptr;
  if (dispatch(effEditGetRect, 0, 0, &rect) != 0 && rect != nullptr) {
    XResizeWindow(static_cast<Display*>(m_display), m_window, rect->right - rect->left, rect->bottom - rect->top);
    XSync(static_cast<Display*>(m_display), False);
  }
  return true;
}

void EditorHost::closeEditor() { dispatch(effEditClose); }

CDlg_Editor* EditorHost::dialog() { return static_cast<VSTEditor*>(m_effect->getEditor())->getDialog(); }

void EditorHost::idleOnce() {
  Display* display = static_cast<Display*>(m_display);
  while (display != nullptr && XPending(display) > 0) {
    XEvent event;
    XNextEvent(display, &event);
  }
  if (m_effect != nullptr) dispatch(effEditIdle);
  std::this_thread::sleep_for(std::chrono::milliseconds(kIdlePeriodMilliseconds));
}

void EditorHost::idleFor(int milliseconds) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  do {
    idleOnce();
  } while (std::chrono::steady_clock::now() < end);
}

bool EditorHost::idleUntil(const std::function<bool()>& done, std::chrono::milliseconds base) {
  return testsupport::waitUntil(done, base, [this] { idleOnce(); });
}

void EditorHost::syncEditorConnection() {
  if (m_effect == nullptr || m_effect->getEditor() == nullptr) return;
  CDlg_Editor* open = dialog();
  if (open == nullptr || open->connection() == nullptr) return;
  XSync(static_cast<Display*>(open->connection()->display()), False);
}

bool EditorHost::xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  const pid_t child = spawn(command, nullptr);
  if (child == 0) return false;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) idleOnce();
  // The server made every event of xdotool's input before xdotool ended; a
  // round trip puts them all in the editor's queue for the idle to handle.
  syncEditorConnection();
  idleFor(150);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

pid_t startXdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> command{"xdotool"};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return spawn(command, nullptr);
}

bool inputFocusIsOn(const std::string& name) {
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) return false;
  bool focused = false;
  {
    // The focus may move to a window that is going away.
    qmui::ErrorTrap trap(display);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(display, &focus, &revert);
    char* focusName = nullptr;
    if (focus != None && focus != PointerRoot && XFetchName(display, focus, &focusName) != 0 && focusName != nullptr) {
      focused = name == focusName;
      XFree(focusName);
    }
    focused = focused && !trap.failed();
  }
  XCloseDisplay(display);
  return focused;
}

ModalUser::ModalUser(std::vector<std::string> arguments, std::string window, std::function<bool()> ready,
                     std::chrono::milliseconds base)
    : m_arguments(std::move(arguments)),
      m_window(std::move(window)),
      m_ready(std::move(ready)),
      m_deadline(std::chrono::steady_clock::now() + testsupport::patience(base)) {
  qmui::UiLoop::registerPump(this, &ModalUser::pump);
}

ModalUser::~ModalUser() {
  qmui::UiLoop::unregisterPump(this);
  finished();
}

bool ModalUser::finished() {
  if (m_child != 0) {
    waitpid(m_child, &m_status, 0);
    m_child = 0;
  }
  return m_started && WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0;
}

void ModalUser::pump(void* context, bool modal) {
  auto* user = static_cast<ModalUser*>(context);
  if (!modal || user->m_started) return;
  user->m_wasReady = inputFocusIsOn(user->m_window) && user->m_ready();
  if (!user->m_wasReady && std::chrono::steady_clock::now() < user->m_deadline) return;
  user->m_started = true;
  user->m_child = startXdotool(user->m_arguments);
}

void EditorHost::screenPoint(CWnd& control, int x, int y, int& screenX, int& screenY) {
  POINT point{x, y};
  control.ClientToScreen(&point);
  screenX = point.x;
  screenY = point.y;
}

void EditorHost::centreOf(CWnd& control, int& screenX, int& screenY) {
  CRect client;
  control.GetClientRect(&client);
  screenPoint(control, client.Width() / 2, client.Height() / 2, screenX, screenY);
}

int EditorHost::hostWindowChildren() {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XQueryTree(static_cast<Display*>(m_display), m_window, &root, &parent, &children, &count);
  if (children != nullptr) XFree(children);
  return static_cast<int>(count);
}

bool EditorHost::screenshot(const std::string& path) {
  if (qmui::findOnPath("import").empty()) return false;
  const pid_t child = spawn({"import", "-window", std::to_string(m_window), path}, nullptr);
  if (child == 0) return false;
  int status = 0;
  while (waitpid(child, &status, WNOHANG) == 0) idleOnce();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<Automation> EditorHost::automation() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_automation;
}

std::vector<std::pair<int, int>> EditorHost::sizeRequests() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_sizeRequests;
}

void EditorHost::clearAutomation() {
  std::lock_guard<std::mutex> guard(m_lock);
  m_automation.clear();
}

void writeImpulseWav(const std::string& path, int frames, int impulseAt, double amplitude) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  auto put32 = [&](std::uint32_t value) { file.write(reinterpret_cast<const char*>(&value), 4); };
  auto put16 = [&](std::uint16_t value) { file.write(reinterpret_cast<const char*>(&value), 2); };
  const std::uint32_t dataBytes = static_cast<std::uint32_t>(frames) * 4;
  file.write("RIFF", 4);
  put32(36 + dataBytes);
  file.write("WAVEfmt ", 8);
  put32(16);
  put16(1);  // PCM
  put16(2);
  put32(44100);
  put32(44100 * 4);
  put16(4);
  put16(16);
  file.write("data", 4);
  put32(dataBytes);
  const auto peak = static_cast<std::int16_t>(amplitude * 32767.0);
  for (int frame = 0; frame < frames; ++frame) {
    const std::int16_t sample = frame == impulseAt ? peak : 0;
    put16(static_cast<std::uint16_t>(sample));
    put16(static_cast<std::uint16_t>(sample));
  }
}

}  // namespace editortest
