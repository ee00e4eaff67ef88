// cuFFT's R2C and C2R as the layer uses them: unnormalised, cuFFT's layouts,
// correct at the 8-byte-aligned offsets where the engine keeps its spectra.
#include <cmath>
#include <complex>
#include <cstdio>

#include "GpuTestSupport.h"
#include "ScratchFolder.h"
#include "gpu/FFT.h"
#include "gpu/Memory.h"
#include "gpu/Stream.h"

namespace gputest {
namespace {

using CudaLib::FFT;
using CudaLib::Memory;
using CudaLib::Stream;

constexpr unsigned kLength = 8192;
constexpr unsigned kBins = kLength / 2 + 1;
constexpr std::size_t kSpectrumBytes = kBins * sizeof(float2);  // 32776

// Direct double-precision DFT, the independent reference.
std::vector<std::complex<double>> referenceSpectrum(const std::vector<float>& x) {
  std::vector<std::complex<double>> twiddle(kLength);
  for (unsigned n = 0; n < kLength; ++n) twiddle[n] = std::polar(1.0, -2.0 * M_PI * n / kLength);
  std::vector<std::complex<double>> spectrum(kBins);
  for (unsigned k = 0; k < kBins; ++k) {
    std::complex<double> sum = 0.0;
    for (unsigned n = 0; n < kLength; ++n) sum += static_cast<double>(x[n]) * twiddle[(std::size_t(k) * n) % kLength];
    spectrum[k] = sum;
  }
  return spectrum;
}

class FftTest : public GpuTest {
 protected:
  Stream stream;
};

TEST_F(FftTest, UnitImpulseHasAFlatSpectrum) {
  FFT forward;
  ASSERT_TRUE(forward.create(kLength, false, stream));
  Memory real(stream.handle), spectrum(stream.handle);
  real.alloc(kLength * sizeof(float));
  spectrum.alloc(kSpectrumBytes);
  real.set(0);
  const float one = 1.0f;
  real.setFromHost(&one, sizeof one);
  ASSERT_TRUE(forward.doR2C(real.as<float>(), spectrum.as<cufftComplex>()));
  std::vector<float2> bins(kBins);
  spectrum.getToHost(bins.data(), kSpectrumBytes);
  for (unsigned k = 0; k < kBins; ++k) {
    ASSERT_EQ(bins[k].x, 1.0f) << k;
    ASSERT_EQ(bins[k].y, 0.0f) << k;
  }
}

// Offsets in bytes of the real data and of the spectrum inside their blocks:
// the engine's slots lie k * 32776 bytes apart, only 8-byte aligned.
struct Placement {
  std::size_t realOffset;
  std::size_t spectrumOffset;
};

class FftPlacementTest : public FftTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(FftPlacementTest, MatchesTheReferenceAndRoundTripsTimesTheLength) {
  const Placement where = GetParam();
  FFT forward, inverse;
  ASSERT_TRUE(forward.create(kLength, false, stream));
  ASSERT_TRUE(inverse.create(kLength, true, stream));
  Memory real(stream.handle), spectrum(stream.handle), back(stream.handle);
  real.alloc(where.realOffset + kLength * sizeof(float));
  spectrum.alloc(where.spectrumOffset + kSpectrumBytes);
  back.alloc(where.realOffset + kLength * sizeof(float));
  const std::vector<float> signal = noise(kLength, 7);
  cudaMemcpy(real.as<char>(where.realOffset), signal.data(), kLength * sizeof(float), cudaMemcpyHostToDevice);

  forward.doR2C(real.as<float>(where.realOffset), spectrum.as<cufftComplex>(where.spectrumOffset));
  std::vector<float2> bins(kBins);
  cudaMemcpy(bins.data(), spectrum.as<char>(where.spectrumOffset), kSpectrumBytes, cudaMemcpyDeviceToHost);
  const auto expected = referenceSpectrum(signal);
  for (unsigned k = 0; k < kBins; ++k) {
    ASSERT_NEAR(bins[k].x, expected[k].real(), 5e-3) << k;
    ASSERT_NEAR(bins[k].y, expected[k].imag(), 5e-3) << k;
  }

  inverse.doC2R(spectrum.as<cufftComplex>(where.spectrumOffset), back.as<float>(where.realOffset));
  std::vector<float> result(kLength);
  cudaMemcpy(result.data(), back.as<char>(where.realOffset), kLength * sizeof(float), cudaMemcpyDeviceToHost);
  for (unsigned n = 0; n < kLength; ++n) ASSERT_NEAR(result[n], signal[n] * 8192.0f, 0.05f) << n;
  EXPECT_TRUE(trace.lines().size() == 3u);  // the three usage lines, no report
}

INSTANTIATE_TEST_SUITE_P(Offsets, FftPlacementTest,
                         ::testing::Values(Placement{0, 0}, Placement{0, kSpectrumBytes},
                                           Placement{4, 3 * kSpectrumBytes}, Placement{32768, 8}));

TEST_F(FftTest, TransformsOutsideTheAllocationsAreRefused) {
  FFT forward;
  forward.create(kLength, false, stream);
  Memory real(stream.handle), spectrum(stream.handle);
  real.alloc(kLength * sizeof(float) - 4);  // one sample short
  spectrum.alloc(kSpectrumBytes);
  trace.clear();
  EXPECT_FALSE(forward.doR2C(real.as<float>(), spectrum.as<cufftComplex>()));
  EXPECT_EQ(split(trace.lines().at(0)).message, "CUDA FFT Error, code 6: CUFFT_EXEC_FAILED");
}

TEST_F(FftTest, SecondCreateReplacesThePlanAndDestroyForgetsIt) {
  FFT plan;
  ASSERT_TRUE(plan.create(kLength, false, stream));
  EXPECT_EQ(hostgpu::fftPlanCount(), 1u);
  ASSERT_TRUE(plan.create(4096, true, stream));
  EXPECT_EQ(hostgpu::fftPlanCount(), 1u);
  EXPECT_EQ(plan.size, 4096u);
  plan.destroy();
  EXPECT_EQ(hostgpu::fftPlanCount(), 0u);
  EXPECT_EQ(plan.handle, FFT::kNoPlan);
  EXPECT_EQ(plan.size, 0u);
}

TEST_F(FftTest, MeasuredPlansGiveTheSameTransformAndKeepTheirWisdom) {
  const testsupport::ScratchFolder scratch;
  const std::string wisdom = scratch.file("quillmere/fftw-wisdom");
  hostgpu::setFftWisdomFile(wisdom);
  hostgpu::setFftPlanning(hostgpu::FftPlanning::Measure);
  FFT forward;
  ASSERT_TRUE(forward.create(256, false, stream));
  Memory real(stream.handle), spectrum(stream.handle);
  real.alloc(256 * sizeof(float));
  spectrum.alloc(129 * sizeof(float2));
  std::vector<float> ones(256, 1.0f);
  real.setFromHost(ones.data(), 256 * sizeof(float));
  forward.doR2C(real.as<float>(), spectrum.as<cufftComplex>());
  std::vector<float2> bins(129);
  spectrum.getToHost(bins.data(), 129 * sizeof(float2));
  EXPECT_NEAR(bins[0].x, 256.0f, 1e-3);
  for (unsigned k = 1; k < 129; ++k) ASSERT_NEAR(std::abs(bins[k].x) + std::abs(bins[k].y), 0.0f, 1e-3) << k;
  FILE* kept = std::fopen(wisdom.c_str(), "r");
  ASSERT_NE(kept, nullptr);
  EXPECT_NE(std::fgetc(kept), EOF);
  std::fclose(kept);
}

}  // namespace
}  // namespace gputest
