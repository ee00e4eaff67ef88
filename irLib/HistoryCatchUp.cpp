#include "irLib/HistoryCatchUp.h"

#include <algorithm>
#include <cmath>

#include "irLib/DeferredRelease.h"
#include "irLib/ShapingControls.h"

namespace IRLib {

namespace {

// A round more takes the blocks that came in during the one before; past
// these (or once a round is no shorter than the one before) the worker
// takes what is left.
constexpr int kCatchUpRounds = 4;

bool takesOverRings(const PreparedResponse& prepared, const PlayingHistory& playing) {
  return playing.history != nullptr && prepared.convolver != nullptr && prepared.convolver->channelCount() != 0 &&
         playing.latency == prepared.record.latency && playing.device == prepared.record.device;
}

// Feeds blocks [next, newest) of `from` to `convolver` and `into`; false when
// the past it needs was lost or the preparation was cancelled.
bool feedRound(InputHistory& from, InputHistory& into, MultichannelConvolver& convolver, std::uint64_t& next,
               const CancellationToken* cancel) {
  const std::uint64_t target = from.newest();
  for (; next < target; ++next) {
    if (from.pin(next) != next || cancelRequested(cancel)) return false;
    const float* block[stereoChannels] = {from.block(next, 0), from.block(next, 1)};
    if (target - next > kBlocksBeforeHeard) {
      convolver.absorb(block);
    } else {
      convolver.computeFrom(block);
    }
    into.append(block);
  }
  return true;
}

}  // namespace

std::size_t historyBlocksFor(const PreparedResponse& prepared) {
  const LoadedResponse& record = prepared.record;
  const double stretch = std::max(1.0, stretchRatio(record.shaping.stretch));
  const double frames = record.sourceSeconds() * record.playbackRate() * stretch;
  // Long partitions gather whole groups of blocks: one group more.
  return static_cast<std::size_t>(std::ceil(frames / partitionLength)) + blocksPerLongPartition +
         kHistorySlackBlocks;
}

void catchUpWithPlaying(PreparedResponse& prepared, const PlayingHistory& playing, const CancellationToken* cancel) {
  prepared.history = std::make_shared<InputHistory>(historyBlocksFor(prepared), cancel);
  prepared.caughtUp = false;
  if (!prepared.history->complete()) {
    // Stopped: freed after the preparation has answered.
    DeferredRelease::shared().take(std::move(prepared.history));
    prepared.history.reset();
    return;
  }
  if (!takesOverRings(prepared, playing)) return;
  InputHistory& from = *playing.history;
  InputHistory& into = *prepared.history;
  // A load and a reshaping may both prepare beside the same response.
  std::lock_guard<std::mutex> oneReader(from.readerTurn());
  MultichannelConvolver& convolver = *prepared.convolver;
  // Only what the new response can hear: older input meets none of it.
  const std::uint64_t heard = into.capacity() - kHistorySlackBlocks;
  const std::uint64_t newest = from.newest();
  std::uint64_t next = from.pin(newest > heard ? newest - heard : 0);
  into.startAt(next);
  convolver.continueAtBlock(next);
  bool complete = true;
  // Another round while the rounds shrink: a render faster than real time
  // can outrun this thread, and the worker then takes the rest at the swap.
  std::uint64_t lastRound = ~std::uint64_t{0};
  for (int round = 0; round < kCatchUpRounds && complete; ++round) {
    const std::uint64_t behind = from.newest() - next;
    if (behind == 0 || behind >= lastRound) break;
    lastRound = behind;
    complete = feedRound(from, into, convolver, next, cancel);
  }
  from.unpin();
  // A history lost under a reader left behind leaves the convolver with a
  // gap: it starts on new rings instead (the past then is not heard).
  prepared.caughtUp = complete;
}

}  // namespace IRLib
