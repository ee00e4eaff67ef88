// The editor in a real X server (Xvfb): opened inside the test host's window
// through effEditOpen and driven through effEditIdle, with xdotool as the
// user: size and state, sliders by mouse and keyboard, host automation, the
// device list, restores, and the editor's life beside the audio thread.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "EditorWindowFixture.h"
#include "TestSupport.h"
#include "XTestHost.h"
#include "editor/CDlg_Editor.h"
#include "editor/EditorLogic.h"
#include "editor/EditorSettings.h"
#include "editor/VSTEditor.h"
#include "gpu/Device.h"
#include "platform/x11/DialogFont.h"
#include "platform/x11/MessageBox.h"
#include "plugin/MyVSTAudioEffect.h"

// Dialog code in the Win32 vocabulary under its plain names.
using namespace qmui;

extern char** environ;

namespace {

using namespace editortest;

// Two host devices whose names sort the other way round than their indexes.
// The CPU runtime reads its device table once per process, at first use,
// so the table is set before main runs (a value given from outside wins).
constexpr const char* kTwoDevices = "devices=2;0.name=Zeta GPU;1.name=Alpha GPU";
const bool kTwoDevicesSet = setenv("QUILLMERE_HOST_GPU", kTwoDevices, 0) == 0;

TEST_F(EditorWindowTest, OpensInsideTheHostWindowAtTheTemplateSizeWithTheEffectsState) {
  ERect* rect = nullptr;
  // Hosts ask before opening and size their window from the answer.
  ASSERT_EQ(host->dispatch(effEditGetRect, 0, 0, &rect), 1);
  const qmui::BaseUnits units = qmui::dialogBaseUnits();
  EXPECT_EQ(rect->right - rect->left, MulDiv(558, units.width, 4));
  EXPECT_EQ(rect->bottom - rect->top, MulDiv(334, units.height, 8));
  const auto opening = std::chrono::steady_clock::now();
  CDlg_Editor& dialog = openedDialog();
  const std::string usageAtOpen = dialog.gpuUsageText().str();
  const bool beforeFirstTick = std::chrono::steady_clock::now() - opening <
                               std::chrono::milliseconds(CDlg_Editor::kGpuUsagePeriodMilliseconds);
  ASSERT_EQ(host->dispatch(effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->right - rect->left, MulDiv(558, units.width, 4));
  EXPECT_EQ(rect->bottom - rect->top, MulDiv(334, units.height, 8));
  EXPECT_EQ(host->hostWindowChildren(), 1);
  CRect bounds;
  dialog.GetWindowRect(&bounds);
  int hostX = 0, hostY = 0;
  Window child = 0;
  Display* display = XOpenDisplay(nullptr);
  XTranslateCoordinates(display, host->window(), DefaultRootWindow(display), 0, 0, &hostX, &hostY, &child);
  XCloseDisplay(display);
  EXPECT_EQ(bounds.left, hostX);
  EXPECT_EQ(bounds.top, hostY);

  EXPECT_EQ(dialog.slider(0).GetPos(), 10000);
  EXPECT_EQ(dialog.slider(1).GetPos(), 10000);
  EXPECT_EQ(dialog.slider(2).GetPos(), 0);
  EXPECT_EQ(dialog.slider(3).GetPos(), 0);
  EXPECT_EQ(dialog.impulseResponseText().str(), "");
  // Only a reading taken within the first period shows what opening left.
  if (beforeFirstTick) {
    EXPECT_EQ(usageAtOpen, "-");
  }
  EXPECT_EQ(dialog.gpuRamText().str(), "0.0MB - 0%");
  EXPECT_EQ(dialog.GetDlgItem(1013)->GetWindowText().str(), "0.29");
  EXPECT_EQ(dialog.mailLink().GetTarget().str(), std::string("mailto:") + supportMailAddress);
  EXPECT_TRUE(host->idleUntil([&] { return dialog.gpuUsageText().str() == "0%"; }));  // the one-second timer
}

TEST_F(EditorWindowTest, DraggingSlidersAutomatesTheHost) {
  CDlg_Editor& dialog = openedDialog();
  drag(dialog.slider(1), 2500);
  auto events = host->automation();
  ASSERT_FALSE(events.empty());
  for (const Automation& event : events) EXPECT_EQ(event.index, 1);
  // The slider shows the echo of the last value it reported (which may sit
  // one step below where the pointer left it).
  EXPECT_NEAR(dialog.slider(1).GetPos(), 2500, 100);
  EXPECT_EQ(dialog.slider(1).GetPos(), editor::sliderPositionFromValue(events.back().value, false));
  EXPECT_FLOAT_EQ(host->effect().getParameter(1), events.back().value);

  host->clearAutomation();
  drag(dialog.slider(2), 2500);  // "In" is vertical: its value is inverted
  events = host->automation();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().index, 2);
  EXPECT_NEAR(events.back().value, 0.75f, 0.02f);
  EXPECT_EQ(dialog.slider(2).GetPos(), editor::sliderPositionFromValue(events.back().value, true));
}

TEST_F(EditorWindowTest, KeyboardMovesAFocusedSlider) {
  CDlg_Editor& dialog = openedDialog();
  int x = 0, y = 0;
  host->screenPoint(dialog.slider(0), dialog.slider(0).thumbCentre(10000), 8, x, y);
  ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}));
  host->clearAutomation();
  // A press moves by a visible step towards "less" and reports it; the echo
  // of that value (times 10000, truncated) may put the thumb a position
  // lower, and the release reports the thumb where it is. Press and release
  // go one at a time: in one run of xdotool, whether the echo or the release
  // came first would be up to the machine's load.
  ASSERT_TRUE(host->xdotool({"keydown", "Left"}));
  auto events = host->automation();
  ASSERT_FALSE(events.empty());
  EXPECT_FLOAT_EQ(events.back().value, 0.99f);  // one line step: 1 % of the range
  const int echoed = editor::sliderPositionFromValue(0.99f, false);
  EXPECT_EQ(dialog.slider(0).GetPos(), echoed);
  EXPECT_EQ(dialog.readoutText(0).str(), "Dry -0.1 dB");
  ASSERT_TRUE(host->xdotool({"keyup", "Left"}));
  EXPECT_FLOAT_EQ(host->automation().back().value, editor::valueFromSliderPosition(echoed, false));
  // Page Down is a tenth of the range less, Page Up as much more; each
  // report's echo may take the thumb one more position lower.
  ASSERT_TRUE(host->xdotool({"keydown", "Page_Down", "keyup", "Page_Down"}));
  events = host->automation();
  const int paged = dialog.slider(0).GetPos();
  EXPECT_EQ(paged, editor::sliderPositionFromValue(events.back().value, false));
  EXPECT_LE(paged, echoed - 1000);
  EXPECT_GE(paged, echoed - 1003);
  ASSERT_TRUE(host->xdotool({"keydown", "Page_Up", "keyup", "Page_Up"}));
  EXPECT_LE(dialog.slider(0).GetPos(), paged + 1000);
  EXPECT_GE(dialog.slider(0).GetPos(), paged + 997);
  EXPECT_EQ(dialog.slider(0).GetPos(), editor::sliderPositionFromValue(host->automation().back().value, false));

  // Tab walks the tab stops in template order: Dry, then Wet; Shift+Tab back.
  ASSERT_TRUE(host->xdotool({"key", "Tab"}));
  EXPECT_TRUE(dialog.slider(1).HasFocus());
  ASSERT_TRUE(host->xdotool({"key", "shift+Tab"}));
  EXPECT_TRUE(dialog.slider(0).HasFocus());
}

TEST_F(EditorWindowTest, HostAutomationMovesTheSlidersFromAnyThread) {
  CDlg_Editor& dialog = openedDialog();
  std::thread audio([&] {
    host->effect().setParameter(3, 0.25f);
    host->effect().setParameter(1, 0.25f);
    host->effect().setParameter(0, std::nanf(""));
    // Indexes the sliders do not have are dropped by the dialog.
    auto* bridge = static_cast<VSTEditor*>(host->effect().getEditor());
    bridge->postParameterValue(7, 0.5f);
    bridge->postParameterValue(-1, 0.5f);
    bridge->postParameterValue(4, 0.5f);
  });
  audio.join();
  // The posts are all queued before the join; the first idle delivers them.
  host->idleFor(100);
  EXPECT_EQ(dialog.slider(3).GetPos(), 10000 - 2500);
  EXPECT_EQ(dialog.slider(1).GetPos(), 2500);
  EXPECT_EQ(dialog.slider(0).GetPos(), 0);                // shown clamped...
  EXPECT_TRUE(std::isnan(host->effect().getParameter(0)));  // ...stored as given
  EXPECT_TRUE(host->automation().empty());  // moving a slider by program reports nothing
}

class EditorWindowTwoDeviceEditor : public EditorWindowTest {
 protected:
  void SetUp() override {
    int count = 0;
    if (!CudaLib::Device::getDeviceCount(count) || count != 2)
      GTEST_SKIP() << "needs two devices; QUILLMERE_HOST_GPU=\"" << kTwoDevices << "\" gives them";
    EditorWindowTest::SetUp();
  }
};

TEST_F(EditorWindowTwoDeviceEditor, DeviceListKeepsDeviceOrderAndReloadsOnTheChosenDevice) {
  const std::string wav = folder + "/room.wav";
  writeImpulseWav(wav, 2000, 100, 1.0);
  ASSERT_TRUE(host->effect().loadImpulseResponse(wav.c_str(), 0));
  CDlg_Editor& dialog = openedDialog();
  CComboBox& list = dialog.deviceList();
  ASSERT_EQ(list.GetCount(), 2);
  CString first, second;
  list.GetLBText(0, first);
  list.GetLBText(1, second);
  EXPECT_EQ(first.str().rfind("Zeta GPU - ", 0), 0u) << first.str();
  EXPECT_EQ(second.str().rfind("Alpha GPU - ", 0), 0u) << second.str();
  EXPECT_EQ(list.GetCurSel(), 0);

  click(list);
  ASSERT_TRUE(list.isDroppedDown());
  int x = 0, y = 0;
  host->screenPoint(list, 20, 0, x, y);
  const int itemY = y + list.itemHeight() + 8 + list.itemHeight() + list.itemHeight() / 2;  // second row
  ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(itemY), "click", "1"}));
  EXPECT_FALSE(list.isDroppedDown());
  EXPECT_EQ(list.GetCurSel(), 1);
  EXPECT_EQ(host->effect().getDeviceIndex(), 1);
  EXPECT_EQ(host->effect().getImpulseResponsePath(), wav);
}

TEST_F(EditorWindowTwoDeviceEditor, DeviceChosenBeforeAnyFileChangesNothingInTheEffect) {
  const std::string wav = folder + "/room.wav";
  writeImpulseWav(wav, 2000, 100, 1.0);
  writeScript(folder + "/zenity", "echo '" + wav + "'\n");
  CDlg_Editor& dialog = openedDialog();
  click(dialog.deviceList());
  int x = 0, y = 0;
  host->screenPoint(dialog.deviceList(), 20, 0, x, y);
  const int secondRow = y + 2 * dialog.deviceList().itemHeight() + 8 + dialog.deviceList().itemHeight() / 2;
  ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(secondRow), "click", "1"}));
  EXPECT_EQ(dialog.deviceList().GetCurSel(), 1);
  EXPECT_EQ(host->effect().getDeviceIndex(), 0);
  EXPECT_EQ(host->effect().getImpulseResponsePath(), "");
  click(*dialog.GetDlgItem(1008));  // "..." loads on the recorded device
  EXPECT_EQ(host->effect().getImpulseResponsePath(), wav);
  EXPECT_EQ(host->effect().getDeviceIndex(), 0);
}

TEST_F(EditorWindowTwoDeviceEditor, RestoreSelectsTheRecordedDeviceAlsoFromAnotherThread) {
  const std::string wav = folder + "/room.wav";
  writeImpulseWav(wav, 2000, 100, 1.0);
  ASSERT_TRUE(host->effect().loadImpulseResponse(wav.c_str(), 1));
  void* data = nullptr;
  const VstIntPtr size = host->dispatch(effGetChunk, 0, 0, &data);
  ASSERT_EQ(size, 1044);
  const std::vector<char> chunk(static_cast<char*>(data), static_cast<char*>(data) + size);

  EditorHost fresh;  // a new instance restoring the saved state
  ASSERT_TRUE(fresh.connected());
  ASSERT_TRUE(fresh.openEditor());
  fresh.idleFor(100);
  CDlg_Editor& dialog = *fresh.dialog();
  EXPECT_EQ(dialog.deviceList().GetCurSel(), 0);  // opening selects the first item
  std::thread restorer([&] { fresh.dispatch(effSetChunk, 0, size, const_cast<char*>(chunk.data())); });
  restorer.join();
  EXPECT_EQ(dialog.deviceList().GetCurSel(), 0);  // not touched from the other thread...
  fresh.idleFor(100);  // the post went before the join: one idle delivers it
  EXPECT_EQ(dialog.deviceList().GetCurSel(), 1);  // ...but refreshed on the dialog's own
  EXPECT_EQ(dialog.impulseResponseText().str(), wav);

  dialog.deviceList().SetCurSel(0);
  fresh.dispatch(effSetChunk, 0, size, const_cast<char*>(chunk.data()));  // on the dialog's thread
  EXPECT_EQ(dialog.deviceList().GetCurSel(), 1);
  fresh.closeEditor();
}

TEST_F(EditorWindowTest, FiguresUpdateEverySecondWhileAudioRuns) {
  const std::string wav = folder + "/Cathedral.wav";
  writeImpulseWav(wav, 2000, 100, 1.0);
  ASSERT_TRUE(host->effect().loadImpulseResponse(wav.c_str(), 0));
  host->effect().setParameter(1, 0.6f);
  host->effect().setParameter(2, 0.8f);
  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<float> in(kBlock, 0.25f), out(kBlock);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    while (running.load()) host->effect().processReplacing(inputs, outputs, kBlock);
  });
  CDlg_Editor& dialog = openedDialog();
  EXPECT_NE(dialog.gpuRamText().str().find("MB - "), std::string::npos);
  EXPECT_NE(dialog.gpuRamText().str(), "0.0MB - 0%");
  // Until the first tick the figure shows "-"; each tick writes a number.
  dialog.RefreshFromEffect();
  ASSERT_TRUE(host->idleUntil([&] { return dialog.gpuUsageText().str() != "-"; }));
  // The picture in the documentation (docs/editor.png) is taken here.
  const char* shot = std::getenv("QUILLMERE_EDITOR_SCREENSHOT");
  if (shot != nullptr) {
    EXPECT_TRUE(host->screenshot(shot));
  }
  running.store(false);
  audio.join();
  EXPECT_EQ(host->effect().getEngineBlockSize(), 4096u);
  const std::string usage = dialog.gpuUsageText().str();
  ASSERT_GE(usage.size(), 2u);
  EXPECT_EQ(usage.back(), '%');
  EXPECT_EQ(usage.find_first_not_of("0123456789"), usage.size() - 1) << usage;
  EXPECT_EQ(dialog.GetDlgItem(1011)->GetWindowText().str(), usage);
}

TEST_F(EditorWindowTest, WindowThatCannotBeMadeLeavesTheEditorClosed) {
  const unsigned long noSuchWindow = 0x7ffffff1;
  EXPECT_EQ(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(noSuchWindow)), 0);
  ERect* rect = nullptr;
  // Closed, the editor still answers the size it would open at.
  ASSERT_EQ(host->dispatch(effEditGetRect, 0, 0, &rect), 1);
  EXPECT_EQ(rect->left, 0);
  EXPECT_EQ(rect->top, 0);
  EXPECT_EQ(host->dialog(), nullptr);
  host->effect().setParameter(1, 0.5f);  // nothing to post to
  host->dispatch(effEditIdle);
  EXPECT_TRUE(host->openEditor());  // a good parent afterwards still works
}

TEST_F(EditorWindowTest, EffectDestroyedWithItsEditorOpenTakesTheWindowAlong) {
  openedDialog();
  ASSERT_EQ(host->hostWindowChildren(), 1);
  host->destroyEffect();
  EXPECT_EQ(host->hostWindowChildren(), 0);
}

TEST_F(EditorWindowTest, HostWindowDestroyedBeforeCloseIsSurvived) {
  CDlg_Editor& dialog = openedDialog();
  host->destroyWindow();
  host->effect().setParameter(1, 0.5f);  // a post and a repaint into a window that is gone
  dialog.Invalidate();
  EXPECT_TRUE(host->idleUntil([&] { return !dialog.IsWindow(); }));
  host->closeEditor();
  EXPECT_EQ(host->dialog(), nullptr);
}

TEST_F(EditorWindowTest, OpenAndCloseRepeatedlyWhileAudioAndAutomationRun) {
  std::atomic<bool> running{true};
  std::thread audio([&] {
    std::vector<float> in(kBlock, 0.0f), out(kBlock);
    float* inputs[2] = {in.data(), in.data()};
    float* outputs[2] = {out.data(), out.data()};
    float level = 0.0f;
    while (running.load()) {
      host->effect().processReplacing(inputs, outputs, kBlock);
      host->effect().setParameter(1, level);
      level = level > 1.0f ? 0.0f : level + 0.01f;
    }
  });
  for (int round = 0; round < 15; ++round) {
    ASSERT_TRUE(host->openEditor());
    if (round % 3 == 0) {
      ASSERT_TRUE(host->openEditor());  // opened twice: the old one goes
    }
    host->idleFor(20);
    EXPECT_EQ(host->hostWindowChildren(), 1);
    host->closeEditor();
    EXPECT_EQ(host->hostWindowChildren(), 0);
  }
  running.store(false);
  audio.join();
  host->effect().setParameter(1, 0.5f);
  CDlg_Editor& dialog = openedDialog();
  EXPECT_EQ(dialog.slider(1).GetPos(), 5000);  // a fresh dialog reads the effect
}

}  // namespace

namespace {

// Idles the editor until `done` holds or a generous deadline passes.
template <typename Condition>
bool idleUntil(EditorHost& host, Condition done) {
  for (int waited = 0; waited < 20000 && !done(); waited += 20) host.idleFor(20);
  return done();
}

}  // namespace

TEST_F(EditorWindowTest, ZeroLatencyBoxSwitchesTheLatencyAndShowsARestoredSetting) {
  CDlg_Editor& dialog = openedDialog();
  CButton& box = dialog.zeroLatencyBox();
  EXPECT_EQ(box.GetCheck(), BST_UNCHECKED);
  AEffect* record = host->effect().getAeffect();
  ASSERT_EQ(record->initialDelay, 8192);

  click(box);
  EXPECT_TRUE(idleUntil(*host, [&] { return record->initialDelay == 0; }));
  EXPECT_EQ(box.GetCheck(), BST_CHECKED);
  EXPECT_EQ(host->effect().getLatencyMode(), LatencyMode::zero);

  // A restore from the host shows the restored setting.
  void* data = nullptr;
  const VstInt32 size = host->effect().getChunk(&data, false);
  std::vector<char> zeroLatencyChunk(static_cast<char*>(data), static_cast<char*>(data) + size);
  // The pointer is still over the box: a synchronised move to where it is
  // would wait for motion that never comes.
  ASSERT_TRUE(host->xdotool({"click", "1"}));
  EXPECT_TRUE(idleUntil(*host, [&] { return record->initialDelay == 8192; }));
  EXPECT_EQ(box.GetCheck(), BST_UNCHECKED);
  ASSERT_EQ(host->effect().setChunk(zeroLatencyChunk.data(), size, false), size);
  EXPECT_TRUE(idleUntil(*host, [&] { return box.GetCheck() == BST_CHECKED; }));
}
