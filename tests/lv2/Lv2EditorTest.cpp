// The editor as an LV2 X11 UI, loaded the way hosts load it (lilv finds the
// UI, the host dlopens its binary and embeds it in a window of its own) on
// a private Xvfb: it asks for its size, sits in the host's window, sends the
// level the user moves to the host's control port, and leaves the window
// empty when the host cleans it up.
// The LV2 headers first: Xlib defines Bool, a name the atom forge uses.
#include "Lv2TestHost.h"

#include <gtest/gtest.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Patience.h"

namespace {

constexpr std::uint32_t kWetPort = 8;

pid_t spawn(std::vector<std::string> arguments, int keepFd = -1) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != parent) _exit(127);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  return child;
}

// Xvfb on a display it picks itself (-displayfd), for this process.
class PrivateXServer {
 public:
  PrivateXServer() {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return;
    server = spawn({"Xvfb", "-displayfd", std::to_string(ends[1]), "-screen", "0", "1024x768x24"}, ends[1]);
    close(ends[1]);
    char text[16] = {};
    std::size_t length = 0;
    while (length < sizeof(text) - 1) {
      const ssize_t got = read(ends[0], text + length, 1);
      if (got <= 0 || text[length] == '\n') break;
      ++length;
    }
    close(ends[0]);
    if (length > 0) display = std::string(":") + std::string(text, length);
  }
  ~PrivateXServer() {
    if (server <= 0) return;
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
  }
  std::string display;

 private:
  pid_t server = -1;
};

struct UiHost {
  std::vector<std::pair<std::uint32_t, float>> writes;
  int width = 0;
  int height = 0;

  static void write(LV2UI_Controller controller, std::uint32_t port, std::uint32_t size, std::uint32_t protocol,
                    const void* buffer) {
    if (size != sizeof(float) || protocol != 0) return;
    static_cast<UiHost*>(controller)->writes.emplace_back(port, *static_cast<const float*>(buffer));
  }
  static int resize(LV2UI_Feature_Handle handle, int width, int height) {
    static_cast<UiHost*>(handle)->width = width;
    static_cast<UiHost*>(handle)->height = height;
    return 0;
  }
};

std::vector<Window> childrenOf(Display* display, Window window) {
  Window root = 0;
  Window parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> result;
  if (XQueryTree(display, window, &root, &parent, &children, &count)) result.assign(children, children + count);
  if (children) XFree(children);
  return result;
}

TEST(Lv2Editor, EmbedsInTheHostWindowAndSendsMovedLevelsToTheControlPorts) {
  PrivateXServer xserver;
  ASSERT_FALSE(xserver.display.empty()) << "Xvfb did not start";
  setenv("DISPLAY", xserver.display.c_str(), 1);
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  const Window hostWindow = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 600, 500, 0, 0, 0);
  XMapWindow(display, hostWindow);
  XSync(display, False);

  Lv2TestHost host(QUILLMERE_LV2_BUNDLES);
  ASSERT_TRUE(host.instantiate(48000.0, 512));
  host.activate();
  LilvUIs* uis = lilv_plugin_get_uis(host.lilvPlugin());
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvUI* ui = lilv_uis_get(uis, lilv_uis_begin(uis));
  char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_ui_get_binary_uri(ui)), nullptr);
  void* library = dlopen(binary, RTLD_NOW);
  lilv_free(binary);
  ASSERT_NE(library, nullptr) << dlerror();
  const auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
  ASSERT_NE(entry, nullptr);
  const LV2UI_Descriptor* descriptor = entry(0);
  ASSERT_NE(descriptor, nullptr);
  EXPECT_STREQ(descriptor->URI, lilv_node_as_uri(lilv_ui_get_uri(ui)));

  UiHost uiHost;
  LV2UI_Resize resize{&uiHost, UiHost::resize};
  const LV2_Feature parentFeature{LV2_UI__parent, reinterpret_cast<void*>(static_cast<std::uintptr_t>(hostWindow))};
  const LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(host.lilvInstance())};
  const LV2_Feature resizeFeature{LV2_UI__resize, &resize};
  const LV2_Feature* features[] = {&parentFeature, &instanceFeature, &resizeFeature, nullptr};
  const LV2_Feature* withoutInstance[] = {&parentFeature, &resizeFeature, nullptr};
  LV2UI_Widget widget = nullptr;
  EXPECT_EQ(descriptor->instantiate(descriptor, lilv_node_as_uri(lilv_plugin_get_uri(host.lilvPlugin())), "",
                                    UiHost::write, &uiHost, &widget, withoutInstance),
            nullptr)
      << "without instance access there is no editor";
  LV2UI_Handle handle = descriptor->instantiate(descriptor, lilv_node_as_uri(lilv_plugin_get_uri(host.lilvPlugin())),
                                                "", UiHost::write, &uiHost, &widget, features);
  ASSERT_NE(handle, nullptr);
  lilv_uis_free(uis);
  const auto editorWindow = static_cast<Window>(reinterpret_cast<std::uintptr_t>(widget));
  EXPECT_EQ(childrenOf(display, hostWindow), std::vector<Window>{editorWindow});
  EXPECT_GT(uiHost.width, 200);
  EXPECT_GT(uiHost.height, 200);

  const auto* idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
  ASSERT_NE(idle, nullptr);
  // A click on the wet level's track, left of its thumb (at 0 dB): the level moves down.
  const pid_t click = spawn({"xdotool", "mousemove", "--window", std::to_string(editorWindow), "200", "127", "click", "1"});
  const bool moved = testsupport::waitUntil(
      [&] {
        for (const auto& write : uiHost.writes)
          if (write.first == kWetPort && write.second < 1.0f) return true;
        return false;
      },
      std::chrono::seconds(30),
      [&] {
        idle->idle(handle);
        host.run(64);
        std::this_thread::yield();
      });
  waitpid(click, nullptr, 0);
  EXPECT_TRUE(moved) << uiHost.writes.size() << " port writes, none lowering the wet level (port " << kWetPort << ")";
  for (const auto& write : uiHost.writes) EXPECT_GE(write.first, 7u) << "only the level ports are written";

  descriptor->cleanup(handle);
  XSync(display, False);
  EXPECT_TRUE(childrenOf(display, hostWindow).empty()) << "the editor's window is gone with the UI";
  XDestroyWindow(display, hostWindow);
  XCloseDisplay(display);
}

}  // namespace
