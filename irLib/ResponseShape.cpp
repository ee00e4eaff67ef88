#include "irLib/ResponseShape.h"

#include <algorithm>
#include <cmath>

#include "irLib/ParallelJobs.h"
#include "irLib/RateConversion.h"

namespace IRLib {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Seconds to frames, never below 0 and never above `most`.
std::size_t framesOf(double seconds, std::uint32_t rate, std::size_t most) {
  if (!(seconds > 0.0)) return 0;
  const double frames = std::round(seconds * static_cast<double>(rate));
  if (!(frames < static_cast<double>(most))) return most;
  return static_cast<std::size_t>(frames);
}

void applyFades(std::vector<float>& piece, const ShapeFrames& frames) {
  for (std::size_t i = 0; i < frames.fadeIn; ++i)
    piece[i] = static_cast<float>(static_cast<double>(piece[i]) * raisedCosineGain(i, frames.fadeIn));
  const std::size_t last = piece.size() - 1;
  for (std::size_t i = 0; i < frames.fadeOut; ++i)
    piece[last - i] = static_cast<float>(static_cast<double>(piece[last - i]) * raisedCosineGain(i, frames.fadeOut));
}

}  // namespace

bool ResponseShape::isAsIs() const {
  return start <= 0.0 && !(length < std::numeric_limits<double>::infinity()) && fadeIn <= 0.0 && fadeOut <= 0.0 &&
         stretch == 1.0 && !reverse;
}

bool ResponseShape::operator==(const ResponseShape& other) const {
  return start == other.start && length == other.length && fadeIn == other.fadeIn && fadeOut == other.fadeOut &&
         stretch == other.stretch && reverse == other.reverse;
}

ShapeFrames shapeFrames(const ResponseShape& shape, std::size_t frames, std::uint32_t rate) {
  ShapeFrames result;
  if (frames == 0) return result;
  result.start = framesOf(shape.start, rate, frames - 1);
  const std::size_t rest = frames - result.start;
  result.length = shape.length < std::numeric_limits<double>::infinity() ? framesOf(shape.length, rate, rest) : rest;
  result.length = std::max<std::size_t>(result.length, 1);
  result.fadeIn = framesOf(shape.fadeIn, rate, result.length);
  result.fadeOut = framesOf(shape.fadeOut, rate, result.length);
  return result;
}

double raisedCosineGain(std::size_t offset, std::size_t fadeFrames) {
  if (offset >= fadeFrames) return 1.0;
  return 0.5 - 0.5 * std::cos(kPi * static_cast<double>(offset) / static_cast<double>(fadeFrames));
}

bool shapeResponse(const std::vector<std::vector<float>>& channels, std::uint32_t rate, const ResponseShape& shape,
                   std::vector<std::vector<float>>& shaped) {
  if (shape.isAsIs()) {
    shaped = channels;
    return true;
  }
  shaped.assign(channels.size(), {});
  // The channels side by side, each through a converter of its own.
  return runInParallel(channels.size(), [&](std::size_t c) {
    const std::vector<float>& source = channels[c];
    if (source.empty()) return true;
    const ShapeFrames frames = shapeFrames(shape, source.size(), rate);
    const auto first = source.begin() + static_cast<std::ptrdiff_t>(frames.start);
    std::vector<float> piece(first, first + static_cast<std::ptrdiff_t>(frames.length));
    applyFades(piece, frames);
    if (shape.reverse) std::reverse(piece.begin(), piece.end());
    if (shape.stretch == 1.0) {
      shaped[c] = std::move(piece);
      return true;
    }
    return stretchInTime(piece, shape.stretch, shaped[c]);
  });
}

}  // namespace IRLib
