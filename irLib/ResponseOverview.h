// IRLib::ResponseOverview: what the editor shows of the engine's response:
// the state of the last load, the file, its rate, channels and length, and
// each channel's lowest and highest sample in a fixed number of columns.
// Made once by the load (on its loader thread) and never changed, so the
// editor draws it without reading the file and without a lock on the engine.
//
// IRLib::ResponseOverviewSlot: the newest overview. Thread contract: the
// loader and the worker publish, any non-audio thread takes `current` (a
// short lock; the audio thread never touches it).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "irLib/CancellationToken.h"
#include "irLib/ResponseLoading.h"

namespace IRLib {

struct ChannelPeaks {
  std::vector<float> lowest;   // one per column, <= 0
  std::vector<float> highest;  // one per column, >= 0
};

class ResponseOverview {
 public:
  enum class State { empty, loading, loaded, failed };
  // Enough for a panel a few hundred pixels wide; a short file gets one
  // column per frame.
  static constexpr std::size_t kColumns = 1024;

  static std::shared_ptr<const ResponseOverview> loading(const std::string& path);
  static std::shared_ptr<const ResponseOverview> failed(const std::string& path, const std::string& reason);
  // Measured in pieces of columns: null once `cancel` (optional) is
  // cancelled between two.
  static std::shared_ptr<const ResponseOverview> measured(const std::string& path, const SourceResponse& source,
                                                          const CancellationToken* cancel = nullptr);

  State state = State::empty;
  std::string path;
  std::string reason;                  // why it failed
  std::uint32_t fileRate = 0;          // the file's own rate (0: none given)
  std::uint64_t frames = 0;            // at fileRate
  std::vector<ChannelPeaks> channels;  // one per file channel

  // The path's last component.
  std::string fileName() const;
};

class ResponseOverviewSlot {
 public:
  // Never throw: an overview that cannot be made (no memory) leaves the
  // empty one in place rather than failing the load.
  void publishLoading(const std::string& path) noexcept;
  // `loaded` is the response as read, or null when the load failed.
  void publishOutcome(const std::string& path, const SourceResponse* loaded, const std::string& reason) noexcept;
  // An overview measured beforehand (a load's, made before its swap).
  void publishMeasured(std::shared_ptr<const ResponseOverview> measured) noexcept { publish(std::move(measured)); }
  std::shared_ptr<const ResponseOverview> current() const;

 private:
  void publish(std::shared_ptr<const ResponseOverview> next) noexcept;

  mutable std::mutex lock;
  std::shared_ptr<const ResponseOverview> newest;
};

}  // namespace IRLib
