// quillmere-host, the try-it-yourself host: under Xvfb and a dummy JACK
// server it opens the plug-in with its editor, plays a file through it and
// writes the output; its window carries the plug-in's name and the editor's
// size from the start.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "DummyJackServer.h"
#include "TestSupport.h"
#include "XTestHost.h"
#include "platform/x11/DialogFont.h"
#include "platform/x11/Gdi.h"

extern char** environ;

namespace {

using namespace editortest;

// The size of the top-level window called `name`, once one is mapped.
bool findTopLevel(Display* display, const char* name, int& width, int& height) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return false;
  bool found = false;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* title = nullptr;
    XWindowAttributes attributes{};
    if (XFetchName(display, children[i], &title) && title != nullptr && std::string(title) == name &&
        XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable) {
      width = attributes.width;
      height = attributes.height;
      found = true;
    }
    if (title != nullptr) XFree(title);
  }
  if (children != nullptr) XFree(children);
  return found;
}

TEST(QuillmereHostToolTest, PlaysAFileThroughThePluginWithItsEditorOpen) {
  std::string reason;
  if (!XServer::ensureRunning(reason)) GTEST_SKIP() << "no X server: " << reason;
  const testsupport::ScratchFolder scratch;
  const std::string& folder = scratch.path();
  testsupport::DummyJackServer jack(folder, 44100);
  ASSERT_TRUE(jack.waitUntilReady()) << readFile(folder + "/jackd.log");
  ASSERT_EQ(setenv("JACK_DEFAULT_SERVER", jack.name.c_str(), 1), 0);
  writeImpulseWav(folder + "/in.wav", 44100, 10, 0.5);
  std::vector<std::string> words{QUILLMERE_HOST_TOOL, "--plugin", QUILLMERE_CPU_PLUGIN,      "--seconds",
                                 "1.5",               "--output", folder + "/out.wav", folder + "/in.wav"};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  pid_t child = 0;
  ASSERT_EQ(posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ), 0);
  // While it plays, its window is there: the plug-in's name, and the editor's
  // size as first seen (it is made at the size the editor reports before
  // it opens, not resized after).
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  int width = 0, height = 0, status = 0;
  bool seen = false;
  while (waitpid(child, &status, WNOHANG) == 0) {
    if (!seen) seen = findTopLevel(display, "Quillmere", width, height);
    usleep(10000);
  }
  XCloseDisplay(display);
  EXPECT_TRUE(seen);
  const qmui::BaseUnits units = qmui::dialogBaseUnits();
  EXPECT_EQ(width, qmui::MulDiv(558, units.width, 4));
  EXPECT_EQ(height, qmui::MulDiv(334, units.height, 8));
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string output = readFile(folder + "/out.wav");
  ASSERT_GT(output.size(), 44u);
  EXPECT_EQ(output.compare(0, 4, "RIFF"), 0);
  EXPECT_GT(output.size(), 44100u * 2 * 4 * 3 / 2) << "a second and a half of stereo float audio";
}

}  // namespace
