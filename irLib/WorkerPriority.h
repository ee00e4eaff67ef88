// IRLib::WorkerPriority: the scheduling class of the engine's own threads.
//
// A block's work has a deadline of one engine block, and with many engines
// on few cores the time-sharing scheduler leaves a worker off its core for
// longer than that whenever others are runnable. The worker therefore runs
// at the lowest real-time priority: above every normal thread, below every
// host's audio thread, and among workers first come, first served, which
// with equal deadlines serves the most urgent block first. Loads and rate
// conversions are long and have no deadline: they run at normal priority,
// where they cannot hold up the workers of other engines.
//
// Thread contract: each function changes the calling thread only.
#pragma once

namespace IRLib {

// The threads' names (as top and debuggers show them, at most 15 characters).
constexpr const char* kWorkerThreadName = "qm-engine";
constexpr const char* kConversionThreadName = "qm-rate-change";
constexpr const char* kLoaderThreadName = "qm-load";

// False, leaving the thread as it was, where the system refuses real-time
// scheduling (no CAP_SYS_NICE and an RLIMIT_RTPRIO of 0).
bool enterWorkerPriority();
void enterNormalPriority();

}  // namespace IRLib
