// Checks the soak's output stream against what the effect must produce,
// while the run goes on, so that no copy of the whole stream is kept.
//
// The stream is a sequence of epochs, each begun by a load (the first by
// the stream's start); each is 8192 samples of exact silence, then
// dry x (input) + wet x 0.1 x (impulse response * input since the load),
// the linear convolution in double precision, where the wet part is silence
// before the first load and after a failed one (no impulse response: the
// dry path alone, delayed by the reported latency). Levels change only where a
//   host call starts, and move over the effect's level ramp: between two
//   call starts (less the ramp after each) the two gains must be one of the
//   level combinations the automation can set, so a gain change anywhere
//   else, a lost, doubled or reordered sample all fail.
// Where an epoch begins is not observable directly: the host knows only
// which calls ran before a load started and after it ended. The verifier
// searches that window for the one start that explains the output.
//
// Thread contract: addCall from the audio thread, addLoad from the thread
// that loads, finish once both have stopped; run() on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "SoakSignals.h"

namespace soak {

struct LevelSets {
  std::vector<float> dry{0.25f, 0.5f, 1.0f};
  std::vector<float> wet{0.5f, 1.0f, 2.0f};
  std::vector<float> output{0.5f, 1.0f};
};

struct CallRecord {
  std::uint64_t start = 0;
  std::uint32_t frames = 0;
  std::uint32_t loadsCompletedAtStart = 0;
  std::uint32_t loadsStartedAtEnd = 0;
};

struct VerifierFigures {
  std::uint64_t samplesChecked = 0;
  std::uint32_t engineEpochs = 0;
  std::uint32_t dryEpochs = 0;  // begun by a failed load: the dry path alone
  std::uint32_t loadsWithoutEffect = 0;  // ended after the last output
  double worstRelativeError = 0.0;
  std::uint64_t maxBufferedFrames = 0;
  std::vector<std::string> failures;
};

class StreamVerifier {
 public:
  StreamVerifier(std::vector<ImpulseFixture> fixtures, LevelSets levels);

  // Blocks while about a second of audio waits unchecked, so the soak's own
  // memory stays bounded and the resident size measures the plug-in.
  void addCall(const CallRecord& call, const float* left, const float* right);
  // Load `number` (1, 2, ... in order) of fixtures[fixtureIndex]; called
  // before the load starts.
  void addLoad(std::uint32_t number, int fixtureIndex);
  void finish();

  // Checks until finish() and all data are through; then the figures.
  void run();
  VerifierFigures figures() const;

 private:
  struct Event {
    bool isLoad = false;
    CallRecord call;
    std::uint32_t loadNumber = 0;
    int fixtureIndex = -1;
    std::vector<float> left, right;
  };
  struct PendingLoad {
    std::uint32_t number = 0;
    int fixtureIndex = -1;
    std::uint64_t low = 0;        // the epoch starts at or after this position
    std::uint64_t high = 0;       // and at or before this one, once known
    bool highKnown = false;
  };
  static constexpr int kUnaligned = -2;  // nothing after a failure can be aligned
  struct Epoch {
    std::uint64_t start = 0;
    int fixtureIndex = -1;  // -1: no response, the dry path alone; kUnaligned: checking stopped
    std::uint64_t checkedTo = 0;
  };

  void take(Event& event);
  void takeCall(Event& event);
  bool resolveFirstLoad(bool streamEnded);
  bool findEpochStart(const PendingLoad& load, std::uint64_t from, std::uint64_t& start);
  void checkEpoch(std::uint64_t upTo, bool closing);
  void checkEngine(std::uint64_t from, std::uint64_t to);
  // Largest error of the best level combination for output [from, to) of
  // the epoch, relative to the expected peak.
  double blockError(const Epoch& epoch, std::uint64_t from, std::uint64_t to, bool report);
  void dropCheckedOutput();
  void fail(const std::string& text);
  std::string describeOutput(const PendingLoad& load, std::uint64_t from);
  float output(int channel, std::uint64_t position) const;
  std::uint64_t bufferedEnd() const { return bufferStart + bufferedLeft.size(); }

  const std::vector<ImpulseFixture> fixtures;
  std::vector<std::pair<float, float>> gainPairs;  // (dry x out, wet x out)

  mutable std::mutex queueLock;
  std::condition_variable queueChanged;
  std::condition_variable queueDrained;
  std::deque<Event> queue;
  std::uint64_t queuedFrames = 0;
  bool finished = false;

  // Owned by the thread in run().
  std::uint64_t bufferStart = 0;
  std::deque<float> bufferedLeft, bufferedRight;
  std::uint64_t lastCallEnd = 0;
  // Where the calls still buffered started: where a level may change.
  std::deque<std::uint64_t> callStarts;
  std::deque<PendingLoad> pending;
  Epoch epoch;

  mutable std::mutex figuresLock;
  VerifierFigures totals;
};

}  // namespace soak
