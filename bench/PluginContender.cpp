#include "bench/PluginContender.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "bench/BenchSignals.h"
#include "tools/host/PluginHost.h"
#include "tools/host/QuillmereChunk.h"
#include "tools/host/QuillmereStatus.h"

namespace bench {

PluginContender::PluginContender(std::string libraryPath, std::string flavourName, unsigned callbackFrames,
                                 bool zero)
    : library(std::move(libraryPath)), flavour(std::move(flavourName)), frames(callbackFrames), zeroLatency(zero) {}

PluginContender::~PluginContender() {
  if (host) host->stopProcessing();
}

std::string PluginContender::name() const { return (zeroLatency ? "ours zero (" : "ours (") + flavour + ")"; }

namespace {

// The plug-in describes its device on the standard output when it loads;
// the table stays readable without it. Loads on several threads at once
// (a crowd) share one redirection: the first in makes it, the last out
// undoes it.
class QuietStandardOutput {
 public:
  QuietStandardOutput() {
    const std::lock_guard<std::mutex> guard(lock);
    if (depth++ > 0) return;
    std::fflush(stdout);
    kept = dup(STDOUT_FILENO);
    const int sink = open("/dev/null", O_WRONLY);
    if (sink >= 0) {
      dup2(sink, STDOUT_FILENO);
      close(sink);
    }
  }
  ~QuietStandardOutput() {
    const std::lock_guard<std::mutex> guard(lock);
    if (--depth > 0) return;
    std::fflush(stdout);
    if (kept >= 0) {
      dup2(kept, STDOUT_FILENO);
      close(kept);
      kept = -1;
    }
  }
  QuietStandardOutput(const QuietStandardOutput&) = delete;
  QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

 private:
  static inline std::mutex lock;
  static inline unsigned depth = 0;
  static inline int kept = -1;
};

}  // namespace

bool PluginContender::load(const std::string& wavPath) {
  const QuietStandardOutput quiet;
  host = std::make_unique<quillmere::PluginHost>();
  if (host->load(library) != quillmere::PluginHost::LoadResult::Loaded) {
    failure = "cannot load " + library + ": " + host->errorText();
    return false;
  }
  host->setSampleRate(float(kSampleRate));
  host->setBlockSize(VstInt32(frames));
  if (!setState(wavPath)) return false;
  latency = host->effect()->initialDelay;
  host->startProcessing();
  return true;
}

bool PluginContender::restore(const std::string& wavPath) {
  const QuietStandardOutput quiet;
  return host && setState(wavPath);
}

bool PluginContender::setState(const std::string& wavPath) {
  quillmere::QuillmereChunkFields fields;
  fields.impulseResponsePath = wavPath;
  fields.dry = fields.wet = fields.in = fields.out = 1.0f;
  fields.zeroLatency = zeroLatency;
  std::vector<char> chunk;
  std::string error;
  if (!quillmere::buildQuillmereChunk({}, fields, chunk, error)) {
    failure = error;
    return false;
  }
  host->setChunk(chunk);
  EngineStatus status{};
  if (!quillmere::queryEngineStatus(*host, status) || status.state != kEngineLoaded) {
    failure = std::string("the plug-in did not load the file: ") + status.reason;
    return false;
  }
  return true;
}

bool PluginContender::process(const float* const* inputs, float* const* outputs, unsigned count) {
  if (!host || count != frames) return false;
  host->processReplacing(const_cast<float**>(inputs), const_cast<float**>(outputs), VstInt32(count));
  return true;
}

void PluginContender::setParameter(int index, float value) { host->setParameter(index, value); }

void PluginContender::changeSampleRate(float rate) {
  host->stopProcessing();
  host->setSampleRate(rate);
  host->startProcessing();
}

}  // namespace bench
