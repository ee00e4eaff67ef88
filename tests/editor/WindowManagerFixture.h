// The fixture of the tests that need a real window manager: Debian's openbox
// started once per test program on the test's Xvfb (with its packaged
// configuration), and the steps a DesktopProbe takes as the user of a box.
//
// Thread contract: the test's thread only.
#pragma once

// gtest before Xlib: Xlib's macros (None, Bool) break gtest's names.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "DesktopProbe.h"
#include "EditorWindowFixture.h"

namespace editortest {

// Starts openbox on the test's server once per process; false with the
// reason when it cannot run.
bool ensureWindowManager(const std::string& configHome, std::string& reason);

DesktopProbe::Step waitForClient(const std::string& name);
DesktopProbe::Step waitForWindowManager();
DesktopProbe::Step waitForKeyboardFocus();
DesktopProbe::Step typeAsTheUser(std::vector<std::string> keys);
// Waits until the box went away; at the deadline the probe closes it.
DesktopProbe::Step waitUntilClosed();
DesktopProbe::Step closeTheBox();

class WindowManagerTest : public EditorWindowTest {
 protected:
  void SetUp() override {
    EditorWindowTest::SetUp();
    if (IsSkipped()) return;
    std::string reason;
    if (!ensureWindowManager(configHome.path(), reason)) GTEST_SKIP() << "no window manager: " << reason;
    inspector = XOpenDisplay(nullptr);
    ASSERT_NE(inspector, nullptr);
  }
  void TearDown() override {
    if (inspector != nullptr) XCloseDisplay(inspector);
    EditorWindowTest::TearDown();
  }
  // Opens the editor and waits until the window manager manages the host.
  CDlg_Editor& openedManagedDialog() {
    CDlg_Editor& dialog = openedDialog();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (managedTopLevel(inspector, host->window()) != host->window() && std::chrono::steady_clock::now() < deadline)
      host->idleFor(20);
    EXPECT_EQ(managedTopLevel(inspector, host->window()), host->window());
    return dialog;
  }
  // A point of the host window's top left corner, in root coordinates.
  void hostCorner(int& x, int& y) {
    Window child = 0;
    XTranslateCoordinates(inspector, host->window(), DefaultRootWindow(inspector), 5, 5, &x, &y, &child);
  }

  static testsupport::ScratchFolder configHome;
  Display* inspector = nullptr;
};

}  // namespace editortest
