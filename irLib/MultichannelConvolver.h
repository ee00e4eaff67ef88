// MultichannelConvolver: turns a stereo impulse-response file into one
// Convolver per channel and drives them block by block; keeps the four mix
// gains across loads and times each engine block.
//
// Thread contract: a local object of the convolver worker loop; only the
// worker thread calls it. readInput and writeOutput run with the worker's
// bufferLock held, compute without it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "irLib/Convolver.h"
#include "irLib/PrecisionTimer.h"
#include "irLib/SampleRing.h"

namespace IRLib {

class MultichannelConvolver {
 public:
  MultichannelConvolver();
  virtual ~MultichannelConvolver();
  MultichannelConvolver(const MultichannelConvolver&) = delete;
  MultichannelConvolver& operator=(const MultichannelConvolver&) = delete;

  void clear();
  // Reads a stereo WAV file and builds the convolvers. False for an
  // unreadable or non-stereo file, no complete frame, a NaN or infinite
  // sample, or any GPU resource that could not be made: no convolver is
  // left behind then.
  bool loadFile(const char* path);
  // The checks and the diagnostic copy of loadFile, without building
  // convolvers: the file's channels, each at least one sample long.
  static bool readResponses(const char* path, std::vector<std::vector<float>>& channels);
  bool setImpulseResponses(const std::vector<std::vector<float>>& channels);

  void readInput(std::vector<std::unique_ptr<SampleRing>>& inputRings);
  void compute();
  void writeOutput(std::vector<std::unique_ptr<SampleRing>>& outputRings);

  void setDryGain(float value);
  void setWetGain(float value);
  void setInputGain(float value);
  void setOutputGain(float value);

  std::size_t channelCount() const { return convolvers.size(); }
  // Block length of the first convolver (0 when none).
  std::uint32_t blockSize() const { return convolvers.empty() ? 0 : convolvers.front()->blockSize; }
  std::uint32_t getLastBlockMicros() const { return lastBlockMicros; }
  float getDryGain() const { return dryGain; }
  float getWetGain() const { return wetGain; }
  float getInputGain() const { return inputGain; }
  float getOutputGain() const { return outputGain; }

 private:
  std::vector<std::unique_ptr<Convolver>> convolvers;
  // This engine's own timer: two engines in one process never share one.
  PrecisionTimer timer;
  std::uint32_t blockStartMicros = 0;
  std::uint32_t lastBlockMicros = 0;
  float dryGain = 1.0f;
  float wetGain = 1.0f;
  float inputGain = 1.0f;
  float outputGain = 1.0f;
};

}  // namespace IRLib
