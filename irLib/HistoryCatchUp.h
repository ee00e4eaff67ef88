// IRLib::catchUpWithPlaying: brings a response prepared while another plays
// up to the input that one has heard, so that the worker can swap it in on
// the same rings and it plays on the past as if it had been there from the
// start. The blocks the new response can hear are read from the playing
// response's InputHistory: all but the last kBlocksBeforeHeard only move its
// delay lines on (MultichannelConvolver::absorb), those are computed whole.
// Blocks that come in meanwhile are taken in a few more rounds; the worker
// takes the last few itself at the swap.
//
// Thread contract: the preparing thread (loader or helper), the playing
// history's one reader; its writer, the worker, goes on meanwhile.
#pragma once

#include <memory>

#include "irLib/CancellationToken.h"
#include "irLib/InputHistory.h"
#include "irLib/LatencyMode.h"
#include "irLib/LoadedResponse.h"

namespace IRLib {

// The response that plays, as far as a new one prepared beside it needs it.
struct PlayingHistory {
  // Null while nothing plays through the device's rings.
  std::shared_ptr<InputHistory> history;
  LatencyMode latency = LatencyMode::engineBlocks;
  std::int32_t device = 0;
};

// Engine blocks of history `prepared` needs: its longest response, for
// every stretch up to what its record has, or the whole file at the
// playback rate, whichever is longer.
std::size_t historyBlocksFor(const PreparedResponse& prepared);

// Gives `prepared` a history of its own and, when it can take over the rings
// of the response playing (same device and latency mode, both with a part on
// the device), brings its convolver up to that one's history; then
// prepared.caughtUp is true. Once `cancel` is cancelled while the history is
// made, prepared.history is null (freed on DeferredRelease's thread). Throws
// what allocation throws.
void catchUpWithPlaying(PreparedResponse& prepared, const PlayingHistory& playing,
                        const CancellationToken* cancel = nullptr);

}  // namespace IRLib
