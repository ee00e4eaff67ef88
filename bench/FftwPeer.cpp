#include "bench/FftwPeer.h"

#include <algorithm>
#include <cstring>

#include "irLib/WavFile.h"

namespace bench {
namespace {

// Bins per tile: the tile's two accumulator rows (8 KiB) stay in the first
// level cache while the P input and partition rows stream past them.
constexpr unsigned kTileBins = 1024;

// FFTW-allocated (aligned, zeroed) floats, released with their owner.
struct AlignedFloats {
  explicit AlignedFloats(std::size_t count) : data(static_cast<float*>(fftwf_malloc(count * sizeof(float)))) {
    if (data) std::memset(data, 0, count * sizeof(float));
  }
  ~AlignedFloats() { fftwf_free(data); }
  AlignedFloats(const AlignedFloats&) = delete;
  AlignedFloats& operator=(const AlignedFloats&) = delete;
  float* data;
};

// One tile of the delay line's sum: y = sum over k of x[newest - k] * h[k],
// complex, split real and imaginary rows. Compiled for AVX2 and a baseline,
// picked when the program loads (as the engine's host kernels are).
__attribute__((target_clones("avx2", "default"))) void accumulateTile(
    const float* inputRing, const float* partitionSpectra, unsigned partitions, unsigned newest,
    unsigned first, float* __restrict sumReal, float* __restrict sumImaginary) {
  constexpr unsigned kRow = FftwPeer::kRowFloats;
  float real[kTileBins] __attribute__((aligned(64))) = {};
  float imaginary[kTileBins] __attribute__((aligned(64))) = {};
  const unsigned count = std::min(kTileBins, kRow - first);
  unsigned slot = newest;
  for (unsigned k = 0; k < partitions; ++k) {
    const float* __restrict xr = inputRing + std::size_t(slot) * 2 * kRow + first;
    const float* __restrict xi = xr + kRow;
    const float* __restrict hr = partitionSpectra + std::size_t(k) * 2 * kRow + first;
    const float* __restrict hi = hr + kRow;
    for (unsigned b = 0; b < count; ++b) {
      real[b] += xr[b] * hr[b] - xi[b] * hi[b];
      imaginary[b] += xr[b] * hi[b] + xi[b] * hr[b];
    }
    slot = slot == 0 ? partitions - 1 : slot - 1;
  }
  std::memcpy(sumReal + first, real, count * sizeof(float));
  std::memcpy(sumImaginary + first, imaginary, count * sizeof(float));
}

}  // namespace

struct FftwPeer::Channel {
  explicit Channel(unsigned partitionCount)
      : partitions(partitionCount),
        partitionSpectra(std::size_t(partitionCount) * 2 * kRowFloats),
        inputRing(std::size_t(partitionCount) * 2 * kRowFloats),
        time(kTransform), sum(2 * kRowFloats), wet(kTransform) {}
  unsigned partitions;
  AlignedFloats partitionSpectra;  // per partition: real row, imaginary row
  AlignedFloats inputRing;         // the last P input spectra, same rows
  AlignedFloats time;              // [previous block, current block]
  AlignedFloats sum;               // output spectrum, real row and imaginary row
  AlignedFloats wet;
  unsigned newest = 0;
};

FftwPeer::FftwPeer() = default;

FftwPeer::~FftwPeer() {
  channels.clear();
  if (forward) fftwf_destroy_plan(forward);
  if (inverse) fftwf_destroy_plan(inverse);
}

bool FftwPeer::makePlans() {
  AlignedFloats real(kTransform), spectrum(2 * kRowFloats);
  fftwf_iodim dimension{int(kTransform), 1, 1};
  forward = fftwf_plan_guru_split_dft_r2c(1, &dimension, 0, nullptr, real.data, spectrum.data,
                                          spectrum.data + kRowFloats, FFTW_MEASURE);
  inverse = fftwf_plan_guru_split_dft_c2r(1, &dimension, 0, nullptr, spectrum.data,
                                          spectrum.data + kRowFloats, real.data, FFTW_MEASURE);
  return forward && inverse;
}

bool FftwPeer::load(const std::string& wavPath) {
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
    if (!channels.back()->inputRing.data || !channels.back()->partitionSpectra.data) {
      failure = "out of memory";
      return false;
    }
    prepareChannel(*channels.back(), samples);
  }
  return true;
}

void FftwPeer::prepareChannel(Channel& channel, const std::vector<float>& samples) {
  const float scale = 1.0f / kTransform;
  for (unsigned k = 0; k < channel.partitions; ++k) {
    const std::size_t first = std::size_t(k) * kBlock;
    const std::size_t count = std::min<std::size_t>(kBlock, samples.size() - first);
    std::fill(channel.time.data, channel.time.data + kTransform, 0.0f);
    for (std::size_t t = 0; t < count; ++t) channel.time.data[t] = scale * samples[first + t];
    float* row = channel.partitionSpectra.data + std::size_t(k) * 2 * kRowFloats;
    fftwf_execute_split_dft_r2c(forward, channel.time.data, row, row + kRowFloats);
  }
  std::fill(channel.time.data, channel.time.data + kTransform, 0.0f);
}

bool FftwPeer::process(const float* const* inputs, float* const* outputs, unsigned frames) {
  if (frames != kBlock || channels.empty()) return false;
  for (std::size_t c = 0; c < channels.size(); ++c) processChannel(*channels[c], inputs[c], outputs[c]);
  return true;
}

void FftwPeer::processChannel(Channel& channel, const float* input, float* output) {
  float* time = channel.time.data;
  std::memcpy(time, time + kBlock, kBlock * sizeof(float));
  std::memcpy(time + kBlock, input, kBlock * sizeof(float));
  if (++channel.newest == channel.partitions) channel.newest = 0;
  float* slot = channel.inputRing.data + std::size_t(channel.newest) * 2 * kRowFloats;
  fftwf_execute_split_dft_r2c(forward, time, slot, slot + kRowFloats);

  float* sumReal = channel.sum.data;
  float* sumImaginary = sumReal + kRowFloats;
  for (unsigned first = 0; first < kRowFloats; first += kTileBins)
    accumulateTile(channel.inputRing.data, channel.partitionSpectra.data, channel.partitions,
                   channel.newest, first, sumReal, sumImaginary);
  fftwf_execute_split_dft_c2r(inverse, sumReal, sumImaginary, channel.wet.data);

  constexpr float kWetScale = 0.1f;
  const float* wet = channel.wet.data + kBlock;
  for (unsigned t = 0; t < kBlock; ++t) output[t] = wet[t] * kWetScale + input[t];
}

}  // namespace bench
