#include "irLib/MultichannelConvolver.h"

#include <algorithm>
#include <cmath>

#include "irLib/DiagnosticCopy.h"
#include "irLib/WavFile.h"

namespace IRLib {

namespace {

constexpr std::int32_t kStereo = 2;

bool allFinite(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float sample) { return std::isfinite(sample); });
}

}  // namespace

MultichannelConvolver::MultichannelConvolver() = default;

MultichannelConvolver::~MultichannelConvolver() { clear(); }

void MultichannelConvolver::clear() { convolvers.clear(); }

bool MultichannelConvolver::loadFile(const char* path) {
  std::vector<std::vector<float>> channels;
  return readResponses(path, channels) && setImpulseResponses(channels);
}

bool MultichannelConvolver::readResponses(const char* path, std::vector<std::vector<float>>& channels) {
  WavData data;
  if (!readWav(path, data) || data.channels != kStereo) return false;
  // A NaN or infinite sample would poison the output until the next load:
  // refused like a malformed file, before the diagnostic copy.
  if (!allFinite(data.samples)) return false;
  writeDiagnosticCopy(data);
  channels = deinterleave(data);
  return !channels.empty() && !channels.front().empty();
}

bool MultichannelConvolver::setImpulseResponses(const std::vector<std::vector<float>>& channels) {
  clear();
  for (const std::vector<float>& samples : channels) {
    convolvers.push_back(std::make_unique<Convolver>());
    Convolver& convolver = *convolvers.back();
    const bool prepared = convolver.setImpulseResponse(samples.data(), samples.size());
    convolver.dryGain = dryGain;
    convolver.wetGain = wetGain;
    convolver.inputGain = inputGain;
    convolver.outputGain = outputGain;
    if (!prepared) {
      // Never keep a convolver that would copy or launch through missing or
      // undersized buffers.
      clear();
      return false;
    }
  }
  return true;
}

void MultichannelConvolver::readInput(std::vector<std::unique_ptr<SampleRing>>& inputRings) {
  blockStartMicros = timer.getMicroseconds();
  const std::size_t channels = std::min(convolvers.size(), inputRings.size());
  for (std::size_t i = 0; i < channels; ++i) {
    inputRings[i]->read(convolvers[i]->hostInput, convolvers[i]->blockSize);
  }
}

void MultichannelConvolver::compute() {
  for (const auto& convolver : convolvers) convolver->processBlock();
  for (const auto& convolver : convolvers) convolver->fetchOutput();
}

void MultichannelConvolver::writeOutput(std::vector<std::unique_ptr<SampleRing>>& outputRings) {
  const std::size_t channels = std::min(convolvers.size(), outputRings.size());
  for (std::size_t i = 0; i < channels; ++i) {
    outputRings[i]->write(convolvers[i]->hostOutput, convolvers[i]->blockSize);
  }
  lastBlockMicros = timer.getMicroseconds() - blockStartMicros;
}

void MultichannelConvolver::setDryGain(float value) {
  dryGain = value;
  for (const auto& convolver : convolvers) convolver->dryGain = value;
}

void MultichannelConvolver::setWetGain(float value) {
  wetGain = value;
  for (const auto& convolver : convolvers) convolver->wetGain = value;
}

void MultichannelConvolver::setInputGain(float value) {
  inputGain = value;
  for (const auto& convolver : convolvers) convolver->inputGain = value;
}

void MultichannelConvolver::setOutputGain(float value) {
  outputGain = value;
  for (const auto& convolver : convolvers) convolver->outputGain = value;
}

}  // namespace IRLib
