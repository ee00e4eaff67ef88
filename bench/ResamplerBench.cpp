// quillmere-resampler-bench: the two resamplers Debian offers for converting
// impulse responses, on a 60 s stereo response, 44100 -> 48000 Hz (and the
// reverse): conversion time, and the error against the exact values of a
// band-limited multi-sine (excluding the first and last second), in dB
// relative to the signal. libsoxr is called as the engine calls it.
#include <samplerate.h>
#include <soxr.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace {

constexpr double kSeconds = 60.0;
constexpr int kPartials = 40;
// Partials up to this frequency; both figures are measured.
double highestPartial = 20000.0;

struct Partial {
  double frequency;
  double amplitude;
  double phase;
};

std::vector<Partial> makePartials() {
  std::mt19937 random(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Partial> partials;
  for (int i = 0; i < kPartials; ++i)
    partials.push_back({20.0 + unit(random) * (highestPartial - 20.0), 0.5 / kPartials, unit(random) * 6.283185307});
  return partials;
}

std::vector<float> render(const std::vector<Partial>& partials, double rate) {
  std::vector<float> samples(static_cast<std::size_t>(kSeconds * rate));
  for (std::size_t n = 0; n < samples.size(); ++n) {
    double value = 0.0;
    for (const Partial& p : partials) value += p.amplitude * std::sin(6.283185307179586 * p.frequency * n / rate + p.phase);
    samples[n] = static_cast<float>(value);
  }
  return samples;
}

double errorDecibels(const std::vector<float>& actual, const std::vector<float>& exact, double rate) {
  const auto margin = static_cast<std::size_t>(rate);
  double error = 0.0;
  double power = 0.0;
  for (std::size_t n = margin; n + margin < exact.size() && n < actual.size(); ++n) {
    error += (actual[n] - exact[n]) * (actual[n] - exact[n]);
    power += exact[n] * exact[n];
  }
  return 10.0 * std::log10(error / power);
}

using Resampler = bool (*)(const std::vector<float>&, double, double, std::vector<float>&);

bool withSoxr(const std::vector<float>& in, double from, double to, std::vector<float>& out) {
  out.assign(static_cast<std::size_t>(std::llround(in.size() * to / from)), 0.0f);
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ | SOXR_LINEAR_PHASE, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  std::size_t used = 0;
  std::size_t made = 0;
  return soxr_oneshot(from, to, 1, in.data(), in.size(), &used, out.data(), out.size(), &made, &io, &quality,
                      &runtime) == nullptr;
}

bool withSamplerate(const std::vector<float>& in, double from, double to, std::vector<float>& out) {
  out.assign(static_cast<std::size_t>(std::llround(in.size() * to / from)), 0.0f);
  SRC_DATA data{};
  data.data_in = in.data();
  data.input_frames = static_cast<long>(in.size());
  data.data_out = out.data();
  data.output_frames = static_cast<long>(out.size());
  data.src_ratio = to / from;
  return src_simple(&data, SRC_SINC_BEST_QUALITY, 1) == 0;
}

void measure(const char* name, Resampler resampler, const std::vector<Partial>& partials, double from, double to) {
  const std::vector<float> in = render(partials, from);
  const std::vector<float> exact = render(partials, to);
  std::vector<float> out;
  const auto start = std::chrono::steady_clock::now();
  // Two channels, as a stereo response is converted.
  bool ok = resampler(in, from, to, out) && resampler(in, from, to, out);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%-14s %6.0f -> %6.0f Hz  %s  %7.3f s  error %7.1f dB\n", name, from, to, ok ? "ok  " : "FAIL", seconds,
              errorDecibels(out, exact, to));
}

}  // namespace

int main() {
  for (double highest : {20000.0, 18000.0}) {
    highestPartial = highest;
    const std::vector<Partial> partials = makePartials();
    std::printf("60 s stereo, partials up to %.0f Hz\n", highestPartial);
    for (const auto& rates : {std::pair<double, double>{44100, 48000}, std::pair<double, double>{48000, 44100},
                              std::pair<double, double>{96000, 48000}}) {
      measure("libsoxr VHQ", withSoxr, partials, rates.first, rates.second);
      measure("libsamplerate", withSamplerate, partials, rates.first, rates.second);
    }
  }
  return 0;
}
