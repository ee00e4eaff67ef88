// LSP's convolver plug-in (Debian's lsp-plugins-vst, "Impulse Responses
// Stereo": left in through file channel 1 to left out, right through
// channel 2 to right, the engine's model) as what users on Linux pick,
// loaded with our own host code (quillmere::PluginHost). The file is set
// through its state (LspChunk), wet only, at its cheapest FFT size that
// still convolves a whole file. It loads at most 10 s of a file, so a
// longer impulse response is cut into 10 s pieces, one instance each,
// instance k fed the input 10 k seconds late, outputs summed: what a user
// of it would have to do.
//
// Thread contract: driven from one thread; LSP's loader thread reads the
// files after the state arrives and a later process() takes them in, so
// load() feeds blocks until every instance answers an impulse, then
// silence until the impulse has left it (all outside the timing).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "bench/Contender.h"

namespace quillmere {
class PluginHost;
}

namespace bench {

class LspPeer : public Contender {
 public:
  LspPeer();
  ~LspPeer() override;

  std::string name() const override { return "LSP impulse resp."; }
  bool load(const std::string& wavPath) override;
  unsigned callbackFrames() const override { return kCallbackFrames; }
  bool process(const float* const* inputs, float* const* outputs, unsigned frames) override;
  int latencyFrames() const override { return 0; }
  bool wetOnly() const override { return true; }

  // The plug-in library, when Debian's package is installed.
  static std::string libraryPath();

  static constexpr unsigned kCallbackFrames = 512;
  static constexpr unsigned kPieceFrames = 480000;  // 10 s at 48 kHz

 private:
  bool startInstance(const std::string& piecePath);
  bool warmUp();
  void runInstances(const float* const* inputs, float* const* outputs, unsigned frames);

  std::vector<std::unique_ptr<quillmere::PluginHost>> instances;
  std::vector<std::string> pieceFiles;
  // The last pieces x 10 s of input per channel, for the late instances.
  std::vector<float> history[2];
  std::size_t writeAt = 0;
  std::vector<float> scratch;  // per channel: one call's input, one call's output
};

}  // namespace bench
