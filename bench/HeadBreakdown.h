// Where the zero-latency head's time goes: IRLib::HeadConvolver driven in
// 64-frame calls on the response cut after its direct part, after the
// 64-sample partitions and after the 512-sample partitions, each the thread
// CPU clock per audio second of the best of three runs in this process; the
// differences are each part's share. Built once per flavour, with the
// engine's library.
//
// Thread contract: called from the benchmark's main thread.
#pragma once

#include "bench/ZeroLatencyRows.h"

namespace bench {

HeadShares measureHeadShares(const StereoSignal& response, const StereoSignal& input);

}  // namespace bench
