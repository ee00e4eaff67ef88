#include "bench/FftwReference.h"

#include <cstring>

#include "irLib/WavFile.h"

namespace bench {

// FFTW-allocated (aligned) arrays, released with their owner.
template <typename T>
struct FftwArray {
  explicit FftwArray(std::size_t count)
      : data(static_cast<T*>(fftwf_malloc(count * sizeof(T)))), size(count) {
    if (data) std::memset(static_cast<void*>(data), 0, count * sizeof(T));
  }
  ~FftwArray() { fftwf_free(data); }
  FftwArray(const FftwArray&) = delete;
  FftwArray& operator=(const FftwArray&) = delete;
  T* data;
  std::size_t size;
};

struct FftwReference::Channel {
  explicit Channel(unsigned partitionCount)
      : partitions(partitionCount),
        partitionSpectra(std::size_t(partitionCount) * kBins),
        accumulator(std::size_t(partitionCount) * kBins),
        timeA(kTransform), timeB(kTransform), inputSpectrum(kBins), slotCopy(kBins),
        output(kTransform) {}
  unsigned partitions;
  FftwArray<fftwf_complex> partitionSpectra;
  FftwArray<fftwf_complex> accumulator;
  FftwArray<float> timeA, timeB;  // [current block, previous block], taking turns
  FftwArray<fftwf_complex> inputSpectrum;
  FftwArray<fftwf_complex> slotCopy;  // aligned input of the inverse transform
  FftwArray<float> output;
  unsigned currentSlot = 0;
  bool useA = true;
};

FftwReference::FftwReference() = default;

FftwReference::~FftwReference() {
  channels.clear();
  if (forward) fftwf_destroy_plan(forward);
  if (inverse) fftwf_destroy_plan(inverse);
}

bool FftwReference::makePlans() {
  FftwArray<float> real(kTransform);
  FftwArray<fftwf_complex> complex(kBins);
  forward = fftwf_plan_dft_r2c_1d(kTransform, real.data, complex.data, FFTW_MEASURE);
  inverse = fftwf_plan_dft_c2r_1d(kTransform, complex.data, real.data, FFTW_MEASURE);
  return forward && inverse;
}

bool FftwReference::load(const std::string& wavPath) {
  IRLib::WavData wav;
  if (!IRLib::readWav(wavPath.c_str(), wav) || wav.channels != 2) {
    failure = "cannot read a stereo file";
    return false;
  }
  const std::vector<std::vector<float>> split = IRLib::deinterleave(wav);
  wav.samples = std::vector<float>();
  if (split.at(0).empty()) {
    failure = "empty impulse response";
    return false;
  }
  if (!makePlans()) {
    failure = "FFTW planning failed";
    return false;
  }
  const unsigned partitionCount = unsigned((split[0].size() + kBlock - 1) / kBlock);
  for (const std::vector<float>& samples : split) {
    channels.push_back(std::make_unique<Channel>(partitionCount));
    prepareChannel(*channels.back(), samples);
  }
  return true;
}

void FftwReference::prepareChannel(Channel& channel, const std::vector<float>& samples) {
  FftwArray<float> frame(kTransform);
  FftwArray<fftwf_complex> spectrum(kBins);
  for (unsigned k = 0; k < channel.partitions; ++k) {
    const std::size_t first = std::size_t(k) * kBlock;
    const std::size_t count = std::min<std::size_t>(kBlock, samples.size() - first);
    std::memset(frame.data, 0, kTransform * sizeof(float));
    std::memcpy(frame.data, samples.data() + first, count * sizeof(float));
    fftwf_execute_dft_r2c(forward, frame.data, spectrum.data);
    std::memcpy(channel.partitionSpectra.data + std::size_t(k) * kBins, spectrum.data,
                kBins * sizeof(fftwf_complex));
  }
}

bool FftwReference::process(const float* const* inputs, float* const* outputs, unsigned frames) {
  if (frames != kBlock || channels.empty()) return false;
  for (std::size_t c = 0; c < channels.size(); ++c) processChannel(*channels[c], inputs[c], outputs[c]);
  return true;
}

void FftwReference::processChannel(Channel& channel, const float* input, float* output) {
  float* time = channel.useA ? channel.timeA.data : channel.timeB.data;
  float* other = channel.useA ? channel.timeB.data : channel.timeA.data;
  std::memcpy(time, input, kBlock * sizeof(float));
  fftwf_execute_dft_r2c(forward, time, channel.inputSpectrum.data);

  const float gain = 1.0f / kTransform;
  const fftwf_complex* x = channel.inputSpectrum.data;
  for (unsigned k = 0; k < channel.partitions; ++k) {
    unsigned slot = channel.currentSlot + k;
    if (slot >= channel.partitions) slot -= channel.partitions;
    const fftwf_complex* h = channel.partitionSpectra.data + std::size_t(k) * kBins;
    fftwf_complex* d = channel.accumulator.data + std::size_t(slot) * kBins;
    for (unsigned i = 0; i < kTransform / 2; ++i) {
      d[i][0] += gain * (x[i][0] * h[i][0] - x[i][1] * h[i][1]);
      d[i][1] += gain * (x[i][0] * h[i][1] + x[i][1] * h[i][0]);
    }
  }

  fftwf_complex* current = channel.accumulator.data + std::size_t(channel.currentSlot) * kBins;
  std::memcpy(channel.slotCopy.data, current, kBins * sizeof(fftwf_complex));
  std::memset(current, 0, kBins * sizeof(fftwf_complex));
  fftwf_execute_dft_c2r(inverse, channel.slotCopy.data, channel.output.data);
  if (++channel.currentSlot == channel.partitions) channel.currentSlot = 0;

  constexpr float kWetScale = 0.1f;
  for (unsigned t = 0; t < kBlock; ++t) output[t] = channel.output.data[t] * kWetScale + time[t];
  std::memcpy(other + kBlock, time, kBlock * sizeof(float));
  channel.useA = !channel.useA;
}

}  // namespace bench
