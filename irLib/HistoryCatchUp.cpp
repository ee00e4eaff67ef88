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
// Blocks absorbed in one go (between two looks at the cancellation).
constexpr std::uint64_t kBlocksPerRun = 32;

bool takesOverRings(const PreparedResponse& prepared, const PlayingHistory& playing) {
  return playing.history != nullptr && prepared.convolver != nullptr && prepared.convolver->channelCount() != 0 &&
         playing.latency == prepared.record.latency && playing.device == prepared.record.device;
}

// Copies blocks [next, newest) of `from` into `into`, each pinned while it is
// copied: the catch-up holds a pin only as long as a copy takes, never while
// it computes. False when the next block was lost before it was copied.
bool copyRound(InputHistory& from, InputHistory& into, std::uint64_t& next) {
  const std::uint64_t target = from.newest();
  bool whole = true;
  for (; next < target; ++next) {
    if (from.pin(next) != next) {
      whole = false;
      break;
    }
    const float* block[stereoChannels] = {from.block(next, 0), from.block(next, 1)};
    into.append(block);
  }
  from.unpin();
  return whole;
}

// Feeds blocks [first, end) of `into` to `convolver`: the last
// kBlocksBeforeHeard computed whole, the ones before only absorbed, a run at
// a time, the channels side by side. False when cancelled or a thread could
// not use the device (the convolver then has a gap).
bool feed(const InputHistory& into, MultichannelConvolver& convolver, std::uint64_t first, std::uint64_t end,
          const CancellationToken* cancel) {
  const std::uint64_t computedFrom = end > kBlocksBeforeHeard ? std::max(first, end - kBlocksBeforeHeard) : first;
  auto from = [&into](std::uint64_t start) {
    return [&into, start](std::size_t i, std::size_t channel) { return into.block(start + i, channel); };
  };
  for (std::uint64_t start = first; start < computedFrom; start += kBlocksPerRun) {
    if (cancelRequested(cancel)) return false;
    const std::uint64_t count = std::min(kBlocksPerRun, computedFrom - start);
    if (!convolver.absorbBlocks(count, from(start))) return false;
  }
  if (cancelRequested(cancel)) return false;
  return computedFrom == end || convolver.computeBlocks(end - computedFrom, from(computedFrom));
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
  MultichannelConvolver& convolver = *prepared.convolver;
  // Only what the new response can hear: older input meets none of it.
  const std::uint64_t heard = into.capacity() - kHistorySlackBlocks;
  // A load and a reshaping may both prepare beside the same response.
  std::lock_guard<std::mutex> oneReader(from.readerTurn());
  std::uint64_t first = 0;
  std::uint64_t next = 0;
  bool copied = false;
  // A copy that lost its oldest blocks to a worker running far ahead starts
  // again from the newest: nothing was fed yet.
  for (int attempt = 0; attempt < kCatchUpRounds && !copied; ++attempt) {
    const std::uint64_t newest = from.newest();
    first = next = from.pin(newest > heard ? newest - heard : 0);
    into.startAt(first);
    copied = copyRound(from, into, next);
  }
  if (!copied) return;
  convolver.continueAtBlock(first);
  bool fed = feed(into, convolver, first, next, cancel);
  // Another round while the rounds shrink: a render faster than real time
  // can outrun this thread, and the worker then takes the rest at the swap.
  std::uint64_t lastRound = next - first;
  for (int round = 1; round < kCatchUpRounds && fed; ++round) {
    const std::uint64_t behind = from.newest() - next;
    if (behind == 0 || behind >= lastRound || behind > heard) break;
    lastRound = behind;
    const std::uint64_t roundStart = next;
    const bool whole = copyRound(from, into, next);
    fed = feed(into, convolver, roundStart, next, cancel);
    if (!whole) break;  // the worker sees the gap and starts on new rings
  }
  prepared.caughtUp = fed;
}

}  // namespace IRLib
