#include "StreamVerifier.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <cstdlib>

#include "ReferenceConvolution.h"

namespace soak {

namespace {

constexpr std::uint64_t kLatency = 8192;     // the effect's reported delay and output priming
constexpr std::uint64_t kEngineBlock = 4096;
// Single-precision transforms and accumulation against the double-precision
// reference, relative to the block's expected peak (the engine tests hold
// 2e-6 on whole streams).
constexpr double kTolerance = 1e-5;
constexpr std::uint64_t kBlocksPerReference = 32;
constexpr std::size_t kMaxReportedFailures = 20;
constexpr std::uint64_t kMaxQueuedFrames = 65536;
// Samples after a call's start over which a level moves to a new value.
constexpr std::uint64_t kLevelRamp = 64;

struct BlockReference {
  std::vector<double> dry[2];
  std::vector<double> wet[2];
};

// Dry and wet signals of engine blocks [firstBlock, endBlock) of an epoch
// that began at epochStart with this impulse response (null: none, the wet
// signal is silence). The convolution starts from enough history for every
// partition; before the epoch the engine held nothing.
BlockReference referenceFor(const ImpulseFixture* fixture, std::uint64_t epochStart,
                            std::uint64_t firstBlock, std::uint64_t endBlock) {
  const std::uint64_t partitions = fixture ? (fixture->left.size() + kEngineBlock - 1) / kEngineBlock : 0;
  const std::uint64_t historyBlock = firstBlock > partitions + 1 ? firstBlock - partitions - 1 : 0;
  const std::size_t length = static_cast<std::size_t>((endBlock - historyBlock) * kEngineBlock);
  const std::size_t skip = static_cast<std::size_t>((firstBlock - historyBlock) * kEngineBlock);
  BlockReference reference;
  for (int channel = 0; channel < 2; ++channel) {
    std::vector<double> input(length);
    for (std::size_t t = 0; t < length; ++t)
      input[t] = inputSample(epochStart + historyBlock * kEngineBlock + t, channel);
    reference.dry[channel].assign(input.begin() + static_cast<std::ptrdiff_t>(skip), input.end());
    reference.wet[channel].assign(length - skip, 0.0);
    if (!fixture) continue;
    const std::vector<float>& response = channel == 0 ? fixture->left : fixture->right;
    const std::vector<double> h(response.begin(), response.end());
    const std::vector<double> convolved = reference::linearConvolution(input, h);
    for (std::size_t t = skip; t < length; ++t)
      reference.wet[channel][t - skip] = 0.1 * convolved[t];
  }
  return reference;
}

}  // namespace

StreamVerifier::StreamVerifier(std::vector<ImpulseFixture> fixtureList, LevelSets levels)
    : fixtures(std::move(fixtureList)) {
  for (float dry : levels.dry)
    for (float wet : levels.wet)
      for (float out : levels.output) gainPairs.emplace_back(dry * out, wet * out);
}

void StreamVerifier::addCall(const CallRecord& call, const float* left, const float* right) {
  Event event;
  event.call = call;
  event.left.assign(left, left + call.frames);
  event.right.assign(right, right + call.frames);
  {
    std::unique_lock<std::mutex> guard(queueLock);
    queueDrained.wait(guard, [this] { return queuedFrames < kMaxQueuedFrames; });
    queuedFrames += call.frames;
    queue.push_back(std::move(event));
  }
  queueChanged.notify_one();
}

void StreamVerifier::addLoad(std::uint32_t number, int fixtureIndex) {
  Event event;
  event.isLoad = true;
  event.loadNumber = number;
  event.fixtureIndex = fixtureIndex;
  {
    std::lock_guard<std::mutex> guard(queueLock);
    queue.push_back(std::move(event));
  }
  queueChanged.notify_one();
}

void StreamVerifier::finish() {
  {
    std::lock_guard<std::mutex> guard(queueLock);
    finished = true;
  }
  queueChanged.notify_one();
}

VerifierFigures StreamVerifier::figures() const {
  std::lock_guard<std::mutex> guard(figuresLock);
  return totals;
}

void StreamVerifier::fail(const std::string& text) {
  std::lock_guard<std::mutex> guard(figuresLock);
  if (totals.failures.size() < kMaxReportedFailures) totals.failures.push_back(text);
}

float StreamVerifier::output(int channel, std::uint64_t position) const {
  const auto index = static_cast<std::size_t>(position - bufferStart);
  return channel == 0 ? bufferedLeft[index] : bufferedRight[index];
}

void StreamVerifier::run() {
  for (;;) {
    std::deque<Event> batch;
    bool ended;
    {
      std::unique_lock<std::mutex> guard(queueLock);
      queueChanged.wait(guard, [this] { return !queue.empty() || finished; });
      batch.swap(queue);
      queuedFrames = 0;
      ended = finished;
    }
    queueDrained.notify_all();
    for (Event& event : batch) take(event);
    while (resolveFirstLoad(ended)) {
    }
    if (ended) {
      checkEpoch(bufferedEnd(), true);
      return;
    }
    const std::uint64_t safe = pending.empty() ? bufferedEnd() : std::min(pending.front().low, bufferedEnd());
    checkEpoch(safe, false);
    dropCheckedOutput();
  }
}

void StreamVerifier::take(Event& event) {
  if (!event.isLoad) {
    takeCall(event);
    return;
  }
  PendingLoad load;
  load.number = event.loadNumber;
  load.fixtureIndex = event.fixtureIndex;
  load.low = lastCallEnd;
  pending.push_back(load);
}

void StreamVerifier::takeCall(Event& event) {
  const CallRecord& call = event.call;
  if (call.start != lastCallEnd) {
    std::ostringstream text;
    text << "host bookkeeping: call at " << call.start << " after output up to " << lastCallEnd;
    fail(text.str());
  }
  bufferedLeft.insert(bufferedLeft.end(), event.left.begin(), event.left.end());
  bufferedRight.insert(bufferedRight.end(), event.right.begin(), event.right.end());
  lastCallEnd = call.start + call.frames;
  callStarts.push_back(call.start);
  for (PendingLoad& load : pending) {
    // A call that ended before the load started ran entirely in the old epoch.
    if (call.loadsStartedAtEnd < load.number) load.low = lastCallEnd;
    // A call that started after the load ended runs entirely in the new one.
    if (!load.highKnown && call.loadsCompletedAtStart >= load.number) {
      load.high = call.start;
      load.highKnown = true;
    }
  }
  std::lock_guard<std::mutex> guard(figuresLock);
  totals.maxBufferedFrames = std::max<std::uint64_t>(totals.maxBufferedFrames, bufferedLeft.size());
}

bool StreamVerifier::resolveFirstLoad(bool streamEnded) {
  if (pending.empty()) return false;
  const PendingLoad load = pending.front();
  const bool engineLoad = fixtures[static_cast<std::size_t>(load.fixtureIndex)].loads;
  const std::uint64_t needed = load.high + kLatency + kEngineBlock;
  if (!streamEnded && (!load.highKnown || bufferedEnd() < needed)) return false;

  const std::uint64_t from = std::max(load.low, epoch.start);
  const std::uint64_t to = load.highKnown ? load.high : bufferedEnd();
  std::uint64_t start = 0;
  const bool found = findEpochStart(load, from, start);
  pending.pop_front();
  if (!found) {
    if (!load.highKnown) {
      // The stream stopped before the load ended: it never took effect.
      std::lock_guard<std::mutex> guard(figuresLock);
      ++totals.loadsWithoutEffect;
      return true;
    }
    std::ostringstream text;
    text << "load " << load.number << " of " << fixtures[static_cast<std::size_t>(load.fixtureIndex)].name
         << ": no start in [" << from << ", " << to << "] explains the output that follows ("
         << describeOutput(load, from) << ")";
    fail(text.str());
    // Nothing after this point can be aligned; check no further.
    epoch.fixtureIndex = kUnaligned;
    return true;
  }
  checkEpoch(start, true);
  epoch = Epoch{start, engineLoad ? load.fixtureIndex : -1, start};
  std::lock_guard<std::mutex> guard(figuresLock);
  ++(engineLoad ? totals.engineEpochs : totals.dryEpochs);
  return true;
}

bool StreamVerifier::findEpochStart(const PendingLoad& load, std::uint64_t from, std::uint64_t& start) {
  const int responseIndex = fixtures[static_cast<std::size_t>(load.fixtureIndex)].loads ? load.fixtureIndex : -1;
  const std::uint64_t end = bufferedEnd();
  const std::uint64_t to = std::min(load.highKnown ? load.high : end, end);
  // Length of the run of exact silence from each position, computed backwards.
  const std::uint64_t scanEnd = std::min(end, to + kLatency);
  std::vector<std::uint32_t> silentRun(static_cast<std::size_t>(scanEnd - from + 1), 0);
  for (std::uint64_t p = scanEnd; p-- > from;) {
    const bool silent = output(0, p) == 0.0f && output(1, p) == 0.0f;
    silentRun[static_cast<std::size_t>(p - from)] = silent ? silentRun[static_cast<std::size_t>(p - from + 1)] + 1 : 0;
  }
  // The next load may take effect before this one's silence is over.
  const std::uint64_t nextLoadLow = pending.size() > 1 ? std::min(end, pending[1].low) : end;
  for (std::uint64_t p = from; p <= to && p < end; ++p) {
    const std::uint64_t run = silentRun[static_cast<std::size_t>(p - from)];
    const bool reachesEnd = p + run >= nextLoadLow;
    if (run < kLatency && !reachesEnd) continue;
    const std::uint64_t blockStart = p + kLatency;
    if (blockStart >= nextLoadLow) {
      start = p;
      return true;
    }
    const Epoch candidate{p, responseIndex, p};
    const std::uint64_t checkEnd = std::min(nextLoadLow, blockStart + kEngineBlock);
    if (blockError(candidate, blockStart, checkEnd, false) <= kTolerance) {
      start = p;
      return true;
    }
  }
  return false;
}

std::string StreamVerifier::describeOutput(const PendingLoad& load, std::uint64_t from) {
  std::uint64_t silent = 0;
  while (from + silent < bufferedEnd() && output(0, from + silent) == 0.0f && output(1, from + silent) == 0.0f)
    ++silent;
  std::uint64_t copied = 0;
  while (from + copied < bufferedEnd() && output(0, from + copied) == inputSample(from + copied, 0) &&
         output(1, from + copied) == inputSample(from + copied, 1))
    ++copied;
  std::ostringstream text;
  const ImpulseFixture& fixture = fixtures[static_cast<std::size_t>(load.fixtureIndex)];
  if (silent >= kLatency && from + kLatency + kEngineBlock <= bufferedEnd()) {
    // The gains that fit the first block best tell a wrong level from a wrong alignment.
    const BlockReference reference = referenceFor(fixture.loads ? &fixture : nullptr, from, 0, 1);
    double dd = 0.0, dw = 0.0, ww = 0.0, dy = 0.0, wy = 0.0;
    for (int channel = 0; channel < 2; ++channel) {
      for (std::size_t t = 0; t < kEngineBlock; ++t) {
        const double d = reference.dry[channel][t], w = reference.wet[channel][t];
        const double y = output(channel, from + kLatency + t);
        dd += d * d, dw += d * w, ww += w * w, dy += d * y, wy += w * y;
      }
    }
    if (fixture.loads) {
      const double determinant = dd * ww - dw * dw;
      text << "its first block fits dry gain " << (dy * ww - wy * dw) / determinant << " and wet gain "
           << (wy * dd - dy * dw) / determinant << "; ";
    } else {
      text << "its first block fits dry gain " << dy / dd << "; ";
    }
  }
  text << silent << " silent samples, then " << bufferedEnd() - from - silent << " more; " << copied
       << " samples copied from the input";
  return text.str();
}

void StreamVerifier::checkEpoch(std::uint64_t upTo, bool closing) {
  if (epoch.fixtureIndex == kUnaligned || upTo <= epoch.checkedTo) return;
  const std::uint64_t from = epoch.checkedTo;
  checkEngine(from, upTo);
  if (closing) {
    const std::uint64_t partialFrom = epoch.checkedTo;
    if (partialFrom < upTo && epoch.fixtureIndex != kUnaligned) blockError(epoch, partialFrom, upTo, true);
    epoch.checkedTo = upTo;
  }
  std::lock_guard<std::mutex> guard(figuresLock);
  totals.samplesChecked += epoch.checkedTo - from;
}

void StreamVerifier::checkEngine(std::uint64_t from, std::uint64_t to) {
  const std::uint64_t silenceEnd = epoch.start + kLatency;
  for (std::uint64_t p = from; p < std::min(to, silenceEnd); ++p) {
    if (output(0, p) != 0.0f || output(1, p) != 0.0f) {
      std::ostringstream text;
      text << "epoch from " << epoch.start << ": sample " << p - epoch.start
           << " of the 8192-sample silence after the load is not silent";
      fail(text.str());
      epoch.fixtureIndex = kUnaligned;
      return;
    }
  }
  epoch.checkedTo = std::max(from, std::min(to, silenceEnd));
  // Whole engine blocks only; the last partial one when the epoch closes.
  while (epoch.checkedTo + kEngineBlock <= to && epoch.fixtureIndex != kUnaligned) {
    const std::uint64_t blocks = std::min(kBlocksPerReference, (to - epoch.checkedTo) / kEngineBlock);
    const std::uint64_t end = epoch.checkedTo + blocks * kEngineBlock;
    if (blockError(epoch, epoch.checkedTo, end, true) > kTolerance) {
      epoch.fixtureIndex = kUnaligned;
      return;
    }
    epoch.checkedTo = end;
  }
}

double StreamVerifier::blockError(const Epoch& at, std::uint64_t from, std::uint64_t to, bool report) {
  const ImpulseFixture* fixture = at.fixtureIndex >= 0 ? &fixtures[static_cast<std::size_t>(at.fixtureIndex)] : nullptr;
  const std::uint64_t firstBlock = (from - at.start - kLatency) / kEngineBlock;
  const std::uint64_t endBlock = (to - at.start - kLatency + kEngineBlock - 1) / kEngineBlock;
  const BlockReference reference = referenceFor(fixture, at.start, firstBlock, endBlock);
  double worst = 0.0;
  for (std::uint64_t block = firstBlock; block < endBlock; ++block) {
    const std::uint64_t blockFrom = std::max(from, at.start + kLatency + block * kEngineBlock);
    const std::uint64_t blockTo = std::min(to, at.start + kLatency + (block + 1) * kEngineBlock);
    // Each stretch between two call starts has one pair of gains; the ramp
    // after a call's start is left out.
    double best = 0.0;
    std::uint64_t stretchFrom = blockFrom;
    while (stretchFrom < blockTo) {
      auto next = std::upper_bound(callStarts.begin(), callStarts.end(), stretchFrom);
      const std::uint64_t stretchTo = next == callStarts.end() ? blockTo : std::min<std::uint64_t>(blockTo, *next);
      // The ramp of the latest call start at or before the stretch.
      const std::uint64_t lastStart = next == callStarts.begin() ? 0 : *(next - 1);
      const std::uint64_t checkFrom = std::max(stretchFrom, std::min(stretchTo, lastStart + kLevelRamp));
      double stretchBest = checkFrom < stretchTo ? INFINITY : 0.0;
      for (const auto& [dryGain, wetGain] : gainPairs) {
        if (checkFrom >= stretchTo) break;
        double peak = 0.0, error = 0.0;
        for (int channel = 0; channel < 2; ++channel) {
          for (std::uint64_t p = checkFrom; p < stretchTo; ++p) {
            const std::size_t t = static_cast<std::size_t>(p - at.start - kLatency - firstBlock * kEngineBlock);
            const double expected = dryGain * reference.dry[channel][t] + wetGain * reference.wet[channel][t];
            peak = std::max(peak, std::fabs(expected));
            error = std::max(error, std::fabs(static_cast<double>(output(channel, p)) - expected));
          }
        }
        stretchBest = std::min(stretchBest, peak > 0.0 ? error / peak : error);
      }
      best = std::max(best, stretchBest);
      stretchFrom = stretchTo;
    }
    worst = std::max(worst, best);
    if (report && best > kTolerance) {
      std::ostringstream text;
      text << "epoch from " << at.start << " (" << (fixture ? fixture->name : "no response") << "): block " << block
           << " at output " << blockFrom << " is off by " << best
           << " of its peak for every level combination between two call starts";
      fail(text.str());
      return worst;
    }
  }
  if (report) {
    std::lock_guard<std::mutex> guard(figuresLock);
    totals.worstRelativeError = std::max(totals.worstRelativeError, worst);
  }
  return worst;
}

void StreamVerifier::dropCheckedOutput() {
  std::uint64_t keepFrom = epoch.fixtureIndex == kUnaligned ? bufferedEnd() : epoch.checkedTo;
  if (!pending.empty()) keepFrom = std::min(keepFrom, pending.front().low);
  while (bufferStart < keepFrom && !bufferedLeft.empty()) {
    bufferedLeft.pop_front();
    bufferedRight.pop_front();
    ++bufferStart;
  }
  // The start at or before the buffer's first sample still sets its ramp.
  while (callStarts.size() > 1 && callStarts[1] <= bufferStart) callStarts.pop_front();
}

}  // namespace soak
