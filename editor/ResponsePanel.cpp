#include "editor/ResponsePanel.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/x11/DialogFont.h"

using namespace qmui;

namespace {

constexpr COLORREF kAxisColor = RGB(200, 200, 200);
constexpr COLORREF kNameColor = RGB(110, 110, 110);

const char* laneName(std::size_t channels, std::size_t channel) {
  static const char* const kStereo[] = {"L", "R"};
  static const char* const kTrueStereo[] = {"L>L", "L>R", "R>L", "R>R"};
  if (channels == 1) return "M";
  if (channels == 2) return kStereo[channel];
  if (channels == 4) return kTrueStereo[channel];
  return "";
}

}  // namespace

void ResponsePanel::showHeard(editor::HeardResponse heard) {
  m_marks = heard.marks;
  showOverview(std::move(heard.overview));
}

void ResponsePanel::showOverview(std::shared_ptr<const IRLib::ResponseOverview> overview) {
  if (overview == m_overview) return;
  m_overview = std::move(overview);
  m_peak = 0.0f;
  if (m_overview)
    for (const IRLib::ChannelPeaks& peaks : m_overview->channels)
      for (std::size_t column = 0; column < peaks.highest.size(); ++column)
        m_peak = std::max({m_peak, peaks.highest[column], -peaks.lowest[column]});
  Invalidate();
}

void ResponsePanel::OnPaint(CDC& dc) {
  CRect client;
  GetClientRect(&client);
  dc.FillSolidRect(client, kBackgroundColor);
  drawFrame(dc.cairo(), 0, 0, client.Width(), client.Height(), true);
  const bool loaded = m_overview && m_overview->state == IRLib::ResponseOverview::State::loaded;
  if (!loaded || m_overview->channels.empty()) return;
  // The fades behind the wave, and the end of what is heard.
  const int width = client.Width() - 4;
  auto at = [&](double fraction) { return 2 + static_cast<int>(std::lround(fraction * width)); };
  if (m_marks.riseTo > m_marks.riseFrom)
    fillRectangle(dc.cairo(), at(m_marks.riseFrom), 2, std::max(1, at(m_marks.riseTo) - at(m_marks.riseFrom)),
                  client.Height() - 4, kFadeColor);
  if (m_marks.fallTo > m_marks.fallFrom)
    fillRectangle(dc.cairo(), at(m_marks.fallFrom), 2, std::max(1, at(m_marks.fallTo) - at(m_marks.fallFrom)),
                  client.Height() - 4, kFadeColor);
  if (m_marks.end < 1.0) fillRectangle(dc.cairo(), at(m_marks.end), 2, 1, client.Height() - 4, kAxisColor);
  const std::size_t count = m_overview->channels.size();
  const int inner = client.Height() - 4;
  for (std::size_t channel = 0; channel < count; ++channel) {
    const int top = 2 + static_cast<int>(channel * inner / count);
    const int bottom = 2 + static_cast<int>((channel + 1) * inner / count);
    paintLane(dc, m_overview->channels[channel], CRect(2, top, client.Width() - 2, bottom), laneName(count, channel));
  }
}

void ResponsePanel::paintLane(CDC& dc, const IRLib::ChannelPeaks& peaks, const CRect& lane, const char* name) {
  cairo_t* cr = dc.cairo();
  const double middle = lane.top + lane.Height() / 2.0;
  const double halfHeight = std::max(1.0, lane.Height() / 2.0 - 1.0) / (m_peak > 0.0f ? m_peak : 1.0f);
  fillRectangle(cr, lane.left, static_cast<int>(middle), lane.Width(), 1, kAxisColor);
  const std::size_t columns = peaks.highest.size();
  const int width = lane.Width();
  if (columns == 0 || width <= 0) return;
  setSourceColor(cr, kWaveColor);
  cairo_set_line_width(cr, 1.0);
  for (int x = 0; x < width; ++x) {
    // The overview's columns this pixel covers.
    const std::size_t first = static_cast<std::size_t>(x) * columns / static_cast<std::size_t>(width);
    const std::size_t last = std::max(first + 1, static_cast<std::size_t>(x + 1) * columns / width);
    float lowest = 0.0f, highest = 0.0f;
    for (std::size_t column = first; column < last && column < columns; ++column) {
      lowest = std::min(lowest, peaks.lowest[column]);
      highest = std::max(highest, peaks.highest[column]);
    }
    if (lowest == 0.0f && highest == 0.0f) continue;
    const double up = highest * halfHeight;
    const double down = lowest * halfHeight;
    const double px = lane.left + x + 0.5;
    cairo_move_to(cr, px, middle - up - 0.5);
    cairo_line_to(cr, px, middle - down + 0.5);
  }
  cairo_stroke(cr);
  dc.SetBkMode(TRANSPARENT);
  dc.SetTextColor(kNameColor);
  // Top right: the start of a response is where its energy is.
  dc.DrawText(name, CRect(lane.right - 40, lane.top + 1, lane.right - 3, lane.top + 12), DT_RIGHT | DT_SINGLELINE);
}
