#include "ReferenceConvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <complex>
#include <mutex>

namespace reference {

namespace {

std::size_t nextPowerOfTwo(std::size_t n) {
  std::size_t size = 1;
  while (size < n) size *= 2;
  return size;
}

// FFTW's planner is not thread-safe.
std::mutex plannerLock;

std::vector<std::complex<double>> forward(const std::vector<double>& signal, std::size_t size) {
  std::vector<double> padded(size, 0.0);
  std::copy(signal.begin(), signal.end(), padded.begin());
  std::vector<std::complex<double>> spectrum(size / 2 + 1);
  fftw_plan plan;
  {
    std::lock_guard<std::mutex> guard(plannerLock);
    plan = fftw_plan_dft_r2c_1d(static_cast<int>(size), padded.data(),
                                reinterpret_cast<fftw_complex*>(spectrum.data()), FFTW_ESTIMATE);
  }
  fftw_execute(plan);
  std::lock_guard<std::mutex> guard(plannerLock);
  fftw_destroy_plan(plan);
  return spectrum;
}

double alternatingSum(const std::vector<double>& signal, std::size_t start, std::size_t length) {
  double sum = 0.0;
  for (std::size_t s = 0; s < length && start + s < signal.size(); ++s) {
    sum += (s % 2 == 0) ? signal[start + s] : -signal[start + s];
  }
  return sum;
}

}  // namespace

std::vector<double> linearConvolution(const std::vector<double>& x, const std::vector<double>& h) {
  const std::size_t length = x.size() + h.size() - 1;
  const std::size_t size = nextPowerOfTwo(length);
  std::vector<std::complex<double>> product = forward(x, size);
  const std::vector<std::complex<double>> hSpectrum = forward(h, size);
  for (std::size_t f = 0; f < product.size(); ++f) product[f] *= hSpectrum[f];
  std::vector<double> result(size);
  fftw_plan plan;
  {
    std::lock_guard<std::mutex> guard(plannerLock);
    plan = fftw_plan_dft_c2r_1d(static_cast<int>(size), reinterpret_cast<fftw_complex*>(product.data()),
                                result.data(), FFTW_ESTIMATE);
  }
  fftw_execute(plan);
  {
    std::lock_guard<std::mutex> guard(plannerLock);
    fftw_destroy_plan(plan);
  }
  result.resize(length);
  for (double& sample : result) sample /= static_cast<double>(size);
  return result;
}

std::vector<double> omittedNyquistPart(const std::vector<double>& x, const std::vector<double>& h,
                                       std::size_t blockLength) {
  // Nyquist bin of a window [block m, block m-1] is A(m) + A(m-1), A being
  // the alternating sum of one block (the block length is even); that of a
  // zero-padded partition k is its own alternating sum. The inverse
  // transform spreads the bin's product as (-1)^s / (2 x blockLength).
  const std::size_t blocks = (x.size() + blockLength - 1) / blockLength;
  const std::size_t partitions = (h.size() + blockLength - 1) / blockLength;
  std::vector<double> blockSums(blocks);
  for (std::size_t m = 0; m < blocks; ++m) blockSums[m] = alternatingSum(x, m * blockLength, blockLength);
  std::vector<double> partitionSums(partitions);
  for (std::size_t k = 0; k < partitions; ++k) partitionSums[k] = alternatingSum(h, k * blockLength, blockLength);

  std::vector<double> omitted(x.size(), 0.0);
  const double scale = 1.0 / static_cast<double>(2 * blockLength);
  for (std::size_t n = 0; n < blocks; ++n) {
    double binProduct = 0.0;
    for (std::size_t k = 0; k < partitions && k <= n; ++k) {
      const std::size_t m = n - k;
      const double windowBin = blockSums[m] + (m > 0 ? blockSums[m - 1] : 0.0);
      binProduct += windowBin * partitionSums[k];
    }
    for (std::size_t s = 0; s < blockLength && n * blockLength + s < x.size(); ++s) {
      omitted[n * blockLength + s] = scale * binProduct * ((s % 2 == 0) ? 1.0 : -1.0);
    }
  }
  return omitted;
}

std::vector<double> engineOutput(const std::vector<float>& u, const std::vector<float>& h, const Levels& levels,
                                 std::size_t blockLength, std::size_t latency) {
  std::vector<double> x(u.size());
  for (std::size_t t = 0; t < u.size(); ++t) x[t] = levels.input * u[t];
  const std::vector<double> hd(h.begin(), h.end());
  const std::vector<double> wet = linearConvolution(x, hd);
  const std::vector<double> omitted = omittedNyquistPart(x, hd, blockLength);
  std::vector<double> out(u.size(), 0.0);
  for (std::size_t t = 0; t + latency < u.size(); ++t) {
    out[t + latency] = levels.output * (levels.dry * x[t] + 0.1 * levels.wet * (wet[t] - omitted[t]));
  }
  return out;
}

}  // namespace reference
