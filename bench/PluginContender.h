// Ours as a host runs it: the flavour's plug-in library loaded through the
// VST entry point (quillmere::PluginHost), the host's rate and block size
// given, then the project's state (a settings chunk naming the WAV file, all
// levels at 1.0, the latency mode asked for) restored, which loads the
// response, and audio fed through processReplacing. Every thread the
// plug-in starts lives in this process, so the process clock holds all of
// the plug-in's work.
//
// Thread contract: driven from one thread (the stand-in audio thread,
// which also makes the dispatcher calls, as an offline render does).
#pragma once

#include <memory>
#include <string>

#include "bench/Contender.h"

namespace quillmere {
class PluginHost;
}

namespace bench {

class PluginContender : public Contender {
 public:
  PluginContender(std::string libraryPath, std::string flavourName, unsigned frames = kCallbackFrames,
                  bool zeroLatency = false);
  ~PluginContender() override;

  std::string name() const override;
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override { return frames; }
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  int latencyFrames() const override { return latency; }

  // The host restores a project naming another file into the running
  // plug-in (effSetChunk, from whichever thread calls it, while process
  // runs on another); true when the plug-in then plays it.
  bool restore(const std::string& wavPath);

  // The host changes its sample rate as hosts do (processing off, new rate,
  // processing on); the plug-in converts the response in the background.
  void changeSampleRate(float rate);
  // The host sets parameter `index` to `value` (0 to 1), as automation does.
  void setParameter(int index, float value);

  static constexpr unsigned kCallbackFrames = 512;

 private:
  std::string library;
  std::string flavour;
  unsigned frames;
  bool zeroLatency;
  int latency = -1;
  std::unique_ptr<quillmere::PluginHost> host;

  bool setState(const std::string& wavPath);
};

}  // namespace bench
