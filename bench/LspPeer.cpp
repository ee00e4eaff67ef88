#include "bench/LspPeer.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

#include "bench/BenchSignals.h"
#include "bench/LspChunk.h"
#include "irLib/WavFile.h"
#include "tools/host/PluginHost.h"

namespace bench {
namespace {

constexpr const char* kLibrary = "/usr/lib/vst/lsp-plugins/impulse-responses-stereo.so";
constexpr float kFftSize65536 = 7;  // index of 512 ... 65536
// The loader thread polls every 100 ms; a loaded machine may take far longer.
constexpr std::chrono::seconds kLoadPatience{120};

// Its state for one file: file channel 1 to the left, 2 to the right, wet
// only at unity, no wet equaliser, no cuts, fades, pre-delay or head/tail trim.
bool editState(LspChunk& chunk, const std::string& piecePath) {
  bool ok = chunk.setText("ifn0", piecePath) && chunk.setNumber("fft", kFftSize65536);
  const char* unity[] = {"cs_l", "wet", "g_out", "mk_l", "mk_r"};
  for (const char* name : unity) ok = ok && chunk.setNumber(name, 1);
  ok = ok && chunk.setNumber("cs_r", 2);
  const char* off[] = {"dry", "pd_l", "pd_r", "wpp", "ihc0", "itc0", "ifi0", "ifo0"};
  for (const char* name : off) ok = ok && chunk.setNumber(name, 0);
  return ok;
}

// `frames` samples between a ring and a block, in at most two pieces.
void copyIntoRing(std::vector<float>& ring, std::size_t at, const float* from, unsigned frames) {
  const std::size_t first = std::min<std::size_t>(frames, ring.size() - at);
  std::copy(from, from + first, ring.begin() + long(at));
  std::copy(from + first, from + frames, ring.begin());
}

void copyFromRing(const std::vector<float>& ring, std::size_t at, float* to, unsigned frames) {
  const std::size_t first = std::min<std::size_t>(frames, ring.size() - at);
  std::copy(ring.begin() + long(at), ring.begin() + long(at + first), to);
  std::copy(ring.begin(), ring.begin() + long(frames - first), to + first);
}

bool anyNonZero(const float* samples, unsigned frames) {
  return std::any_of(samples, samples + frames, [](float v) { return v != 0.0f; });
}

}  // namespace

LspPeer::LspPeer() = default;

LspPeer::~LspPeer() {
  for (auto& instance : instances) instance->stopProcessing();
  instances.clear();
  for (const std::string& file : pieceFiles) std::remove(file.c_str());
}

std::string LspPeer::libraryPath() { return access(kLibrary, R_OK) == 0 ? kLibrary : ""; }

bool LspPeer::startInstance(const std::string& piecePath) {
  auto host = std::make_unique<quillmere::PluginHost>();
  if (host->load(kLibrary) != quillmere::PluginHost::LoadResult::Loaded) {
    failure = "cannot load " + std::string(kLibrary) + ": " + host->errorText();
    return false;
  }
  host->setSampleRate(float(kSampleRate));
  host->setBlockSize(VstInt32(kCallbackFrames));
  LspChunk chunk;
  if (!chunk.parse(host->getChunk()) || !editState(chunk, piecePath)) {
    failure = "its state has an unknown layout";
    return false;
  }
  host->setChunk(chunk.bytes());
  host->startProcessing();
  instances.push_back(std::move(host));
  return true;
}

bool LspPeer::load(const std::string& wavPath) {
  IRLib::WavData wav;
  if (!IRLib::readWav(wavPath.c_str(), wav) || wav.channels != 2) {
    failure = "cannot read a stereo file";
    return false;
  }
  const StereoSignal split = IRLib::deinterleave(wav);
  wav.samples = std::vector<float>();
  const std::size_t length = split.at(0).size();
  for (std::size_t first = 0; first < length; first += kPieceFrames) {
    const std::size_t count = std::min<std::size_t>(kPieceFrames, length - first);
    StereoSignal piece;
    for (const std::vector<float>& channel : split)
      piece.emplace_back(channel.begin() + long(first), channel.begin() + long(first + count));
    pieceFiles.push_back(wavPath + ".lsp-" + std::to_string(pieceFiles.size()) + ".wav");
    if (!writeFloatWav(pieceFiles.back(), piece)) {
      failure = "cannot write " + pieceFiles.back();
      return false;
    }
    if (!startInstance(pieceFiles.back())) return false;
  }
  for (std::vector<float>& channel : history) channel.assign(pieceFiles.size() * kPieceFrames, 0.0f);
  scratch.assign(4 * kCallbackFrames, 0.0f);
  return warmUp();
}

// An impulse into every instance until each one's output shows it (the
// file is in), then silence until every output is exactly zero again.
bool LspPeer::warmUp() {
  std::vector<float> impulse(kCallbackFrames, 0.0f), silence(kCallbackFrames, 0.0f);
  std::vector<float> left(kCallbackFrames), right(kCallbackFrames);
  impulse[0] = 1.0f;
  float* outputs[2] = {left.data(), right.data()};
  const auto deadline = std::chrono::steady_clock::now() + kLoadPatience;
  for (auto& instance : instances) {
    bool heard = false;
    while (!heard) {
      float* inputs[2] = {impulse.data(), impulse.data()};
      instance->processReplacing(inputs, outputs, VstInt32(kCallbackFrames));
      heard = anyNonZero(left.data(), kCallbackFrames) && anyNonZero(right.data(), kCallbackFrames);
      // Its tail goes on through silence until the outputs are zero below.
      for (unsigned call = 0; !heard && call < 4; ++call) {
        float* quiet[2] = {silence.data(), silence.data()};
        instance->processReplacing(quiet, outputs, VstInt32(kCallbackFrames));
        heard = anyNonZero(left.data(), kCallbackFrames) && anyNonZero(right.data(), kCallbackFrames);
      }
      if (!heard && std::chrono::steady_clock::now() > deadline) {
        failure = "it did not take the file in within " + std::to_string(kLoadPatience.count()) + " s";
        return false;
      }
      if (!heard) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // An FFT convolver whose input window holds only zeros gives exact zeros.
    bool quiet = false;
    for (std::size_t frames = 0; !quiet && frames < 4 * std::size_t(kPieceFrames); frames += kCallbackFrames) {
      float* inputs[2] = {silence.data(), silence.data()};
      instance->processReplacing(inputs, outputs, VstInt32(kCallbackFrames));
      quiet = frames > kPieceFrames && !anyNonZero(left.data(), kCallbackFrames) &&
              !anyNonZero(right.data(), kCallbackFrames);
    }
    if (!quiet) {
      failure = "its output did not return to silence";
      return false;
    }
  }
  return true;
}

bool LspPeer::process(const float* const* inputs, float* const* outputs, unsigned frames) {
  if (frames != kCallbackFrames || instances.empty()) return false;
  runInstances(inputs, outputs, frames);
  return true;
}

void LspPeer::runInstances(const float* const* inputs, float* const* outputs, unsigned frames) {
  const std::size_t ringSize = history[0].size();
  for (int c = 0; c < 2; ++c) copyIntoRing(history[c], writeAt, inputs[c], frames);
  for (int c = 0; c < 2; ++c) std::fill(outputs[c], outputs[c] + frames, 0.0f);
  float* in[2] = {scratch.data(), scratch.data() + kCallbackFrames};
  float* out[2] = {scratch.data() + 2 * kCallbackFrames, scratch.data() + 3 * kCallbackFrames};
  for (std::size_t k = 0; k < instances.size(); ++k) {
    const std::size_t readAt = (writeAt + ringSize - k * kPieceFrames) % ringSize;
    for (int c = 0; c < 2; ++c) copyFromRing(history[c], readAt, in[c], frames);
    instances[k]->processReplacing(in, out, VstInt32(frames));
    for (int c = 0; c < 2; ++c)
      for (unsigned t = 0; t < frames; ++t) outputs[c][t] += out[c][t];
  }
  writeAt = (writeAt + frames) % ringSize;
}

}  // namespace bench
