#include "bench/HandoverCopy.h"

#include <pthread.h>

#include <algorithm>
#include <cstring>

namespace bench {

void HandoverCopy::Ring::write(const float* source, unsigned n) {
  if (count + n > kCapacity) return;  // as the engine: a full ring drops the piece
  const unsigned first = std::min(n, kCapacity - writePos);
  std::memcpy(storage.data() + writePos, source, first * sizeof(float));
  std::memcpy(storage.data(), source + first, (n - first) * sizeof(float));
  writePos = (writePos + n) % kCapacity;
  count += n;
}

void HandoverCopy::Ring::read(float* destination, unsigned n) {
  const unsigned available = std::min(n, count);
  const unsigned first = std::min(available, kCapacity - readPos);
  std::memcpy(destination, storage.data() + readPos, first * sizeof(float));
  std::memcpy(destination + first, storage.data(), (available - first) * sizeof(float));
  std::fill(destination + available, destination + n, 0.0f);
  readPos = (readPos + available) % kCapacity;
  count -= available;
}

HandoverCopy::HandoverCopy() {
  for (int c = 0; c < 2; ++c) {
    outputRings[c].count = kDelay;
    outputRings[c].writePos = kDelay;
    blockBuffers[c].assign(kBlock, 0.0f);
  }
  mover = std::thread(&HandoverCopy::moveBlocks, this);
}

HandoverCopy::~HandoverCopy() {
  {
    std::lock_guard<std::mutex> guard(lock);
    stopping = true;
  }
  blockGathered.notify_one();
  mover.join();
}

void HandoverCopy::process(const float* const* inputs, float* const* outputs, unsigned frames) {
  std::unique_lock<std::mutex> guard(lock);
  for (int c = 0; c < 2; ++c) {
    inputRings[c].write(inputs[c], frames);
    outputRings[c].read(outputs[c], frames);
  }
  const bool blockReady = inputRings[0].count >= kBlock;
  guard.unlock();
  if (blockReady) blockGathered.notify_one();
}

void HandoverCopy::moveBlocks() {
  // Named, so that the paced CPU time of a contender can leave it out.
  pthread_setname_np(pthread_self(), kMoverThreadName);
  std::unique_lock<std::mutex> guard(lock);
  for (;;) {
    blockGathered.wait(guard, [this] { return stopping || inputRings[0].count >= kBlock; });
    if (stopping) return;
    for (int c = 0; c < 2; ++c) inputRings[c].read(blockBuffers[c].data(), kBlock);
    guard.unlock();
    guard.lock();
    for (int c = 0; c < 2; ++c) outputRings[c].write(blockBuffers[c].data(), kBlock);
  }
}

}  // namespace bench
