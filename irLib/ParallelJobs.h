// IRLib::runInParallel: the channels of a response converted, stretched or
// transformed side by side, one thread each, instead of one after the other:
// a rebuild of a long response is heard that much sooner.
//
// Thread contract: any thread but the audio one. Job 0 runs on the caller,
// every other job on a thread of its own made for it (which inherits the
// caller's scheduling); the call returns once all have ended. The jobs share
// nothing but what the caller gives them: each must touch only its own
// channel's objects. Where no thread can be made the caller runs the job
// itself. A job that throws does not stop the others; the first exception
// is thrown again on the caller once all have ended.
#pragma once

#include <cstddef>
#include <functional>

namespace IRLib {

// True when job(i) answered true for every i in [0, count).
bool runInParallel(std::size_t count, const std::function<bool(std::size_t)>& job);

}  // namespace IRLib
