// One convolver under test. The benchmark loads it from the impulse-response
// file and then feeds it the input in blocks of callbackFrames(), as fast as
// it takes them.
//
// Thread contract: a contender is created, driven and destroyed on one
// thread (the benchmark's stand-in for the host's audio thread); whatever
// threads it starts are its own and must be idle once process() returns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class Contender {
 public:
  virtual ~Contender() = default;

  // Short name for the table ("zita uniform", "ours (host)").
  virtual std::string name() const = 0;
  // Reads the stereo WAV file and prepares the spectra; false on failure
  // (reason() tells why).
  virtual bool load(const std::string& wavPath) = 0;
  // Frames per process() call: 512 for an audio callback, 4096 for a
  // contender that is handed whole engine blocks.
  virtual unsigned callbackFrames() const = 0;
  // Called between the load and the first process(), outside every timing:
  // room for a contender to let its own threads come up.
  virtual void settle() {}
  virtual bool process(const float* const* inputs, float* const* outputs, unsigned frames) = 0;
  // Called once before the calls paced at the audio rate, where a contender
  // may stop waiting for its own threads as a host's callback would.
  virtual void beginPacedCalls() {}

  // Delay of the output in frames; negative when unknown (then the
  // benchmark finds it by comparison with the reference).
  virtual int latencyFrames() const { return -1; }
  // True when the output holds only the convolved signal (no dry path and
  // no 0.1 wet scale), so the benchmark mixes it like the engine before it
  // compares.
  virtual bool wetOnly() const { return false; }
  // Engine block times in microseconds that the contender measured itself;
  // empty when the benchmark should time the calls instead.
  virtual const std::vector<std::uint32_t>& ownBlockMicros() const { return noBlockTimes; }
  // Called after every process() with the running frame count; lets a
  // contender sample its own figures at engine-block boundaries.
  virtual void afterCallback(std::uint64_t /*framesDone*/) {}
  // Calls so far that had to wait for the contender's worker; 0 when it
  // does not count them.
  virtual std::uint64_t lateCallbacks() const { return 0; }
  // Whether lateCallbacks() counts anything.
  virtual bool countsLateCallbacks() const { return false; }
  // Device used, for contenders that run on one.
  virtual std::string device() const { return ""; }
  virtual std::string reason() const { return failure; }

 protected:
  std::string failure;

 private:
  std::vector<std::uint32_t> noBlockTimes;
};

}  // namespace bench
