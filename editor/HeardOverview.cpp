#include "editor/HeardOverview.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace editor {
namespace {

using IRLib::ChannelPeaks;
using IRLib::ResponseOverview;

// The fade's gain `t` seconds into a raised-cosine fade `length` long.
double fadeGain(double t, double length) {
  if (length <= 0.0 || t >= length) return 1.0;
  if (t <= 0.0) return 0.0;
  const double s = std::sin(0.5 * M_PI * t / length);
  return s * s;
}

}  // namespace

HeardResponse heardOverview(std::shared_ptr<const ResponseOverview> file, const IRLib::ResponseShape& shape) {
  HeardResponse heard{file, {}};
  if (!file || file->state != ResponseOverview::State::loaded || file->fileRate == 0 || file->frames == 0 ||
      file->channels.empty() || shape.isAsIs())
    return heard;
  const std::size_t columns = file->channels.front().highest.size();
  if (columns == 0) return heard;
  const IRLib::ShapeFrames cut = IRLib::shapeFrames(shape, file->frames, file->fileRate);
  const double rate = file->fileRate;
  const double fileSeconds = file->frames / rate;
  const double stretch = shape.stretch > 0.0 ? shape.stretch : 1.0;
  const double cutSeconds = cut.length / rate;
  const double heardSeconds = cutSeconds * stretch;
  const double axisSeconds = std::max(fileSeconds, heardSeconds);
  const double fadeIn = cut.fadeIn / rate, fadeOut = cut.fadeOut / rate;

  auto made = std::make_shared<ResponseOverview>(*file);
  for (ChannelPeaks& peaks : made->channels) {
    std::fill(peaks.lowest.begin(), peaks.lowest.end(), 0.0f);
    std::fill(peaks.highest.begin(), peaks.highest.end(), 0.0f);
  }
  for (std::size_t column = 0; column < columns; ++column) {
    // The heard time this column covers, then the time in the cut piece
    // (before the stretch, before the reversal) and the file's column there.
    const double from = axisSeconds * column / columns, to = axisSeconds * (column + 1) / columns;
    if (from >= heardSeconds) break;
    const double middle = 0.5 * (from + std::min(to, heardSeconds)) / stretch;
    const double inCut = shape.reverse ? cutSeconds - middle : middle;
    const double gain = fadeGain(inCut, fadeIn) * fadeGain(cutSeconds - inCut, fadeOut);
    const double fileFrom = (cut.start / rate + std::min(from / stretch, cutSeconds));
    const double fileTo = (cut.start / rate + std::min(to / stretch, cutSeconds));
    const double a = shape.reverse ? cut.start / rate + cutSeconds - (fileTo - cut.start / rate) : fileFrom;
    const double b = shape.reverse ? cut.start / rate + cutSeconds - (fileFrom - cut.start / rate) : fileTo;
    const auto first = static_cast<std::size_t>(std::floor(a / fileSeconds * columns));
    const auto last = std::max(first + 1, static_cast<std::size_t>(std::ceil(b / fileSeconds * columns)));
    for (std::size_t c = 0; c < made->channels.size(); ++c) {
      const ChannelPeaks& source = file->channels[c];
      float lowest = 0.0f, highest = 0.0f;
      for (std::size_t k = first; k < last && k < columns; ++k) {
        lowest = std::min(lowest, source.lowest[k]);
        highest = std::max(highest, source.highest[k]);
      }
      made->channels[c].lowest[column] = static_cast<float>(lowest * gain);
      made->channels[c].highest[column] = static_cast<float>(highest * gain);
    }
  }
  heard.overview = std::move(made);
  // Fades in heard time: reversed, the fade-out plays first.
  const double inSeconds = fadeIn * stretch, outSeconds = fadeOut * stretch;
  const double firstFade = shape.reverse ? outSeconds : inSeconds;
  const double lastFade = shape.reverse ? inSeconds : outSeconds;
  heard.marks.riseFrom = 0.0;
  heard.marks.riseTo = firstFade / axisSeconds;
  heard.marks.fallFrom = (heardSeconds - lastFade) / axisSeconds;
  heard.marks.fallTo = heardSeconds / axisSeconds;
  heard.marks.end = heardSeconds / axisSeconds;
  return heard;
}

}  // namespace editor
