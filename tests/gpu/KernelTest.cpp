// The engine's kernels through their launchers, against plain host
// arithmetic, and the runtime's refusal of launches it cannot run.

#include "GpuTestSupport.h"
#include "gpu/Kernels.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"
#include "gpu/kernels/Kernels.cuh"

namespace gputest {
namespace {

using CudaLib::Memory;

template <typename T>
std::vector<T> download(const Memory& block, std::size_t count) {
  std::vector<T> result(count);
  block.getToHost(result.data(), count * sizeof(T));
  return result;
}

template <typename T>
void upload(Memory& block, const std::vector<T>& values) {
  block.ensureSize(values.size() * sizeof(T));
  block.setFromHost(values.data(), values.size() * sizeof(T));
}

std::vector<float2> complexNoise(std::size_t count, unsigned seed) {
  const std::vector<float> parts = noise(2 * count, seed);
  std::vector<float2> values(count);
  for (std::size_t i = 0; i < count; ++i) values[i] = float2{parts[2 * i], parts[2 * i + 1]};
  return values;
}

class KernelTest : public GpuTest {
 protected:
  void SetUp() override {
    GpuTest::SetUp();
    ASSERT_TRUE(CudaLib::computeLaunchConfig(4096, grid, block));
  }
  CudaLib::Stream stream;
  dim3 grid, block;
};

TEST_F(KernelTest, AmplifyScalesEveryCoveredSample) {
  Memory data(stream.handle);
  const auto input = noise(8192, 1);
  upload(data, input);
  CudaLib::launchAmplify(stream.handle, block, grid, data.as<float>(), 0.5f);
  const auto result = download<float>(data, 8192);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(result[i], input[i] * 0.5f) << i;
  for (int i = 4096; i < 8192; ++i) ASSERT_EQ(result[i], input[i]) << i;  // beyond the launch
}

TEST_F(KernelTest, AddWeighsBothOperands) {
  Memory dst(stream.handle), src(stream.handle);
  const auto a = noise(4096, 2), b = noise(4096, 3);
  upload(dst, a);
  upload(src, b);
  CudaLib::launchAdd(stream.handle, block, grid, dst.as<float>(), src.as<float>(), 0.25f, 2.0f);
  auto result = download<float>(dst, 4096);
  for (int i = 0; i < 4096; ++i) ASSERT_EQ(result[i], a[i] * 0.25f + b[i] * 2.0f) << i;
  CudaLib::launchAdd(stream.handle, block, grid, dst.as<float>(), src.as<float>(), 0.0f, 1.0f);
  EXPECT_EQ(download<float>(dst, 4096), b);  // gainDst 0, gainSrc 1 copies the source
}

TEST_F(KernelTest, ConvolveAndAddAccumulatesEachRowIntoItsSlot) {
  constexpr unsigned kPitch = 4097, kRows = 3, kThreads = 512;
  const float gain = 1.0f / 8192.0f;
  Memory audio(stream.handle), ir(stream.handle), dst(stream.handle);
  const auto x = complexNoise(kPitch, 4), h = complexNoise(kPitch * kRows, 5);
  const auto start = complexNoise(kPitch * kRows, 6);
  upload(audio, x);
  upload(ir, h);
  upload(dst, start);
  dst.set(0, 4096 * sizeof(float2), sizeof(float2));  // Nyquist bin of slot 0 cleared
  // No engine path launches it any more: the kernel module keeps it, as it
  // keeps the others no operation launches.
  const float2* audioBins = audio.as<float2>();
  const float2* irBins = ir.as<float2>();
  float2* dstBins = dst.as<float2>();
  float scale = gain;
  unsigned irPitch = kPitch, dstPitch = kPitch;
  void* args[] = {&audioBins, &irBins, &dstBins, &scale, &irPitch, &dstPitch};
  ASSERT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(&ck_convolveAndAdd), dim3(4096 / kThreads, kRows, 1),
                             dim3(kThreads, 1, 1), args, 0, stream.handle),
            cudaSuccess);
  const auto result = download<float2>(dst, kPitch * kRows);
  for (unsigned k = 0; k < kRows; ++k) {
    for (unsigned i = 0; i < 4096; ++i) {
      const float2 a = x[i], b = h[k * kPitch + i], d = start[k * kPitch + i];
      const float re = d.x + gain * (a.x * b.x - a.y * b.y);
      const float im = d.y + gain * (a.x * b.y + a.y * b.x);
      ASSERT_NEAR(result[k * kPitch + i].x, re, 1e-6f) << k << " " << i;
      ASSERT_NEAR(result[k * kPitch + i].y, im, 1e-6f) << k << " " << i;
    }
    const unsigned nyquist = k * kPitch + 4096;
    EXPECT_EQ(result[nyquist].x, k == 0 ? 0.0f : start[nyquist].x);  // never touched
    EXPECT_EQ(result[nyquist].y, k == 0 ? 0.0f : start[nyquist].y);
  }
}

// The delay line's sum against double-precision host arithmetic: both
// paths, rings whose newest slot is anywhere (the runs wrap), rings of more
// slots than partitions summed, bins that no block width divides, sums
// written over the output or added to it, the pair's second sum (each
// spectrum with the next partition), and nothing written beyond the
// spectrum.
struct DelayLineCase {
  const char* name;
  unsigned pathCount;
  unsigned partitions;
  unsigned firstHead;
  unsigned secondHead;
  unsigned blockWidth;
  unsigned bins = 4097;
  unsigned pitch = 4104;
  unsigned ringSlots = 0;  // 0: as many as partitions
  bool accumulate = false;
  bool pair = false;  // the pair's launch, with its second output
};

class KernelDelayLineSum : public GpuTest, public ::testing::WithParamInterface<DelayLineCase> {
 protected:
  CudaLib::Stream stream;
};

TEST_P(KernelDelayLineSum, SumsEveryPathsProductsForEveryBin) {
  constexpr float kGain = 1.0f / 8192.0f;
  const DelayLineCase& c = GetParam();
  const unsigned kBins = c.bins, kPitch = c.pitch;
  const unsigned slots = c.ringSlots == 0 ? c.partitions : c.ringSlots;
  const std::size_t stored = std::size_t{kPitch} * std::max(1u, c.partitions);
  const auto firstRing = complexNoise(std::size_t{kPitch} * slots, 11), firstSpectra = complexNoise(stored, 12);
  const auto secondRing = complexNoise(std::size_t{kPitch} * slots, 13), secondSpectra = complexNoise(stored, 14);
  Memory rings[2] = {Memory(stream.handle), Memory(stream.handle)};
  Memory spectra[2] = {Memory(stream.handle), Memory(stream.handle)};
  Memory output(stream.handle);
  upload(rings[0], firstRing);
  upload(spectra[0], firstSpectra);
  upload(rings[1], secondRing);
  upload(spectra[1], secondSpectra);
  const std::vector<float2> sentinel(kPitch, float2{7.0f, -7.0f});
  upload(output, sentinel);
  Memory laterOutput(stream.handle);
  upload(laterOutput, sentinel);

  const CudaLib::DelayLinePath paths[2] = {{rings[0].as<float2>(), spectra[0].as<float2>(), c.firstHead},
                                           {rings[1].as<float2>(), spectra[1].as<float2>(), c.secondHead}};
  const dim3 block(c.blockWidth, 1, 1), grid((kBins + c.blockWidth - 1) / c.blockWidth, 1, 1);
  const CudaLib::DelayLineSpan span{slots, c.partitions, kBins, kPitch};
  if (c.pair) {
    CudaLib::launchSumDelayLinePair(stream.handle, block, grid, output.as<float2>(), laterOutput.as<float2>(), paths,
                                    c.pathCount, span, kGain);
  } else {
    CudaLib::launchSumDelayLine(stream.handle, block, grid, output.as<float2>(), paths, c.pathCount, span, kGain,
                                c.accumulate);
  }
  const std::vector<float2> results[2] = {download<float2>(output, kPitch), download<float2>(laterOutput, kPitch)};

  const std::vector<float2>* ringValues[2] = {&firstRing, &secondRing};
  const std::vector<float2>* spectrumValues[2] = {&firstSpectra, &secondSpectra};
  const unsigned heads[2] = {c.firstHead, c.secondHead};
  // Output 1 (the pair's second sum) meets partition k + 1 with slot k.
  for (unsigned which = 0; which < (c.pair ? 2u : 1u); ++which) {
    const std::vector<float2>& result = results[which];
    for (unsigned i = 0; i < kBins; ++i) {
      double real = 0.0, imag = 0.0;
      for (unsigned p = 0; p < c.pathCount; ++p) {
        for (unsigned k = 0; k + which < c.partitions; ++k) {
          const float2 x = (*ringValues[p])[std::size_t{(heads[p] + k) % slots} * kPitch + i];
          const float2 h = (*spectrumValues[p])[std::size_t{k + which} * kPitch + i];
          real += double{x.x} * h.x - double{x.y} * h.y;
          imag += double{x.x} * h.y + double{x.y} * h.x;
        }
      }
      // Single-precision sums of up to 2 x 5 products of magnitude below 2.
      const double tolerance = c.accumulate ? 1e-6 : 1e-5 * kGain;
      const double before[2] = {c.accumulate ? 7.0 : 0.0, c.accumulate ? -7.0 : 0.0};
      ASSERT_NEAR(result[i].x, before[0] + kGain * real, tolerance) << "output " << which << " bin " << i;
      ASSERT_NEAR(result[i].y, before[1] + kGain * imag, tolerance) << "output " << which << " bin " << i;
    }
  }
  // Padding is never written, nor the second output without the pair.
  for (unsigned which = 0; which < 2; ++which) {
    for (unsigned i = which == 0 || c.pair ? kBins : 0; i < kPitch; ++i) {
      EXPECT_EQ(results[which][i].x, 7.0f) << "output " << which << " bin " << i << " written";
      EXPECT_EQ(results[which][i].y, -7.0f) << "output " << which << " bin " << i << " written";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, KernelDelayLineSum,
    ::testing::Values(DelayLineCase{"OnePathOnePartition", 1, 1, 0, 0, 256},
                      DelayLineCase{"OnePathWrapping", 1, 5, 3, 0, 256},
                      DelayLineCase{"TwoPathsDifferentHeads", 2, 5, 4, 1, 256},
                      DelayLineCase{"TwoPathsNewestFirst", 2, 3, 0, 0, 1024},
                      DelayLineCase{"OddBlockWidth", 2, 4, 2, 3, 100},
                      DelayLineCase{"OneThreadPerBlock", 1, 2, 1, 0, 1},
                      // More bins than one tile of the host runtime holds.
                      DelayLineCase{"SeveralTiles", 2, 3, 1, 2, 256, 20000, 20008},
                      DelayLineCase{"FewerPartitionsThanSlots", 2, 3, 4, 1, 256, 4097, 4104, 5},
                      DelayLineCase{"NoPartitions", 1, 0, 0, 0, 256, 4097, 4104, 1},
                      DelayLineCase{"AddsToTheOutput", 2, 1, 2, 0, 256, 4097, 4104, 3, true},
                      DelayLineCase{"PairWrapping", 2, 5, 4, 1, 256, 4097, 4104, 6, false, true},
                      DelayLineCase{"PairSeveralTiles", 1, 3, 2, 0, 256, 20000, 20008, 4, false, true},
                      DelayLineCase{"PairOfOnePartition", 2, 1, 0, 1, 100, 4097, 4104, 2, false, true},
                      DelayLineCase{"PairOfNoPartitions", 1, 0, 0, 0, 256, 4097, 4104, 1, false, true}),
    [](const ::testing::TestParamInfo<DelayLineCase>& info) { return std::string(info.param.name); });

TEST_F(KernelTest, DelayLineTakesOneDimensionalBlocksOnly) {
  Memory ring(stream.handle), spectra(stream.handle), output(stream.handle);
  upload(ring, complexNoise(4104, 15));
  upload(spectra, complexNoise(4104, 16));
  const std::vector<float2> sentinel(4104, float2{3.0f, 3.0f});
  upload(output, sentinel);
  const CudaLib::DelayLinePath path{ring.as<float2>(), spectra.as<float2>(), 0};
  const std::uint64_t launchesBefore = hostgpu::completedLaunchCount();
  CudaLib::launchSumDelayLine(stream.handle, dim3(16, 16, 1), dim3(17, 1, 1), output.as<float2>(), &path, 1,
                              CudaLib::DelayLineSpan{1, 1, 4097, 4104}, 1.0f);
  const auto result = download<float2>(output, 4104);
  EXPECT_EQ(hostgpu::completedLaunchCount(), launchesBefore);
  EXPECT_EQ(result[0].x, 3.0f);
}

TEST_F(KernelTest, BlocksAboveTheRuntimesThreadLimitAreRefusedWhateverTheDeviceClaims) {
  hostgpu::setDevices({deviceWithThreads(4096, 4096)});
  Memory data(stream.handle);
  const auto input = noise(4096, 8);
  upload(data, input);
  float* p = data.as<float>();
  float gain = 0.0f;
  void* args[] = {&p, &gain};
  const void* amplify = reinterpret_cast<const void*>(&ck_amplify);
  EXPECT_EQ(cudaLaunchKernel(amplify, dim3(1), dim3(2048), args, 0, stream.handle), cudaErrorInvalidConfiguration);
  EXPECT_EQ(download<float>(data, 4096), input);
  EXPECT_EQ(cudaLaunchKernel(amplify, dim3(4), dim3(1024), args, 0, stream.handle), cudaSuccess);
}

TEST_F(KernelTest, RefusedLaunchesLeaveBuffersUntouchedAndWriteNothing) {
  Memory data(stream.handle), src(stream.handle);
  const auto input = noise(4096, 7);
  upload(data, input);
  upload(src, input);
  trace.clear();
  const std::uint64_t launchesBefore = hostgpu::completedLaunchCount();
  float* p = data.as<float>();
  CudaLib::launchAmplify(stream.handle, dim3(2048, 1, 1), dim3(2, 1, 1), p, 0.0f);  // block too wide
  CudaLib::launchAmplify(stream.handle, dim3(0, 1, 1), dim3(1, 1, 1), p, 0.0f);      // empty block
  CudaLib::launchAmplify(stream.handle, dim3(32, 32, 2), dim3(1, 1, 1), p, 0.0f);    // 2048 threads
  CudaLib::launchAmplify(stream.handle, dim3(1, 1, 128), dim3(1, 1, 1), p, 0.0f);    // z above 64
  CudaLib::launchAdd(stream.handle, block, dim3(1, 65536, 1), p, src.as<float>(), 0.0f, 0.0f);
  CudaLib::launchAdd(stream.handle, block, grid, p, nullptr, 0.0f, 0.0f);  // not device memory
  float host[4096];
  CudaLib::launchAmplify(stream.handle, block, dim3(1, 1, 1), host, 0.0f);
  EXPECT_EQ(download<float>(data, 4096), input);
  EXPECT_TRUE(trace.lines().empty());
  EXPECT_EQ(hostgpu::completedLaunchCount(), launchesBefore);
}

TEST_F(KernelTest, LaunchStatusesMatchTheRuntime) {
  Memory data(stream.handle);
  data.alloc(4096 * sizeof(float));
  float* p = data.as<float>();
  float gain = 1.0f;
  void* args[] = {&p, &gain};
  const void* amplify = reinterpret_cast<const void*>(&ck_amplify);
  EXPECT_EQ(cudaLaunchKernel(amplify, dim3(1), dim3(1025), args, 0, stream.handle),
            cudaErrorInvalidConfiguration);
  EXPECT_EQ(cudaLaunchKernel(amplify, dim3(0), dim3(1), args, 0, stream.handle),
            cudaErrorInvalidConfiguration);
  EXPECT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(&noise), dim3(1), dim3(1), args, 0, nullptr),
            cudaErrorInvalidDeviceFunction);
  EXPECT_EQ(cudaLaunchKernel(amplify, dim3(4), dim3(1024), args, 0, stream.handle), cudaSuccess);
}

TEST_F(KernelTest, UnusedKernelsOfTheModuleRun) {
  Memory a(stream.handle), b(stream.handle), out(stream.handle);
  upload(a, std::vector<float>(1024, 3.0f));
  upload(b, std::vector<float>(1024, -1.0f));
  upload(out, std::vector<float>(1024, 0.0f));
  float* pa = a.as<float>();
  const float* pb = b.as<float>();
  float* po = out.as<float>();
  float mix = 0.25f, limit = 2.0f;
  void* mixArgs[] = {&po, &pa, &pb, &mix};
  ASSERT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(&ck_mix), dim3(1), dim3(1024), mixArgs, 0,
                             stream.handle),
            cudaSuccess);
  void* saturateArgs[] = {&pa, &limit};
  ASSERT_EQ(cudaLaunchKernel(reinterpret_cast<const void*>(&ck_saturate), dim3(2), dim3(512),
                             saturateArgs, 0, stream.handle),
            cudaSuccess);
  EXPECT_EQ(download<float>(out, 1024), std::vector<float>(1024, 2.0f));
  EXPECT_EQ(download<float>(a, 1024), std::vector<float>(1024, 2.0f));
}

}  // namespace
}  // namespace gputest
