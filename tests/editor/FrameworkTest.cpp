// The window layer's parts that work without a display: posted messages
// across threads, the file chooser through a stand-in zenity, the message
// box's fallback and recorder, and an editor that cannot open.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "editor/VSTEditor.h"
#include "platform/x11/CFileDialog.h"
#include "platform/x11/DialogFont.h"
#include "platform/x11/DialogTemplate.h"
#include "platform/x11/Gdi.h"
#include "platform/x11/FileChooserWindow.h"
#include "platform/x11/MessageBox.h"
#include "platform/x11/PostedMessages.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

namespace {

using namespace editortest;

TEST(FrameworkPostedMessages, ArriveInOrderAndOnlyWhileTheHandleLives) {
  const HWND window = qmui::allocateWindowHandle();
  ASSERT_NE(window, kNoWindow);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(PostMessage(window, WM_USER + 1, i, i * 10));
  qmui::PostedMessage message;
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(qmui::takePostedMessage(window, message));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(i));
    EXPECT_EQ(message.lParam, i * 10);
  }
  EXPECT_FALSE(qmui::takePostedMessage(window, message));
  EXPECT_TRUE(PostMessage(window, WM_USER + 1, 9, 9));
  qmui::releaseWindowHandle(window);
  EXPECT_FALSE(PostMessage(window, WM_USER + 1, 0, 0));
  // A later window never sees what was posted to the old handle.
  const HWND next = qmui::allocateWindowHandle();
  EXPECT_NE(next, window);
  EXPECT_FALSE(qmui::takePostedMessage(next, message));
  qmui::releaseWindowHandle(next);
}

TEST(FrameworkPostedMessages, FullQueueDropsInsteadOfBlocking) {
  const HWND window = qmui::allocateWindowHandle();
  unsigned accepted = 0;
  for (unsigned i = 0; i < qmui::kPostedQueueCapacity + 10; ++i) accepted += PostMessage(window, WM_USER, i, 0);
  EXPECT_EQ(accepted, qmui::kPostedQueueCapacity);
  qmui::releaseWindowHandle(window);
}

TEST(FrameworkPostedMessages, PostsRacingWithCloseAndReopenAreHarmless) {
  // Producers post to whatever handle is current while the owner closes and
  // reopens; every message taken must belong to the handle it was taken from.
  std::atomic<HWND> current{qmui::allocateWindowHandle()};
  std::atomic<bool> stop{false};
  std::vector<std::thread> producers;
  for (int p = 0; p < 3; ++p) {
    producers.emplace_back([&] {
      while (!stop.load()) {
        const HWND window = current.load();
        PostMessage(window, WM_USER, static_cast<WPARAM>(window), 0);
      }
    });
  }
  qmui::PostedMessage message;
  for (int round = 0; round < 300; ++round) {
    const HWND window = current.load();
    for (int i = 0; i < 50; ++i) {
      if (qmui::takePostedMessage(window, message)) {
        ASSERT_EQ(message.wParam, static_cast<WPARAM>(window));
      }
    }
    current.store(kNoWindow);
    qmui::releaseWindowHandle(window);
    current.store(qmui::allocateWindowHandle());
  }
  stop.store(true);
  for (auto& producer : producers) producer.join();
  qmui::releaseWindowHandle(current.load());
}

class FrameworkFakeZenity : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = scratch.path();
    path = std::make_unique<ScopedEnvironment>("PATH", pathWithFirst(folder).c_str());
    qmui::setMessageBoxRecorder([this](const std::string& text, unsigned) { shown.push_back(text); });
  }
  void TearDown() override {
    qmui::setMessageBoxRecorder(nullptr);
    path.reset();
  }
  void fakeZenity(const std::string& answer, int status) {
    writeScript(folder + "/zenity", "printf '%s\\n' \"$@\" > '" + folder + "/arguments'\nprintf '%s\\n' '" + answer +
                                        "'\nexit " + std::to_string(status) + "\n");
  }
  int choose() {
    CFileDialog dialog(TRUE, "wav", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "Wave Files (*.wav)|*.wav||");
    const int answer = dialog.DoModal();
    chosen = dialog.GetPathName().str();
    return answer;
  }
  testsupport::ScratchFolder scratch;
  std::string folder, chosen;
  std::vector<std::string> shown;
  std::unique_ptr<ScopedEnvironment> path;
};

TEST_F(FrameworkFakeZenity, ChosenExistingFileIsTakenWithTheWaveFilterOffered) {
  writeFile(folder + "/room.wav", "RIFF");
  fakeZenity(folder + "/room.wav", 0);
  ASSERT_EQ(choose(), IDOK);
  EXPECT_EQ(chosen, folder + "/room.wav");
  EXPECT_NE(readFile(folder + "/arguments").find("--file-filter=Wave Files (*.wav) | *.wav\n"), std::string::npos);
  EXPECT_TRUE(shown.empty());
}

TEST_F(FrameworkFakeZenity, DefaultExtensionCompletesANameWithoutOne) {
  writeFile(folder + "/hall.wav", "RIFF");
  fakeZenity(folder + "/hall", 0);
  ASSERT_EQ(choose(), IDOK);
  EXPECT_EQ(chosen, folder + "/hall.wav");
}

TEST_F(FrameworkFakeZenity, CancelAndMissingFilesAnswerCancel) {
  fakeZenity("", 1);
  EXPECT_EQ(choose(), IDCANCEL);
  EXPECT_TRUE(shown.empty());
  fakeZenity(folder + "/missing.wav", 0);
  EXPECT_EQ(choose(), IDCANCEL);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_NE(shown[0].find("File not found."), std::string::npos);
}

TEST_F(FrameworkFakeZenity, KdialogServesWhenZenityIsMissing) {
  // PATH holds only the stand-in kdialog (its script needs shell builtins only).
  ScopedEnvironment onlyKdialog("PATH", folder.c_str());
  writeFile(folder + "/room.wav", "RIFF");
  writeScript(folder + "/kdialog", "printf '%s\\n' \"$@\" > '" + folder + "/arguments'\necho '" + folder +
                                       "/room.wav'\n");
  ASSERT_EQ(choose(), IDOK);
  EXPECT_EQ(chosen, folder + "/room.wav");
  const std::string arguments = readFile(folder + "/arguments");
  EXPECT_NE(arguments.find("--getopenfilename\n"), std::string::npos);
  EXPECT_NE(arguments.find("*.wav|Wave Files (*.wav)\n"), std::string::npos) << arguments;
}

TEST(FrameworkOwnChooser, ListsParentFoldersThenMatchingFilesSorted) {
  const testsupport::ScratchFolder scratch;
  const std::string& folder = scratch.path();
  writeFile(folder + "/b.wav", "");
  writeFile(folder + "/A.WAV", "");
  writeFile(folder + "/notes.txt", "");
  writeFile(folder + "/.hidden.wav", "");
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
  EXPECT_EQ(qmui::listFolder(folder, {"*.wav"}), (std::vector<std::string>{"../", "sub/", "A.WAV", "b.wav"}));
  EXPECT_EQ(qmui::listFolder("/", {"*.wav"}).front().back(), '/');  // no "../" at the root
  EXPECT_NE(qmui::listFolder("/", {"*.wav"}).front(), "../");
}

TEST(FrameworkMessageBox, WithoutDisplayTheTextGoesToStandardError) {
  ScopedEnvironment noDisplay("DISPLAY", nullptr);
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(AfxMessageBox("No device here.\nSecond line.", MB_ICONEXCLAMATION), IDOK);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "No device here.\nSecond line.\n");
}

TEST(FrameworkMessageBox, RecorderSeesTextAndTypeAndNothingIsShown) {
  std::vector<std::pair<std::string, unsigned>> recorded;
  qmui::setMessageBoxRecorder([&](const std::string& text, unsigned type) { recorded.emplace_back(text, type); });
  EXPECT_EQ(AfxMessageBox("hello", MB_ICONEXCLAMATION), IDOK);
  qmui::setMessageBoxRecorder(nullptr);
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(recorded[0].first, "hello");
  EXPECT_EQ(recorded[0].second, MB_ICONEXCLAMATION);
}

TEST(FrameworkEditorWithoutDisplay, BridgesMadeOnSeveralThreadsAtOnceShareTheTemplate) {
  // Hosts may construct several effects at once; each registers template 101.
  std::vector<std::thread> makers;
  for (int i = 0; i < 4; ++i)
    makers.emplace_back([] {
      for (int round = 0; round < 50; ++round) VSTEditor bridge(nullptr);
    });
  for (auto& maker : makers) maker.join();
  EXPECT_NE(qmui::findDialogTemplate(101), nullptr);
}

TEST(FrameworkEditorWithoutDisplay, OpenFailsAndTheEditorStaysClosed) {
  ScopedEnvironment noDisplay("DISPLAY", nullptr);
  VSTEditor bridge(nullptr);
  ERect* rect = nullptr;
  EXPECT_FALSE(bridge.open(reinterpret_cast<void*>(0x400001)));
  EXPECT_FALSE(bridge.isOpen());
  // The size a host gives its window needs no display: the template's.
  ASSERT_TRUE(bridge.getRect(&rect));
  const qmui::BaseUnits units = qmui::dialogBaseUnits();
  EXPECT_EQ(rect->right - rect->left, qmui::MulDiv(558, units.width, 4));
  EXPECT_EQ(rect->bottom - rect->top, qmui::MulDiv(334, units.height, 8));
  bridge.postParameterValue(1, 0.25f);  // nothing open: nothing happens
  bridge.refreshDialog();
  bridge.idle();
}

}  // namespace
