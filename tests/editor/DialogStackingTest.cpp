// The layer's modal boxes under a real window manager (Debian's openbox in
// Xvfb): they are modal dialogs of the host's window, offer no minimise or
// maximise, and a click on the host, whose UI thread waits inside the box,
// leaves the box above it instead of hiding it. The own chooser's path field
// takes a typed path and completes one with Tab.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>

#include "DesktopProbe.h"
#include "EditorWindowFixture.h"
#include "WindowManagerFixture.h"
#include "platform/x11/CFileDialog.h"
#include "platform/x11/ProcessLauncher.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

extern char** environ;

namespace {

using namespace editortest;

bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// What a probe saw of a box while it was up.
struct BoxSeen {
  Window box = 0;
  Window transientFor = 0;
  std::vector<std::string> types, states, actions;
  std::vector<unsigned long> motifHints;  // flags, functions, decorations, input mode, status
};

// Bits of the Motif window-manager hints.
constexpr unsigned long kMotifAll = 1ul << 0;
constexpr unsigned long kMotifMinimize = 1ul << 3, kMotifMaximize = 1ul << 4;
constexpr unsigned long kMotifDecorMinimize = 1ul << 5, kMotifDecorMaximize = 1ul << 6;

DesktopProbe::Step recordBox(BoxSeen& seen) {
  return [&seen](DesktopProbe& probe) {
    seen.box = probe.box();
    seen.transientFor = probe.windowProperty(probe.box(), "WM_TRANSIENT_FOR");
    seen.types = probe.atomList(probe.box(), "_NET_WM_WINDOW_TYPE");
    seen.states = probe.atomList(probe.box(), "_NET_WM_STATE");
    seen.actions = probe.atomList(probe.box(), "_NET_WM_ALLOWED_ACTIONS");
    seen.motifHints = probe.cardinals(probe.box(), "_MOTIF_WM_HINTS");
    return true;
  };
}

void expectModalDialogOf(const BoxSeen& seen, Window owner) {
  ASSERT_NE(seen.box, 0u);
  EXPECT_EQ(seen.transientFor, owner);
  EXPECT_TRUE(contains(seen.types, "_NET_WM_WINDOW_TYPE_DIALOG"));
  EXPECT_TRUE(contains(seen.states, "_NET_WM_STATE_MODAL"));
  // Asked of the window manager: move and close, and of the title bar's
  // buttons neither minimise nor maximise.
  ASSERT_EQ(seen.motifHints.size(), 5u);
  EXPECT_EQ(seen.motifHints[1] & (kMotifMinimize | kMotifMaximize | kMotifAll), 0u);
  EXPECT_EQ(seen.motifHints[2] & (kMotifDecorMinimize | kMotifDecorMaximize | kMotifAll), 0u);
  // The window manager's own view of what the user may do with it (openbox
  // keeps minimising in its window menu for every client, modal or not).
  ASSERT_FALSE(seen.actions.empty());
  EXPECT_TRUE(contains(seen.actions, "_NET_WM_ACTION_CLOSE"));
  EXPECT_FALSE(contains(seen.actions, "_NET_WM_ACTION_RESIZE"));
  EXPECT_FALSE(contains(seen.actions, "_NET_WM_ACTION_MAXIMIZE_HORZ")) << ::testing::PrintToString(seen.actions);
  EXPECT_FALSE(contains(seen.actions, "_NET_WM_ACTION_MAXIMIZE_VERT"));
}

// The stacking cases, named after their file.
class DialogStackingWindowManager : public WindowManagerTest {};

TEST_F(DialogStackingWindowManager, MessageBoxStaysAboveTheHostAfterAClickOnTheHost) {
  openedManagedDialog();
  int cornerX = 0, cornerY = 0;
  hostCorner(cornerX, cornerY);
  qmui::setMessageBoxRecorder(nullptr);
  BoxSeen seen;
  std::vector<Window> stackingAfterClick;
  DesktopProbe probe({waitForClient("Quillmere"), waitForWindowManager(), recordBox(seen),
                      [&](DesktopProbe& user) {
                        return user.runXdotool({"mousemove", "--sync", std::to_string(cornerX), std::to_string(cornerY),
                                                "click", "1"});
                      },
                      waitForWindowManager(),
                      [&](DesktopProbe& user) {
                        stackingAfterClick = user.stacking();
                        return true;
                      },
                      closeTheBox()});
  EXPECT_EQ(AfxMessageBox("The host waits in here", MB_ICONEXCLAMATION), IDOK);
  ASSERT_TRUE(probe.finished()) << "the probe timed out at " << probe.timedOutAt();
  expectModalDialogOf(seen, host->window());
  const auto boxAt = std::find(stackingAfterClick.begin(), stackingAfterClick.end(), seen.box);
  const auto hostAt = std::find(stackingAfterClick.begin(), stackingAfterClick.end(), host->window());
  ASSERT_NE(boxAt, stackingAfterClick.end());
  ASSERT_NE(hostAt, stackingAfterClick.end());
  EXPECT_GT(boxAt - hostAt, 0) << "the click on the host sent the box behind it";
}

TEST_F(DialogStackingWindowManager, OwnFileChooserIsAModalDialogOfTheHost) {
  openedManagedDialog();
  const std::string tools = folder + "/tools";
  ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
  ASSERT_EQ(symlink(qmui::findOnPath("xdotool").c_str(), (tools + "/xdotool").c_str()), 0);
  ScopedEnvironment onlyXdotool("PATH", tools.c_str());
  BoxSeen seen;
  DesktopProbe probe({waitForClient("Open"), waitForWindowManager(), recordBox(seen), closeTheBox()});
  CFileDialog dialog(TRUE, "wav", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "Wave Files (*.wav)|*.wav||");
  EXPECT_EQ(dialog.DoModal(), IDCANCEL);
  ASSERT_TRUE(probe.finished()) << "the probe timed out at " << probe.timedOutAt();
  expectModalDialogOf(seen, host->window());
}

// The chooser as a desktop without zenity or kdialog gets it, the editor open.
class DialogStackingOwnChooser : public DialogStackingWindowManager {
 protected:
  void SetUp() override {
    DialogStackingWindowManager::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    openedManagedDialog();
    const std::string tools = folder + "/tools";
    ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
    ASSERT_EQ(symlink(qmui::findOnPath("xdotool").c_str(), (tools + "/xdotool").c_str()), 0);
    onlyXdotool = std::make_unique<ScopedEnvironment>("PATH", tools.c_str());
    ASSERT_EQ(mkdir((folder + "/irs").c_str(), 0755), 0);
    writeImpulseWav(folder + "/irs/cathedral.wav", 100, 0, 0.5);
  }
  void TearDown() override {
    onlyXdotool.reset();
    DialogStackingWindowManager::TearDown();
  }
  // Runs the chooser while the user gives it these xdotool commands in turn
  // (xdotool's "type" takes the rest of its line) once it has the keyboard;
  // the chosen path, empty when cancelled.
  std::string chooseTyping(const std::vector<std::vector<std::string>>& commands) {
    std::vector<DesktopProbe::Step> steps{waitForClient("Open"), waitForWindowManager(), waitForKeyboardFocus()};
    for (const auto& command : commands) steps.push_back(typeAsTheUser(command));
    steps.push_back(waitUntilClosed());
    DesktopProbe probe(steps);
    CFileDialog dialog(TRUE, "wav", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "Wave Files (*.wav)|*.wav||");
    const int answer = dialog.DoModal();
    // The chooser ends on the last key, before the probe sees xdotool end.
    EXPECT_EQ(probe.timedOutAt(), "");
    return answer == IDOK ? dialog.GetPathName().str() : std::string();
  }
  std::unique_ptr<ScopedEnvironment> onlyXdotool;
};

TEST_F(DialogStackingOwnChooser, PathFieldLoadsATypedPath) {
  // Ctrl+U empties the field, which starts out with the folder shown.
  EXPECT_EQ(chooseTyping({{"key", "ctrl+u"}, {"type", folder + "/irs/cathedral.wav"}, {"key", "Return"}}),
            folder + "/irs/cathedral.wav");
}

TEST_F(DialogStackingOwnChooser, TabCompletesThePathField) {
  EXPECT_EQ(chooseTyping({{"key", "ctrl+u"}, {"type", folder + "/ir"}, {"key", "Tab"}, {"type", "cat"}, {"key", "Tab"},
                          {"key", "Return"}}),
            folder + "/irs/cathedral.wav");
}

TEST_F(DialogStackingOwnChooser, NextChooserOpensInTheFolderUsedLast) {
  ASSERT_EQ(chooseTyping({{"key", "ctrl+u"}, {"type", folder + "/irs/cathedral.wav"}, {"key", "Return"}}),
            folder + "/irs/cathedral.wav");
  // The field starts with the remembered folder; the name completes it.
  EXPECT_EQ(chooseTyping({{"type", "cathedral.wav"}, {"key", "Return"}}), folder + "/irs/cathedral.wav");
}

}  // namespace
