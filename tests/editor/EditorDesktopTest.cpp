// The editor's roads to the desktop under Xvfb: the file chooser (a stand-in
// zenity, and the layer's own chooser), the link opener, the donation page,
// the modal message box and the case without a usable device.
#include <gtest/gtest.h>

#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "EditorWindowFixture.h"
#include "HostGpuControl.h"
#include "editor/EditorSettings.h"
#include "platform/x11/CFileDialog.h"
#include "platform/x11/ProcessLauncher.h"
#include "plugin/NoDeviceMessage.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

namespace {

using namespace editortest;

using EditorDesktop = EditorWindowTest;

TEST_F(EditorDesktop, ChosenFileIsLoadedAndHeard) {
  const std::string wav = folder + "/room.wav";
  writeImpulseWav(wav, 2000, 100, 1.0);
  writeScript(folder + "/zenity", "echo '" + wav + "'\n");
  CDlg_Editor& dialog = openedDialog();
  // The test ticks the usage timer itself: a tick of its own could come
  // between the load and the check.
  dialog.KillTimer(CDlg_Editor::kGpuUsageTimer);
  dialog.SendMessage(WM_TIMER, CDlg_Editor::kGpuUsageTimer);
  ASSERT_EQ(dialog.gpuUsageText().str(), "0%");
  click(*dialog.GetDlgItem(1008));
  EXPECT_TRUE(shown.empty()) << shown.front();
  EXPECT_EQ(host->effect().getImpulseResponsePath(), wav);
  EXPECT_EQ(dialog.impulseResponseText().str(), wav);
  EXPECT_EQ(dialog.GetDlgItem(1007)->GetWindowText().str(), wav);
  EXPECT_EQ(dialog.gpuUsageText().str(), "-");  // the new engine has no figure yet
  EXPECT_NE(dialog.gpuRamText().str(), "0.0MB - 0%");  // the engine holds device memory now

  const std::vector<float> output = renderImpulse(8192 + 1024);
  EXPECT_NEAR(output[8192], 1.0f, 1e-3f);        // the dry impulse after the latency
  EXPECT_NEAR(output[8192 + 100], 0.1f, 1e-3f);  // the impulse response, wet gain 0.1
  EXPECT_NEAR(output[8192 + 50], 0.0f, 1e-3f);
}


TEST_F(EditorDesktop, UnloadableFileShowsTheFailureAndChangesNothing) {
  writeFile(folder + "/broken.wav", "not a wave file");
  writeScript(folder + "/zenity", "echo '" + folder + "/broken.wav'\n");
  CDlg_Editor& dialog = openedDialog();
  click(*dialog.GetDlgItem(1008));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Could not load the impulse response broken.wav:\nunknown file format");
  EXPECT_EQ(dialog.impulseResponseText().str(), "");
  EXPECT_EQ(dialog.responseStateText().str(), "Load failed: broken.wav: unknown file format");
  EXPECT_EQ(dialog.responseDetailsText().str(), "");
}



// A chosen name longer than the settings record holds is refused with the
// failure message, even when its first 1023 bytes name another good file
// (cut, that file would load and be saved with the project).
TEST_F(EditorDesktop, PathLongerThanTheRecordShowsTheFailure) {
  std::string deep = folder;
  while (deep.size() < 1023 - 20) {
    deep += "/" + std::string(std::min<std::size_t>(200, 1023 - 20 - deep.size() - 1), 'd');
    ASSERT_EQ(::mkdir(deep.c_str(), 0700), 0);
  }
  const std::string cut = deep + "/" + std::string(1023 - deep.size() - 1, 'r');
  ASSERT_EQ(cut.size(), 1023u);
  writeImpulseWav(cut, 2000, 100, 1.0);
  writeImpulseWav(cut + "x", 2000, 200, 1.0);
  writeScript(folder + "/zenity", "echo '" + cut + "x'\n");
  CDlg_Editor& dialog = openedDialog();
  click(*dialog.GetDlgItem(1008));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Could not load the impulse response " + cut.substr(cut.rfind('/') + 1) +
                          "x:\nits path is longer than 1023 bytes");
  EXPECT_EQ(host->effect().getImpulseResponsePath(), "");
  EXPECT_EQ(dialog.impulseResponseText().str(), "");
}

TEST_F(EditorDesktop, LinkHoverTooltipAndClickWithARecordingOpener) {
  writeScript(folder + "/xdg-open", "printf '%s\\n' \"$@\" >> '" + folder + "/opened'\n");
  CDlg_Editor& dialog = openedDialog();
  CHyperLink& link = dialog.mailLink();
  EXPECT_EQ(link.currentTextColor(), RGB(0, 0, 238));
  int x = 0, y = 0;
  host->centreOf(link, x, y);
  ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(x - 1), std::to_string(y), "mousemove",
                             std::to_string(x), std::to_string(y)}));
  EXPECT_TRUE(link.isHovering());
  EXPECT_TRUE(link.isUnderlined());
  EXPECT_EQ(link.currentTextColor(), RGB(255, 0, 0));
  ASSERT_TRUE(host->idleUntil([&] { return link.toolTip().isShowing(); }));
  EXPECT_EQ(link.toolTip().GetWindowText().str(), std::string("mailto:") + supportMailAddress);

  ASSERT_TRUE(host->xdotool({"click", "1"}));
  EXPECT_EQ(readFile(folder + "/opened"), std::string("mailto:") + supportMailAddress + "\n");
  EXPECT_TRUE(link.isOpened());
  EXPECT_TRUE(shown.empty());
  ASSERT_TRUE(host->xdotool({"mousemove", "--sync", "5", "5"}));
  EXPECT_TRUE(host->idleUntil([&] { return !link.isHovering(); }));
  EXPECT_FALSE(link.isUnderlined());
  EXPECT_EQ(link.currentTextColor(), RGB(85, 26, 139));
  EXPECT_FALSE(link.toolTip().isShowing());
}


// sox writes the three-channel file a user may pick by mistake.
TEST_F(EditorDesktop, RefusedFileIsNamedWithItsReason) {
  const std::string wav = folder + "/surround.wav";
  const std::string command = "sox -D -n -r 48000 -c 3 -b 16 '" + wav + "' synth 0.01 sine 440";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  writeScript(folder + "/zenity", "echo '" + wav + "'\n");
  CDlg_Editor& dialog = openedDialog();
  click(*dialog.GetDlgItem(1008));
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Could not load the impulse response surround.wav:\n3 channels");
  EXPECT_EQ(host->effect().getLastLoadReason(), "3 channels");
}

TEST_F(EditorDesktop, FailingOpenerShowsTheMappedError) {
  writeScript(folder + "/xdg-open", "exit 3\n");
  writeScript(folder + "/xdg-mime", "exit 1\n");  // and no fallback handler
  CDlg_Editor& dialog = openedDialog();
  click(dialog.homeLink());
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], "Unable to open hyperlink:\n\nThere is no application associated\nwith the given filename extension.");
  EXPECT_FALSE(dialog.homeLink().isOpened());
}


TEST_F(EditorDesktop, DonateOpensTheDonationPage) {
  writeScript(folder + "/xdg-open", "printf '%s\\n' \"$@\" >> '" + folder + "/opened'\n");
  CDlg_Editor& dialog = openedDialog();
  click(*dialog.GetDlgItem(1017));
  EXPECT_EQ(readFile(folder + "/opened"), std::string(donationPageUrl) + "\n");
}


TEST_F(EditorDesktop, OwnChooserServesWhenTheDesktopHasNone) {
  // PATH holds only xdotool, so neither zenity nor kdialog is found.
  const std::string tools = folder + "/tools";
  ASSERT_EQ(mkdir(tools.c_str(), 0755), 0);
  ASSERT_EQ(symlink(qmui::findOnPath("xdotool").c_str(), (tools + "/xdotool").c_str()), 0);
  writeImpulseWav(folder + "/room.wav", 100, 0, 0.5);
  char previous[4096];
  ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
  ASSERT_EQ(chdir(folder.c_str()), 0);
  ScopedEnvironment onlyXdotool("PATH", tools.c_str());
  // The list starts on "../", then "tools/", then the file.
  ModalUser user({"mousemove", "300", "300", "key", "Down", "key", "Down", "key", "Return"}, "Open");
  CFileDialog dialog(TRUE, "wav", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST, "Wave Files (*.wav)|*.wav||");
  const int answer = dialog.DoModal();
  EXPECT_TRUE(user.finished());
  EXPECT_EQ(chdir(previous), 0);
  ASSERT_EQ(answer, IDOK);
  EXPECT_EQ(dialog.GetPathName().str(), folder + "/room.wav");
}


TEST_F(EditorDesktop, ModalBoxKeepsTheEditorTickingAndClosesOnReturn) {
  CDlg_Editor& dialog = openedDialog();
  qmui::setMessageBoxRecorder(nullptr);
  dialog.RefreshFromEffect();
  ASSERT_EQ(dialog.gpuUsageText().str(), "-");
  // Return on the box (centred on the screen) once the editor's timer ticked
  // while the box runs its own loop.
  ModalUser user({"mousemove", "512", "384", "key", "Return"}, "Quillmere",
                 [&] { return dialog.gpuUsageText().str() == "0%"; });
  EXPECT_EQ(AfxMessageBox("Press Return", MB_ICONEXCLAMATION), IDOK);
  EXPECT_TRUE(user.finished());
  EXPECT_TRUE(user.wasReady()) << "the box never took the focus, or the editor's timer did not run during it";
}


TEST_F(EditorDesktop, WithoutAUsableDeviceTheEditorSaysSoAndOpensNoChooser) {
  host.reset();
  hostgpu::setDevices({hostgpu::emulationDeviceProperties()});
  writeScript(folder + "/zenity", "touch '" + folder + "/asked'\n");
  host = std::make_unique<EditorHost>();
  ASSERT_TRUE(host->connected());
  ASSERT_EQ(shown.size(), 1u);  // the constructor told the user once
  EXPECT_EQ(shown[0], noDeviceMessage);
  CDlg_Editor& dialog = openedDialog();
  CString item;
  ASSERT_EQ(dialog.deviceList().GetCount(), 1);
  dialog.deviceList().GetLBText(0, item);
  EXPECT_EQ(item.str(), "<no CUDA device available>");
  EXPECT_EQ(dialog.gpuRamText().str(), "0.0MB - n/a");
  click(*dialog.GetDlgItem(1008));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1], noDeviceMessage);
  EXPECT_NE(access((folder + "/asked").c_str(), F_OK), 0);
  host.reset();
  hostgpu::reset();
}


}  // namespace
