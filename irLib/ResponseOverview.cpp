#include "irLib/ResponseOverview.h"

#include <algorithm>

namespace IRLib {
namespace {

// Columns measured between two checks: a 290 s response at 96 kHz has
// about 27000 frames per column.
constexpr std::size_t kColumnsPerPiece = 32;

bool measurePeaks(const std::vector<float>& samples, ChannelPeaks& peaks, const CancellationToken* cancel) {
  const std::size_t frames = samples.size();
  const std::size_t columns = std::min(frames, ResponseOverview::kColumns);
  peaks.lowest.resize(columns, 0.0f);
  peaks.highest.resize(columns, 0.0f);
  for (std::size_t column = 0; column < columns; ++column) {
    if (column % kColumnsPerPiece == 0 && cancelRequested(cancel)) return false;
    const std::size_t begin = column * frames / columns;
    const std::size_t end = (column + 1) * frames / columns;
    // Kept in locals: the compiler then keeps them in registers.
    float lowest = 0.0f;
    float highest = 0.0f;
    for (std::size_t frame = begin; frame < end; ++frame) {
      lowest = std::min(lowest, samples[frame]);
      highest = std::max(highest, samples[frame]);
    }
    peaks.lowest[column] = lowest;
    peaks.highest[column] = highest;
  }
  return true;
}

}  // namespace

std::shared_ptr<const ResponseOverview> ResponseOverview::loading(const std::string& path) {
  auto overview = std::make_shared<ResponseOverview>();
  overview->state = State::loading;
  overview->path = path;
  return overview;
}

std::shared_ptr<const ResponseOverview> ResponseOverview::failed(const std::string& path, const std::string& reason) {
  auto overview = std::make_shared<ResponseOverview>();
  overview->state = State::failed;
  overview->path = path;
  overview->reason = reason;
  return overview;
}

std::shared_ptr<const ResponseOverview> ResponseOverview::measured(const std::string& path,
                                                                   const SourceResponse& source,
                                                                   const CancellationToken* cancel) {
  auto overview = std::make_shared<ResponseOverview>();
  overview->state = State::loaded;
  overview->path = path;
  overview->fileRate = source.sampleRate;
  overview->frames = source.channels.empty() ? 0 : source.channels.front().size();
  overview->channels.resize(source.channels.size());
  for (std::size_t c = 0; c < source.channels.size(); ++c) {
    if (!measurePeaks(source.channels[c], overview->channels[c], cancel)) return nullptr;
  }
  return overview;
}

std::string ResponseOverview::fileName() const {
  const std::string::size_type slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void ResponseOverviewSlot::publishLoading(const std::string& path) noexcept {
  try {
    publish(ResponseOverview::loading(path));
  } catch (...) {
    publish(nullptr);
  }
}

void ResponseOverviewSlot::publishOutcome(const std::string& path, const SourceResponse* loaded,
                                          const std::string& reason) noexcept {
  try {
    publish(loaded != nullptr ? ResponseOverview::measured(path, *loaded) : ResponseOverview::failed(path, reason));
  } catch (...) {
    publish(nullptr);
  }
}

std::shared_ptr<const ResponseOverview> ResponseOverviewSlot::current() const {
  std::lock_guard<std::mutex> guard(lock);
  return newest;
}

void ResponseOverviewSlot::publish(std::shared_ptr<const ResponseOverview> next) noexcept {
  std::shared_ptr<const ResponseOverview> previous;
  {
    std::lock_guard<std::mutex> guard(lock);
    previous.swap(newest);
    newest = std::move(next);
  }
  // A large overview is freed outside the lock.
}

}  // namespace IRLib
