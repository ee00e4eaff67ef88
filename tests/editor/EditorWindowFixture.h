// The fixture of the window tests: a private Xvfb, stand-in scripts first on
// PATH, recorded message boxes, and a fresh host with the effect per test.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "XTestHost.h"
#include "editor/CDlg_Editor.h"
#include "platform/x11/MessageBox.h"
#include "plugin/MyVSTAudioEffect.h"

namespace editortest {

constexpr int kBlock = 512;

class EditorWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string reason;
    if (!XServer::ensureRunning(reason)) GTEST_SKIP() << "no X server for the window tests: " << reason;
    folder = scratch.path();
    path = std::make_unique<ScopedEnvironment>("PATH", pathWithFirst(folder).c_str());
    qmui::setMessageBoxRecorder([this](const std::string& text, unsigned) { shown.push_back(text); });
    host = std::make_unique<EditorHost>();
    ASSERT_TRUE(host->connected()) << "the test host reached no X server on " << std::getenv("DISPLAY");
  }
  void TearDown() override {
    host.reset();
    qmui::setMessageBoxRecorder(nullptr);
    path.reset();
  }

  // Stops the test (an exception gtest reports) when the editor does not open.
  CDlg_Editor& openedDialog() {
    if (!host->openEditor()) throw std::runtime_error("effEditOpen failed");
    CDlg_Editor* dialog = host->dialog();
    if (dialog == nullptr) throw std::runtime_error("the editor has no dialog after effEditOpen");
    host->idleFor(100);
    return *dialog;
  }
  // Presses on the slider's thumb and drags it to `position`.
  void drag(qmui::CSliderCtrl& slider, int position) {
    const bool vertical = slider.isVertical();
    qmui::CRect client;
    slider.GetClientRect(&client);
    int fromX = 0, fromY = 0, toX = 0, toY = 0;
    const int from = slider.thumbCentre(slider.GetPos()), to = slider.thumbCentre(position);
    host->screenPoint(slider, vertical ? client.Width() / 2 : from, vertical ? from : client.Height() / 2, fromX, fromY);
    host->screenPoint(slider, vertical ? client.Width() / 2 : to, vertical ? to : client.Height() / 2, toX, toY);
    const int midX = (fromX + toX) / 2, midY = (fromY + toY) / 2;
    ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(fromX), std::to_string(fromY), "mousedown", "1",
                               "mousemove", std::to_string(midX), std::to_string(midY), "mousemove",
                               std::to_string(toX), std::to_string(toY), "mouseup", "1"}));
  }
  void click(qmui::CWnd& control) {
    int x = 0, y = 0;
    host->centreOf(control, x, y);
    ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}));
  }
  // Stereo frames of an impulse at frame 0 run through the effect.
  std::vector<float> renderImpulse(int frames) {
    std::vector<float> left(kBlock), right(kBlock), outLeft(kBlock), outRight(kBlock), result;
    float* inputs[2] = {left.data(), right.data()};
    float* outputs[2] = {outLeft.data(), outRight.data()};
    for (int done = 0; done < frames; done += kBlock) {
      std::fill(left.begin(), left.end(), 0.0f);
      std::fill(right.begin(), right.end(), 0.0f);
      if (done == 0) left[0] = right[0] = 1.0f;
      host->effect().processReplacing(inputs, outputs, kBlock);
      result.insert(result.end(), outLeft.begin(), outLeft.end());
    }
    return result;
  }

  testsupport::ScratchFolder scratch;
  std::string folder;
  std::vector<std::string> shown;
  std::unique_ptr<ScopedEnvironment> path;
  std::unique_ptr<EditorHost> host;
};

}  // namespace editortest
