#include "irLib/RateConversion.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace IRLib {
namespace {

// Input frames per call: a cancellation is seen within one piece's work.
constexpr std::size_t kPieceFrames = 1 << 16;

struct ConverterDeleter {
  void operator()(soxr* converter) const { soxr_delete(converter); }
};
using ConverterHandle = std::unique_ptr<soxr, ConverterDeleter>;

bool cancelled(const CancellationToken* cancel) { return cancel != nullptr && cancel->isCancelled(); }

// Both conversions share this: the same filter for a new rate and for a
// response stretched in time. `out` becomes `frames` samples long, grown
// piece by piece (no whole-array fill before the first check); what the
// converter does not fill stays silent.
bool resample(const std::vector<float>& in, double fromRate, double toRate, std::vector<float>& out,
              std::size_t frames, const CancellationToken* cancel) {
  out.clear();
  if (cancelled(cancel)) return false;
  out.reserve(frames);
  if (in.empty()) {
    out.resize(frames, 0.0f);
    return true;
  }
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  // Linear phase keeps every arrival where it was; soxr removes its own
  // filter delay, so the output starts with the direct sound.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  ConverterHandle converter(soxr_create(fromRate, toRate, 1, &error, &io, &quality, &runtime));
  if (error != nullptr || !converter) return false;
  // Room for one piece's output and then some: soxr keeps what does not fit.
  const auto roomPerPiece = static_cast<std::size_t>(std::ceil(kPieceFrames * toRate / fromRate)) + kPieceFrames;
  std::size_t consumed = 0;
  std::size_t produced = 0;
  // The input in pieces, then the flush (no input) until the output is whole.
  for (bool flushing = false; produced < frames;) {
    if (cancelled(cancel)) return false;
    out.resize(std::min(frames, produced + roomPerPiece), 0.0f);
    const std::size_t piece = flushing ? 0 : std::min(kPieceFrames, in.size() - consumed);
    std::size_t used = 0;
    std::size_t made = 0;
    error = soxr_process(converter.get(), flushing ? nullptr : in.data() + consumed, piece, &used,
                         out.data() + produced, out.size() - produced, &made);
    if (error != nullptr || (!flushing && used == 0 && made == 0)) return false;
    consumed += used;
    produced += made;
    if (flushing && made == 0) break;
    flushing = consumed == in.size();
  }
  out.resize(frames, 0.0f);
  return true;
}

}  // namespace

std::uint64_t convertedFrames(std::uint64_t frames, std::uint32_t fromRate, std::uint32_t toRate) {
  if (frames == 0 || fromRate == 0 || toRate == 0) return frames;
  const auto converted = static_cast<std::uint64_t>(
      std::llround(static_cast<double>(frames) * static_cast<double>(toRate) / static_cast<double>(fromRate)));
  return converted > 0 ? converted : 1;
}

bool convertRate(const std::vector<float>& in, std::uint32_t fromRate, std::uint32_t toRate, std::vector<float>& out,
                 const CancellationToken* cancel) {
  if (fromRate == 0 || toRate == 0 || cancelled(cancel)) return false;
  return resample(in, fromRate, toRate, out, static_cast<std::size_t>(convertedFrames(in.size(), fromRate, toRate)),
                  cancel);
}

std::uint64_t stretchedFrames(std::uint64_t frames, double factor) {
  if (frames == 0 || !(factor > 0.0)) return frames;
  const auto stretched = static_cast<std::uint64_t>(std::llround(static_cast<double>(frames) * factor));
  return stretched > 0 ? stretched : 1;
}

bool stretchInTime(const std::vector<float>& in, double factor, std::vector<float>& out) {
  if (!(factor > 0.0) || !std::isfinite(factor)) return false;
  // Any rate pair of this ratio gives the same samples; 1 Hz keeps it exact.
  return resample(in, 1.0, factor, out, static_cast<std::size_t>(stretchedFrames(in.size(), factor)), nullptr);
}

}  // namespace IRLib
