#include "bench/ZitaPeer.h"

#include <sched.h>
#include <zita-convolver.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <thread>

#include "bench/ContenderRun.h"
#include "irLib/WavFile.h"

namespace bench {
namespace {

constexpr unsigned kUniformPartition = 4096;
constexpr unsigned kNonUniformPeriod = 512;
constexpr unsigned kLowLatencyPeriod = 64;

}  // namespace

ZitaPeer::ZitaPeer(Layout chosen, unsigned frames) : layout(chosen), hostFrames(frames) {}

std::unique_ptr<ZitaPeer> ZitaPeer::asInHost(Layout layout) {
  auto peer = std::make_unique<ZitaPeer>(layout);
  peer->inHost = true;
  peer->synchronous = false;
  return peer;
}

ZitaPeer::~ZitaPeer() {
  if (convolver) {
    convolver->stop_process();
    convolver->cleanup();
  }
}

std::string ZitaPeer::name() const {
  if (layout == Layout::Latency64) return "zita 64";
  return layout == Layout::Uniform4096 ? "zita uniform 4096" : "zita non-uniform";
}

unsigned ZitaPeer::period() const {
  if (layout == Layout::Latency64) return kLowLatencyPeriod;
  return layout == Layout::Uniform4096 ? kUniformPartition : kNonUniformPeriod;
}

unsigned ZitaPeer::callbackFrames() const { return layout == Layout::Latency64 ? hostFrames : period(); }

bool ZitaPeer::load(const std::string& wavPath) {
  IRLib::WavData wav;
  if (!IRLib::readWav(wavPath.c_str(), wav) || wav.channels != 2) {
    failure = "cannot read a stereo file";
    return false;
  }
  std::vector<std::vector<float>> split = IRLib::deinterleave(wav);
  wav.samples = std::vector<float>();
  const unsigned length = unsigned(split.at(0).size());

  // FFTW's planner, which zita's configure calls, takes one caller at a
  // time; instances of a crowd load on several threads.
  static std::mutex planner;
  convolver = std::make_unique<Convproc>();
  // In a host, zita stops itself after five late periods in a row; the
  // crowd counts every late period instead, and the paced 64-sample set-up
  // (several periods per host block, free-running) keeps doing its work.
  if (inHost || layout == Layout::Latency64) convolver->set_options(Convproc::OPT_LATE_CONTIN);
  if (callbackFrames() == 0 || callbackFrames() % period() != 0) {
    failure = "host blocks must be whole periods";
    return false;
  }
  const unsigned minPartition = period();
  const unsigned maxPartition = layout == Layout::Uniform4096 ? kUniformPartition
                                                              : unsigned(Convproc::MAXPART);
  const float density = 0.0f;  // zita's own choice for the channel count
  auto configure = [&] {
    const std::lock_guard<std::mutex> planning(planner);
    return convolver->configure(2, 2, length, period(), minPartition, maxPartition, density);
  };
  int status = configure();
  for (int channel = 0; status == 0 && channel < 2; ++channel)
    status = convolver->impdata_create(channel, channel, 1, split[channel].data(), 0, int(length));
  // In a host its threads run just below the audio thread (zita's own
  // levels step down from the priority given); without the right to it,
  // at normal priority.
  if (status == 0 && inHost) {
    status = convolver->start_process(kAudioThreadPriority - 1, SCHED_FIFO);
    if (status != 0) {
      convolver->cleanup();
      convolver = std::make_unique<Convproc>();
      convolver->set_options(Convproc::OPT_LATE_CONTIN);
      status = configure();
      for (int channel = 0; status == 0 && channel < 2; ++channel)
        status = convolver->impdata_create(channel, channel, 1, split[channel].data(), 0, int(length));
      if (status == 0) status = convolver->start_process(0, SCHED_OTHER);
    }
  } else if (status == 0) {
    status = convolver->start_process(0, SCHED_OTHER);
  }
  if (status != 0) {
    failure = "zita-convolver refused the configuration (" + std::to_string(status) + ")";
    return false;
  }
  return true;
}

// zita starts one thread per partition size; a period processed before they
// all run comes out misaligned (seen now and then in the first 16384 frames).
// In a host the periods before that are the warm-up's, which no one judges.
void ZitaPeer::settle() {
  if (!inHost) std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

bool ZitaPeer::process(const float* const* inputs, float* const* outputs, unsigned frames) {
  if (!convolver || frames != callbackFrames()) return false;
  const unsigned step = period();
  for (unsigned done = 0; done < frames; done += step) {
    for (int channel = 0; channel < 2; ++channel)
      std::memcpy(convolver->inpdata(channel), inputs[channel] + done, step * sizeof(float));
    if (convolver->process(synchronous) != 0) ++latePeriods;
    for (int channel = 0; channel < 2; ++channel)
      std::memcpy(outputs[channel] + done, convolver->outdata(channel), step * sizeof(float));
  }
  return true;
}

}  // namespace bench
