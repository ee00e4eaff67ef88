#include "ReferenceConvolution.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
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

std::vector<double> engineOutput(const std::vector<float>& u, const std::vector<float>& h, const Levels& levels,
                                 std::size_t latency) {
  std::vector<double> x(u.size());
  for (std::size_t t = 0; t < u.size(); ++t) x[t] = levels.input * u[t];
  const std::vector<double> hd(h.begin(), h.end());
  const std::vector<double> wet = linearConvolution(x, hd);
  std::vector<double> out(u.size(), 0.0);
  for (std::size_t t = 0; t + latency < u.size(); ++t) {
    out[t + latency] = levels.output * (levels.dry * x[t] + 0.1 * levels.wet * wet[t]);
  }
  return out;
}

double maxRelativeError(const std::vector<float>& actual, const std::vector<double>& expected) {
  double peak = 0.0;
  double error = 0.0;
  const std::size_t count = std::min(actual.size(), expected.size());
  for (std::size_t t = 0; t < count; ++t) {
    peak = std::max(peak, std::abs(expected[t]));
    error = std::max(error, std::abs(static_cast<double>(actual[t]) - expected[t]));
  }
  return peak > 0.0 ? error / peak : error;
}

}  // namespace reference
