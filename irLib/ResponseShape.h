// ResponseShape: how the loaded impulse response is cut, faded, reversed and
// stretched before the convolvers get it, and the function that does it.
//
// Thread contract: a plain value; shapeResponse has no shared state and may
// run on any thread but the audio one (it allocates, and a stretch of a long
// response takes a while); it shapes the channels side by side, a thread
// each (runInParallel).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

namespace IRLib {

struct ResponseShape {
  // Times are seconds of the loaded response, before the stretch.
  double start = 0.0;
  double length = std::numeric_limits<double>::infinity();  // infinite: to the end
  double fadeIn = 0.0;   // raised-cosine rise from start
  double fadeOut = 0.0;  // raised-cosine fall to the end of the length
  double stretch = 1.0;  // the result's duration over the cut's
  bool reverse = false;  // the cut, faded piece played backwards

  // True when shaping leaves every sample as it is.
  bool isAsIs() const;
  bool operator==(const ResponseShape& other) const;
  bool operator!=(const ResponseShape& other) const { return !(*this == other); }
};

// The shape in whole frames of a response `frames` long at `rate`: every
// figure clamped to what that response holds (at least one frame stays).
struct ShapeFrames {
  std::size_t start = 0;
  std::size_t length = 0;
  std::size_t fadeIn = 0;
  std::size_t fadeOut = 0;
};
ShapeFrames shapeFrames(const ResponseShape& shape, std::size_t frames, std::uint32_t rate);

// The gain of a raised-cosine fade `fadeFrames` long at `offset` frames from
// its silent end: 0 there, rising to 1 at fadeFrames.
double raisedCosineGain(std::size_t offset, std::size_t fadeFrames);

// `channels` (equal lengths, at `rate`) shaped into `shaped`: cut to Start
// and Length, faded in and out, reversed, then stretched with the rate
// conversion's converter. Every channel gets the same treatment, so a true
// stereo response keeps its paths aligned. As-is shapes copy the samples
// untouched. False when the stretch fails; `shaped` then holds nothing of use.
bool shapeResponse(const std::vector<std::vector<float>>& channels, std::uint32_t rate, const ResponseShape& shape,
                   std::vector<std::vector<float>>& shaped);

}  // namespace IRLib
