// IRLib::HeadSegment: one stretch of the head, convolved as uniform
// partitions through FFTW with a frequency-domain delay line. A segment of
// partition length B covers response samples [B, end): its first partition
// needs input at least one partition old, so its part of each partition of
// output is ready the moment the partition of input before it is complete.
// Longer partitions further into the head keep the work per sample low.
//
// Thread contract: as HeadConvolver's: prepare() on a non-audio thread,
// process() and reset() on the audio thread without allocating or locking.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "irLib/HeadConvolver.h"

namespace IRLib {

class HeadSegment {
 public:
  HeadSegment();
  ~HeadSegment();
  HeadSegment(HeadSegment&&) noexcept;
  HeadSegment& operator=(HeadSegment&&) noexcept;

  // False when memory or a plan could not be had.
  bool prepare(const std::vector<HeadPath>& paths, std::size_t channels, std::size_t partitionLength,
               std::size_t end);
  // Samples until this segment's next partition boundary.
  std::size_t untilBoundary() const { return partition - filled; }
  // Takes `count` input samples per channel (never past the boundary) and
  // adds this segment's output for them into sums[output].
  void process(const float* const* inputs, float* const* sums, std::size_t count);
  void reset();

 private:
  struct Buffers;
  struct PreparedPath {
    std::size_t input = 0;
    std::size_t output = 0;
    std::size_t partitions = 0;
  };

  void completePartition();
  void accumulate(std::size_t output);

  std::size_t partition = 1;
  std::size_t bins = 0;
  std::size_t binStride = 0;
  std::size_t channels = 0;
  std::size_t slots = 0;
  std::size_t ringPosition = 0;
  std::size_t filled = 0;
  std::vector<PreparedPath> paths;
  std::unique_ptr<Buffers> buffers;
};

}  // namespace IRLib
