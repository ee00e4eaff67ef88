// The editor as a user sees it under openbox in Xvfb: the response panel's
// texts and waveform for the empty, loaded (mono, stereo, true stereo,
// converted) and failed states, read back from the server's pixels; the
// levels moved and reset by wheel, keys and double click, each change seen by
// the host; Escape on the device list; Previous and Next; the own chooser's
// filter. With QUILLMERE_EDITOR_SHOTS set to a folder, each state's
// screenshot is written there (docs/editor.png is its "room" one).
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "EditorWindowFixture.h"
#include "WindowManagerFixture.h"
#include "editor/EditorLogic.h"
#include "editor/EditorTemplate.h"
#include "editor/ResponsePanel.h"
#include "irLib/ParameterTable.h"
#include "irLib/ShapingSettings.h"
#include "platform/x11/CFileDialog.h"
#include "platform/x11/ProcessLauncher.h"

namespace {

using namespace editortest;
using namespace qmui;

constexpr float kHostRate = 48000.0f;

void sox(const std::string& arguments) {
  const std::string command = "sox -D " + arguments;
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// A mono file of `seconds`, silent except for a sine from `from` to `to` s.
void writeBurst(const std::string& path, int rate, double seconds, double from, double to) {
  char arguments[256];
  std::snprintf(arguments, sizeof arguments, "-n -r %d -c 1 -b 16 '%s' synth %.3f sine 440 vol 0.5 pad %.3f %.3f", rate,
                path.c_str(), to - from, from, seconds - to);
  sox(arguments);
}

// The columns of one lane of the panel that hold wave ink, as fractions of
// the lane's width: [first, last], or {-1, -1} when the lane is empty.
struct Ink {
  double first = -1.0;
  double last = -1.0;
  int columns = 0;  // columns with ink
  int width = 1;    // the lane's width in pixels
};

class ResponsePanelTest : public WindowManagerTest {
 protected:
  void SetUp() override {
    WindowManagerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    host->effect().setSampleRate(kHostRate);
    dialog = &openedManagedDialog();
  }

  void shoot(const std::string& name) {
    const char* shots = std::getenv("QUILLMERE_EDITOR_SHOTS");
    if (shots == nullptr) return;
    host->idleFor(100);
    EXPECT_TRUE(host->screenshot(std::string(shots) + "/" + name + ".png"));
  }

  // Reads the panel back from the server and finds the ink of each lane.
  std::vector<Ink> inkPerLane(std::size_t lanes) {
    host->idleFor(50);
    ResponsePanel& panel = dialog->responsePanel();
    CRect client;
    panel.GetClientRect(&client);
    XImage* image =
        XGetImage(inspector, panel.nativeWindow(), 0, 0, client.Width(), client.Height(), AllPlanes, ZPixmap);
    std::vector<Ink> found(lanes);
    if (image == nullptr) return found;
    const int inner = client.Height() - 4, width = client.Width() - 4;
    for (std::size_t lane = 0; lane < lanes; ++lane) {
      const int top = 2 + static_cast<int>(lane * inner / lanes),
                bottom = 2 + static_cast<int>((lane + 1) * inner / lanes);
      found[lane].width = width;
      for (int x = 0; x < width; ++x) {
        bool ink = false;
        for (int y = top; y < bottom && !ink; ++y) ink = isWave(XGetPixel(image, x + 2, y));
        if (!ink) continue;
        const double at = static_cast<double>(x) / width;
        if (found[lane].first < 0) found[lane].first = at;
        found[lane].last = at;
        ++found[lane].columns;
      }
    }
    XDestroyImage(image);
    return found;
  }

  // The ink once the panel has drawn a wave: a load returns before the
  // server has the panel's new picture.
  std::vector<Ink> drawnInk(std::size_t lanes) {
    EXPECT_TRUE(host->idleUntil([&] { return inkPerLane(lanes)[0].columns > 0; })) << "no wave drawn";
    return inkPerLane(lanes);
  }

  // The height in pixels of the ink in each column of a lane's first half.
  std::vector<int> inkHeights(std::size_t lane, std::size_t lanes = 2) {
    host->idleFor(50);
    ResponsePanel& panel = dialog->responsePanel();
    CRect client;
    panel.GetClientRect(&client);
    XImage* image =
        XGetImage(inspector, panel.nativeWindow(), 0, 0, client.Width(), client.Height(), AllPlanes, ZPixmap);
    std::vector<int> heights;
    if (image == nullptr) return heights;
    const int inner = client.Height() - 4;
    const int top = 2 + static_cast<int>(lane * inner / lanes),
              bottom = 2 + static_cast<int>((lane + 1) * inner / lanes);
    for (int x = 2; x < client.Width() - 2; ++x) {
      int height = 0;
      for (int y = top; y < bottom; ++y) height += isWave(XGetPixel(image, x, y)) ? 1 : 0;
      heights.push_back(height);
    }
    XDestroyImage(image);
    return heights;
  }

  static bool isWave(unsigned long pixel) {
    const int red = (pixel >> 16) & 0xFF, green = (pixel >> 8) & 0xFF, blue = pixel & 0xFF;
    // The wave colour, anti-aliased edges included: blue well above red.
    return blue > 120 && red < 80 && blue - red > 80 && green < 160;
  }

  void load(const std::string& path) {
    ASSERT_TRUE(dialog->loadResponseFile(path.c_str(), false)) << host->effect().getLastLoadReason();
  }

  CDlg_Editor* dialog = nullptr;
};

TEST_F(ResponsePanelTest, EmptyEditorSaysNothingIsLoadedAndDrawsNoWave) {
  EXPECT_EQ(dialog->responseStateText().str(), "No impulse response loaded");
  EXPECT_EQ(dialog->responseDetailsText().str(), "");
  EXPECT_EQ(inkPerLane(1)[0].columns, 0);
  for (int index = 0; index < 4; ++index) EXPECT_NE(dialog->readoutText(index).str().find("0.0 dB"), std::string::npos);
  shoot("empty");
}

struct LoadedCase {
  const char* name;
  int fileRate;
  // One burst per file channel, in seconds of a 1 s file.
  std::vector<std::pair<double, double>> bursts;
  const char* details;
};

class ResponsePanelLoadedState : public ResponsePanelTest, public ::testing::WithParamInterface<LoadedCase> {};

TEST_P(ResponsePanelLoadedState, ShowsNameLengthRateLayoutAndWhereTheEnergyIs) {
  const LoadedCase& c = GetParam();
  std::string merge = "-M";
  for (std::size_t channel = 0; channel < c.bursts.size(); ++channel) {
    const std::string part = folder + "/part" + std::to_string(channel) + ".wav";
    writeBurst(part, c.fileRate, 1.0, c.bursts[channel].first, c.bursts[channel].second);
    merge += " '" + part + "'";
  }
  const std::string path = folder + "/" + c.name + ".wav";
  if (c.bursts.size() == 1) {
    sox("'" + folder + "/part0.wav' '" + path + "'");
  } else {
    sox(merge + " '" + path + "'");
  }
  load(path);
  EXPECT_EQ(dialog->responseStateText().str(), std::string("Loaded: ") + c.name + ".wav");
  EXPECT_EQ(dialog->responseDetailsText().str(), c.details);
  const std::vector<Ink> lanes = drawnInk(c.bursts.size());
  for (std::size_t lane = 0; lane < lanes.size(); ++lane) {
    // Ink from where the burst starts to where it ends, within three
    // pixels, and in almost every column between.
    const double from = c.bursts[lane].first, to = c.bursts[lane].second;
    const double pixel = 1.0 / lanes[lane].width;
    EXPECT_NEAR(lanes[lane].first, from, 3 * pixel) << "lane " << lane;
    EXPECT_NEAR(lanes[lane].last, to, 3 * pixel) << "lane " << lane;
    EXPECT_GE(lanes[lane].columns, (to - from) * lanes[lane].width * 0.9) << "lane " << lane;
  }
  shoot(c.name);
}

INSTANTIATE_TEST_SUITE_P(Layouts, ResponsePanelLoadedState,
                         ::testing::Values(LoadedCase{"mono", 48000, {{0.25, 0.5}}, "1.00 s, 48000 Hz, mono"},
                                           LoadedCase{
                                               "stereo", 48000, {{0.1, 0.4}, {0.5, 0.9}}, "1.00 s, 48000 Hz, stereo"},
                                           LoadedCase{"true_stereo",
                                                      48000,
                                                      {{0.05, 0.2}, {0.3, 0.45}, {0.55, 0.7}, {0.8, 0.95}},
                                                      "1.00 s, 48000 Hz, true stereo"},
                                           LoadedCase{"converted",
                                                      44100,
                                                      {{0.25, 0.75}, {0.25, 0.75}},
                                                      "1.00 s, 48000 Hz (converted from 44100 Hz), stereo"}),
                         [](const ::testing::TestParamInfo<LoadedCase>& info) { return std::string(info.param.name); });

// A room's response: noise dying away. The wave is tallest at the start and
// shrinks towards the end; its picture is the one in the documentation.
TEST_F(ResponsePanelTest, DecayingRoomShowsItsTailShrinking) {
  const std::string room = folder + "/Room.wav";
  sox("-n -r 48000 -c 2 -b 24 '" + room + "' synth 2.5 whitenoise fade l 0 2.5 2.5 vol 0.7");
  load(room);
  EXPECT_EQ(dialog->responseDetailsText().str(), "2.50 s, 48000 Hz, stereo");
  drawnInk(2);
  const std::vector<int> heights = inkHeights(0);
  ASSERT_FALSE(heights.empty());
  const std::size_t quarter = heights.size() / 4;
  const auto average = [&](std::size_t from) {
    double sum = 0;
    for (std::size_t x = from; x < from + quarter; ++x) sum += heights[x];
    return sum / quarter;
  };
  EXPECT_GT(average(0), 2 * average(2 * quarter));
  EXPECT_GT(average(2 * quarter), average(3 * quarter));
  host->effect().setParameter(1, 0.5f);
  host->effect().setParameter(3, 0.8f);
  shoot("room");
  // Shaped: the picture in the documentation.
  for (const auto& [index, value] : {std::pair<int, float>{IRLib::kLength, 0.6f}, {IRLib::kFadeIn, 0.01f},
                                     {IRLib::kFadeOut, 0.15f}, {IRLib::kPreDelay, 0.04f}, {IRLib::kLowCut, 0.3f},
                                     {IRLib::kWidth, 0.6f}})
    host->effect().setParameter(index, value);
  ASSERT_TRUE(host->idleUntil([&] { return inkPerLane(2)[0].last < 0.9; }));
  shoot("room_shaped");
}

// A long file loaded from another thread (as a project restore does): the
// panel shows the load under way, then its result.
TEST_F(ResponsePanelTest, LoadUnderWayShowsLoadingThenTheResult) {
  const std::string hall = folder + "/Hall.wav";
  sox("-n -r 48000 -c 4 -b 24 '" + hall + "' synth 60 whitenoise fade l 0 60 60 vol 0.7");
  std::atomic<bool> loaded{false};
  std::thread restore([&] { loaded = host->effect().loadImpulseResponse(hall.c_str(), 0); });
  const bool sawLoading = host->idleUntil([&] { return dialog->responseStateText().str() == "Loading ..."; });
  if (sawLoading) {
    EXPECT_EQ(dialog->responseDetailsText().str(), "Hall.wav");
    shoot("loading");
  }
  restore.join();
  ASSERT_TRUE(loaded.load());
  ASSERT_TRUE(host->idleUntil([&] { return dialog->responseStateText().str() == "Loaded: Hall.wav"; }));
  EXPECT_TRUE(sawLoading) << "the load ended before the panel's poll saw it";
}

// A load from the editor blocks the host's user-interface thread: before it
// starts, the panel is drawn as loading (the old wave gone), which a second
// connection to the server sees while the load runs.
TEST_F(ResponsePanelTest, LoadFromTheEditorClearsThePanelBeforeItBlocks) {
  writeBurst(folder + "/short.wav", 48000, 1.0, 0.0, 1.0);
  load(folder + "/short.wav");
  ASSERT_GT(drawnInk(1)[0].columns, 0);
  const std::string hall = folder + "/Hall.wav";
  sox("-n -r 48000 -c 4 -b 24 '" + hall + "' synth 60 whitenoise vol 0.7");
  const unsigned long panel = dialog->responsePanel().nativeWindow();
  CRect client;
  dialog->responsePanel().GetClientRect(&client);
  std::atomic<bool> loadEnded{false}, sawCleared{false};
  std::thread watcher([&] {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return;
    while (!loadEnded && !sawCleared) {
      // The panel's middle row crosses the wave of the full-length burst.
      XImage* row = XGetImage(display, panel, 0, client.Height() / 2, client.Width(), 1, AllPlanes, ZPixmap);
      if (row == nullptr) break;
      bool ink = false;
      for (int x = 2; x < client.Width() - 2 && !ink; ++x) ink = isWave(XGetPixel(row, x, 0));
      XDestroyImage(row);
      if (!ink) sawCleared = true;
    }
    XCloseDisplay(display);
  });
  const bool loaded = dialog->loadResponseFile(hall.c_str(), false);
  loadEnded = true;
  watcher.join();
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(sawCleared) << "the old wave stayed on screen during the load";
  EXPECT_EQ(dialog->responseStateText().str(), "Loaded: Hall.wav");
}

TEST_F(ResponsePanelTest, RefusedFileReplacesTheWaveWithItsReason) {
  writeBurst(folder + "/good.wav", 48000, 1.0, 0.25, 0.5);
  load(folder + "/good.wav");
  ASSERT_GT(drawnInk(1)[0].columns, 0);
  const std::string memoryWhileLoaded = dialog->gpuRamText().str();
  sox("-n -r 48000 -c 3 -b 16 '" + folder + "/surround.wav' synth 0.01 sine 440");
  // Loaded from elsewhere (a project restored): the panel follows within its poll.
  EXPECT_FALSE(host->effect().loadImpulseResponse((folder + "/surround.wav").c_str(), 0));
  ASSERT_TRUE(host->idleUntil([&] { return dialog->responseStateText().str() != "Loaded: good.wav"; }));
  EXPECT_EQ(dialog->responseStateText().str(), "Load failed: surround.wav: 3 channels");
  EXPECT_EQ(dialog->responseDetailsText().str(), "");
  EXPECT_EQ(inkPerLane(1)[0].columns, 0);
  // The previous response plays on (a refused file changes nothing heard),
  // and so its memory stays.
  EXPECT_EQ(dialog->gpuRamText().str(), memoryWhileLoaded);
  shoot("failed");
}

TEST_F(ResponsePanelTest, PreviousAndNextLoadTheNeighboursInNameOrder) {
  for (const char* name : {"a.wav", "b.wav", "c.wav"}) writeBurst(folder + "/" + name, 48000, 0.2, 0.05, 0.1);
  writeFile(folder + "/b.txt", "not a response");
  load(folder + "/b.wav");
  CWnd& previous = *dialog->GetDlgItem(IDC_PREVIOUS_RESPONSE);
  CWnd& next = *dialog->GetDlgItem(IDC_NEXT_RESPONSE);
  click(next);
  EXPECT_EQ(host->effect().getImpulseResponsePath(), folder + "/c.wav");
  EXPECT_EQ(dialog->responseStateText().str(), "Loaded: c.wav");
  // The pointer stays on the button: a second click needs no move (and
  // "mousemove --sync" to where the pointer is would wait for a motion).
  ASSERT_TRUE(host->xdotool({"click", "1"}));  // the last one: nothing changes
  EXPECT_EQ(host->effect().getImpulseResponsePath(), folder + "/c.wav");
  click(previous);
  ASSERT_TRUE(host->xdotool({"click", "1"}));
  EXPECT_EQ(host->effect().getImpulseResponsePath(), folder + "/a.wav");
  EXPECT_EQ(dialog->responseStateText().str(), "Loaded: a.wav");
  EXPECT_TRUE(shown.empty());
}

// Wheel, Shift+wheel, arrows and a double click on each level, as a user
// gives them; the host hears every value.
TEST_F(ResponsePanelTest, WheelKeysAndDoubleClickMoveAndResetEveryLevel) {
  for (int index = 0; index < 4; ++index) {
    SCOPED_TRACE("level " + std::to_string(index));
    host->effect().setParameter(index, 0.5f);
    CSliderCtrl& slider = dialog->slider(index);
    ASSERT_TRUE(
        host->idleUntil([&] { return slider.GetPos() == editor::sliderPositionFromValue(0.5f, slider.isVertical()); }));
    host->clearAutomation();
    const bool vertical = slider.isVertical();
    CRect client;
    slider.GetClientRect(&client);
    int thumbX = 0, thumbY = 0;
    const int along = slider.thumbCentre(slider.GetPos());
    host->screenPoint(slider, vertical ? client.Width() / 2 : along, vertical ? along : client.Height() / 2, thumbX,
                      thumbY);
    const std::string x = std::to_string(thumbX), y = std::to_string(thumbY);
    auto lastValue = [&] {
      const auto events = host->automation();
      return events.empty() || events.back().index != index ? -1.0f : events.back().value;
    };
    ASSERT_TRUE(host->xdotool({"mousemove", "--sync", x, y, "click", "4"}));  // wheel forward: more
    EXPECT_FLOAT_EQ(lastValue(), 0.51f);
    EXPECT_NE(dialog->readoutText(index).str().find("-5.8 dB"), std::string::npos) << dialog->readoutText(index).str();
    ASSERT_TRUE(host->xdotool({"keydown", "shift", "click", "5", "keyup", "shift"}));  // fine, back
    // The host's echo of each value, times 10000 and truncated, may take
    // the thumb a position lower: a step is within 1e-4 of its size.
    EXPECT_NEAR(lastValue(), 0.509f, 2e-4f);
    ASSERT_TRUE(host->xdotool({"click", "5"}));
    EXPECT_NEAR(lastValue(), 0.499f, 3e-4f);
    // A click on the thumb gives it the keyboard; Up and Right are more.
    const int movedAlong = slider.thumbCentre(slider.GetPos());
    host->screenPoint(slider, vertical ? client.Width() / 2 : movedAlong, vertical ? movedAlong : client.Height() / 2,
                      thumbX, thumbY);
    ASSERT_TRUE(host->xdotool({"mousemove", std::to_string(thumbX), std::to_string(thumbY), "click", "1"}));
    ASSERT_TRUE(slider.HasFocus());
    const float before = editor::valueFromSliderPosition(slider.GetPos(), vertical);
    ASSERT_TRUE(host->xdotool({"key", "Up"}));
    EXPECT_NEAR(lastValue(), before + 0.01f, 2e-4f);
    ASSERT_TRUE(host->xdotool({"key", "Right"}));
    EXPECT_NEAR(lastValue(), before + 0.02f, 3e-4f);
    ASSERT_TRUE(host->xdotool({"key", "Down", "key", "Left"}));
    EXPECT_NEAR(lastValue(), before, 3e-4f);
    // A double click anywhere on it goes back to unity.
    ASSERT_TRUE(host->xdotool({"click", "--repeat", "2", "--delay", "50", "1"}));
    EXPECT_FLOAT_EQ(lastValue(), 1.0f);
    EXPECT_FLOAT_EQ(host->effect().getParameter(index), 1.0f);
    EXPECT_NE(dialog->readoutText(index).str().find("0.0 dB"), std::string::npos);
  }
}

// The host's text for a control now, as effGetParameterDisplay answers it.
std::string hostDisplay(EditorHost& host, int index) {
  char text[kVstMaxParamStrLen + 1] = {};
  host.effect().getParameterDisplay(index, text);
  return text;
}

TEST_F(ResponsePanelTest, WheelKeysAndDoubleClickMoveAndResetEveryShapingControl) {
  const std::string path = folder + "/shaped.wav";
  sox("-n -r 48000 -c 2 -b 16 '" + path + "' synth 2 whitenoise vol 0.5 fade q 0 2 1.9");
  load(path);
  for (int index = IRLib::kLevelCount; index < IRLib::kParameterCount; ++index) {
    if (!dialog->hasSlider(index)) continue;
    SCOPED_TRACE(IRLib::controlRow(index).name);
    host->effect().setParameter(index, 0.5f);  // the host moves it: the widget follows
    CSliderCtrl& slider = dialog->slider(index);
    ASSERT_TRUE(host->idleUntil([&] { return slider.GetPos() == editor::sliderPositionFromValue(0.5f, false); }));
    EXPECT_EQ(dialog->readoutText(index).str(), hostDisplay(*host, index));
    host->clearAutomation();
    CRect client;
    slider.GetClientRect(&client);
    int thumbX = 0, thumbY = 0;
    host->screenPoint(slider, slider.thumbCentre(slider.GetPos()), client.Height() / 2, thumbX, thumbY);
    auto lastValue = [&] {
      const auto events = host->automation();
      return events.empty() || events.back().index != index ? -1.0f : events.back().value;
    };
    ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(thumbX), std::to_string(thumbY), "click", "4"}));
    EXPECT_FLOAT_EQ(lastValue(), 0.51f);
    EXPECT_EQ(dialog->readoutText(index).str(), hostDisplay(*host, index));
    ASSERT_TRUE(host->xdotool({"keydown", "shift", "click", "5", "keyup", "shift"}));
    EXPECT_NEAR(lastValue(), 0.509f, 2e-4f);
    EXPECT_EQ(dialog->readoutText(index).str(), hostDisplay(*host, index));
    host->screenPoint(slider, slider.thumbCentre(slider.GetPos()), client.Height() / 2, thumbX, thumbY);
    ASSERT_TRUE(host->xdotool({"mousemove", std::to_string(thumbX), std::to_string(thumbY), "click", "1"}));
    ASSERT_TRUE(slider.HasFocus());
    const float before = editor::valueFromSliderPosition(slider.GetPos(), false);
    ASSERT_TRUE(host->xdotool({"key", "Up"}));
    EXPECT_NEAR(lastValue(), before + 0.01f, 2e-4f);
    ASSERT_TRUE(host->xdotool({"key", "Right"}));
    EXPECT_NEAR(lastValue(), before + 0.02f, 3e-4f);
    ASSERT_TRUE(host->xdotool({"key", "Down", "key", "Left"}));
    EXPECT_NEAR(lastValue(), before, 3e-4f);
    EXPECT_EQ(dialog->readoutText(index).str(), hostDisplay(*host, index));
    ASSERT_TRUE(host->xdotool({"click", "--repeat", "2", "--delay", "50", "1"}));
    EXPECT_FLOAT_EQ(lastValue(), IRLib::controlRow(index).defaultValue);
    EXPECT_FLOAT_EQ(host->effect().getParameter(index), IRLib::controlRow(index).defaultValue);
    EXPECT_EQ(dialog->readoutText(index).str(), hostDisplay(*host, index));
  }

  // Reverse is a check box: a click turns it on and off, the host sees each.
  CButton& reverse = dialog->reverseBox();
  CRect box;
  reverse.GetClientRect(&box);
  int boxX = 0, boxY = 0;
  host->screenPoint(reverse, 5, box.Height() / 2, boxX, boxY);
  host->clearAutomation();
  ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(boxX), std::to_string(boxY), "click", "1"}));
  ASSERT_FALSE(host->automation().empty());
  EXPECT_EQ(host->automation().back().index, IRLib::kReverse);
  EXPECT_FLOAT_EQ(host->automation().back().value, 1.0f);
  EXPECT_EQ(dialog->readoutText(IRLib::kReverse).str(), hostDisplay(*host, IRLib::kReverse));
  EXPECT_EQ(hostDisplay(*host, IRLib::kReverse), "on");
  ASSERT_TRUE(host->xdotool({"click", "1"}));
  EXPECT_FLOAT_EQ(host->automation().back().value, 0.0f);
  EXPECT_EQ(dialog->readoutText(IRLib::kReverse).str(), "off");
  host->effect().setParameter(IRLib::kReverse, 1.0f);
  ASSERT_TRUE(host->idleUntil([&] { return reverse.GetCheck() == BST_CHECKED; }));
  EXPECT_EQ(dialog->readoutText(IRLib::kReverse).str(), "on");
}

TEST_F(ResponsePanelTest, ShortenedLengthEmptiesTheColumnsPastTheCut) {
  const std::string path = folder + "/steady.wav";
  sox("-n -r 48000 -c 2 -b 16 '" + path + "' synth 2 whitenoise vol 0.5");
  load(path);
  const std::vector<Ink> whole = drawnInk(2);
  for (const Ink& lane : whole) {
    EXPECT_LT(lane.first, 0.01);
    EXPECT_GT(lane.last, 0.99);
  }
  double cut = 1.0;  // the heard part of the axis
  for (float length : {0.5f, 0.25f}) {
    SCOPED_TRACE(length);
    host->effect().setParameter(IRLib::kLength, length);
    IRLib::ShapingSettings settings;
    settings.length = length;
    cut = settings.shapeFor(2.0).length / 2.0;
    ASSERT_LT(cut, 0.9);
    ASSERT_TRUE(host->idleUntil([&] { return inkPerLane(2)[0].last < cut + 0.01; }));
    for (const Ink& lane : inkPerLane(2)) {
      EXPECT_LT(lane.first, 0.01);
      EXPECT_NEAR(lane.last, cut, 0.01);
      EXPECT_GE(lane.columns, 0.9 * cut * lane.width) << "inked up to the cut";
    }
  }
  // A fade out lowers the wave towards the end of what is heard.
  host->effect().setParameter(IRLib::kFadeOut, 1.0f);
  ASSERT_TRUE(host->idleUntil([&] {
    const std::vector<int> heights = inkHeights(0);
    const auto at = [&](double fraction) { return heights[static_cast<std::size_t>(fraction * heights.size())]; };
    return !heights.empty() && at(cut * 0.95) * 3 < at(cut * 0.1);
  }));
  shoot("shaped");
}

// Listen, clicked: the next block the host renders carries the response.
TEST_F(ResponsePanelTest, ListenButtonPlaysTheResponseThroughTheOutput) {
  const std::string path = folder + "/click.wav";
  sox("-n -r 48000 -c 2 -b 16 '" + path + "' synth 0.1 sine 440 vol 0.5");
  load(path);
  std::vector<float> in(512, 0.0f), left(512, 1.0f), right(512, 1.0f);
  float* inputs[2] = {in.data(), in.data()};
  float* outputs[2] = {left.data(), right.data()};
  const auto loudest = [&] {
    host->effect().processReplacing(inputs, outputs, 512);
    float peak = 0.0f;
    for (float sample : left) peak = std::max(peak, std::fabs(sample));
    return peak;
  };
  EXPECT_EQ(loudest(), 0.0f);
  CWnd* listen = dialog->GetDlgItem(IDC_LISTEN);
  ASSERT_NE(listen, nullptr);
  CRect client;
  listen->GetClientRect(&client);
  int x = 0, y = 0;
  host->screenPoint(*listen, client.Width() / 2, client.Height() / 2, x, y);
  ASSERT_TRUE(host->xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}));
  EXPECT_GT(loudest(), 0.3f);
}

TEST_F(ResponsePanelTest, EscapeClosesTheDeviceListAndTheNextClickActs) {
  click(dialog->deviceList());
  ASSERT_TRUE(host->idleUntil([&] { return dialog->deviceList().isDroppedDown(); }));
  ASSERT_TRUE(host->xdotool({"key", "Escape"}));
  EXPECT_FALSE(dialog->deviceList().isDroppedDown());
  host->clearAutomation();
  click(dialog->zeroLatencyBox());
  EXPECT_EQ(dialog->zeroLatencyBox().GetCheck(), BST_CHECKED);
}

TEST_F(ResponsePanelTest, SizeIsReportedBeforeOpeningAndSentWhenTheHostDidNotAsk) {
  // The fixture opened without asking first: the editor told the host.
  const auto requests = host->sizeRequests();
  ASSERT_EQ(requests.size(), 1u);
  CRect bounds;
  dialog->GetWindowRect(&bounds);
  EXPECT_EQ(requests[0].first, bounds.Width());
  EXPECT_EQ(requests[0].second, bounds.Height());
}

// The own chooser lists the chosen filter's files only; Ctrl+T steps to the
// next filter (here: Wave Files, then All files).
class ResponsePanelChooserFilter : public ResponsePanelTest {
 protected:
  std::string choose(const std::vector<std::vector<std::string>>& commands, qmui::FilePreview preview = nullptr) {
    const std::string tools = folder + "/tools";
    mkdir(tools.c_str(), 0755);
    symlink(qmui::findOnPath("xdotool").c_str(), (tools + "/xdotool").c_str());
    ScopedEnvironment onlyXdotool("PATH", tools.c_str());
    std::vector<DesktopProbe::Step> steps{waitForClient("Open"), waitForWindowManager(), waitForKeyboardFocus()};
    for (const auto& command : commands) steps.push_back(typeAsTheUser(command));
    steps.push_back(waitUntilClosed());
    DesktopProbe probe(steps);
    CFileDialog chooser(TRUE, "wav", nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                        "Impulse responses|*.wav;*.flac|Wave Files (*.wav)|*.wav|All files (*)|*||");
    chooser.setPreview(std::move(preview));
    const int answer = chooser.DoModal();
    EXPECT_EQ(probe.timedOutAt(), "");
    return answer == IDOK ? chooser.GetPathName().str() : std::string();
  }
};

TEST_F(ResponsePanelChooserFilter, OnlyTheChosenTypeIsListed) {
  const std::string irs = folder + "/irs";
  ASSERT_EQ(mkdir(irs.c_str(), 0755), 0);
  // In name order a.txt would come first, then b.flac and c.wav.
  for (const char* name : {"a.txt", "b.flac", "c.wav"}) writeFile(irs + "/" + name, "x");
  const std::vector<std::string> enterFolder{"type", irs + "/"};
  // Home is "../"; the first file below it is the filter's first.
  EXPECT_EQ(choose({{"key", "ctrl+u"}, enterFolder, {"key", "Return"}, {"key", "Home", "Down", "Return"}}),
            irs + "/b.flac");
  EXPECT_EQ(choose({{"key", "ctrl+u"}, enterFolder, {"key", "Return"}, {"key", "ctrl+t", "Home", "Down", "Return"}}),
            irs + "/c.wav");
  EXPECT_EQ(
      choose(
          {{"key", "ctrl+u"}, enterFolder, {"key", "Return"}, {"key", "ctrl+t", "ctrl+t", "Home", "Down", "Return"}}),
      irs + "/a.txt");
}

// The preview is asked once for each file the selection lands on, and
// never for folders.
TEST_F(ResponsePanelChooserFilter, PreviewIsAskedForEachSelectedFile) {
  const std::string irs = folder + "/irs";
  ASSERT_EQ(mkdir(irs.c_str(), 0755), 0);
  ASSERT_EQ(mkdir((irs + "/sub").c_str(), 0755), 0);
  for (const char* name : {"b.flac", "c.wav"}) writeFile(irs + "/" + name, "x");
  std::vector<std::string> asked;
  const qmui::FilePreview preview = [&](const std::string& path) {
    asked.push_back(path);
    return std::string("0.50 s, 44100 Hz, stereo");
  };
  // Entries: ../, sub/, b.flac, c.wav.
  EXPECT_EQ(choose({{"key", "ctrl+u"}, {"type", irs + "/"}, {"key", "Return"}, {"key", "Down", "Down", "Down", "Up"},
                    {"key", "Escape"}},
                   preview),
            "");
  EXPECT_EQ(asked, (std::vector<std::string>{irs + "/b.flac", irs + "/c.wav", irs + "/b.flac"}));
}

}  // namespace
