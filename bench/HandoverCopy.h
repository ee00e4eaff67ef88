// The engine's audio path without the convolution: the callback copies its
// input into one ring per channel and its output out of another (8192 frames
// behind) under one lock, and a worker thread, woken once 4096 frames have
// gathered, moves each block from the input rings to the output rings
// through a block buffer of its own. The callback thus pays what every
// design with a worker pays: samples that the other core wrote or read
// last. It is the copy cost the engine's callback is held against, beside
// the bare copy of CopyBaseline.
//
// Thread contract: process() from one thread (the stand-in audio thread);
// the mover thread is this object's own and stops in the destructor.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace bench {

class HandoverCopy {
 public:
  HandoverCopy();
  ~HandoverCopy();
  HandoverCopy(const HandoverCopy&) = delete;
  HandoverCopy& operator=(const HandoverCopy&) = delete;

  // `frames` at most kBlock; both channels.
  void process(const float* const* inputs, float* const* outputs, unsigned frames);

  static constexpr unsigned kBlock = 4096;
  static constexpr unsigned kCapacity = 4 * kBlock;
  static constexpr unsigned kDelay = 2 * kBlock;
  static constexpr const char* kMoverThreadName = "bench-handover";

 private:
  struct Ring {
    std::vector<float> storage = std::vector<float>(kCapacity, 0.0f);
    unsigned readPos = 0;
    unsigned writePos = 0;
    unsigned count = 0;
    void write(const float* source, unsigned n);
    void read(float* destination, unsigned n);
  };

  void moveBlocks();

  Ring inputRings[2];
  Ring outputRings[2];
  std::vector<float> blockBuffers[2];
  std::mutex lock;
  std::condition_variable blockGathered;
  bool stopping = false;
  std::thread mover;
};

}  // namespace bench
