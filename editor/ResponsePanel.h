// ResponsePanel: the waveform of the engine's response, one lane per
// channel of the file (L/R, or LL LR RL RR for true stereo), each column
// drawn from the lowest to the highest sample it covers, scaled so that the
// loudest sample of all channels fills its lane; the regions where the
// heard response fades are shaded. It draws the
// overview the engine handed over and reads nothing else.
//
// Thread contract: user-interface thread only (the dialog's thread).
#pragma once

#include <memory>

#include "editor/HeardOverview.h"
#include "irLib/ResponseOverview.h"
#include "platform/x11/BasicControls.h"

class ResponsePanel : public qmui::CStatic {
 public:
  static constexpr qmui::COLORREF kWaveColor = qmui::RGB(0, 92, 170);
  static constexpr qmui::COLORREF kBackgroundColor = qmui::RGB(255, 255, 255);

  // Redraws when the overview is another one than shown.
  void showOverview(std::shared_ptr<const IRLib::ResponseOverview> overview);
  // The response as heard, with its fades shaded and a line where it ends.
  void showHeard(editor::HeardResponse heard);
  const IRLib::ResponseOverview* overview() const { return m_overview.get(); }
  static constexpr qmui::COLORREF kFadeColor = qmui::RGB(255, 236, 200);

 protected:
  void OnPaint(qmui::CDC& dc) override;
  qmui::BOOL OnEraseBkgnd(qmui::CDC*) override { return qmui::TRUE; }

 private:
  void paintLane(qmui::CDC& dc, const IRLib::ChannelPeaks& peaks, const qmui::CRect& lane, const char* name);

  std::shared_ptr<const IRLib::ResponseOverview> m_overview;
  float m_peak = 0.0f;  // the overview's largest magnitude
  editor::HeardMarks m_marks;
};
