// StereoWidth: the wet signal's width in mid/side terms, side x width: 0 is
// mono (both sides the mid), 1 as is, 2 twice the side. A change moves
// across its block (see LinearRamp); at 1 the samples are untouched.
//
// Thread contract: prepare on the thread that owns the engine while no audio
// runs; setWidth and process on the audio thread only. Nothing allocates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "irLib/LinearRamp.h"

namespace IRLib {

class StereoWidth {
 public:
  void prepare(std::uint32_t sampleRate);
  // 0 to 2; taken up by the next process call.
  void setWidth(double newWidth) { target = newWidth; }
  double currentWidth() const { return width; }
  bool isRamping() const { return ramp.isRunning(); }

  void process(float* left, float* right, std::size_t frames);

 private:
  double width = 1.0;
  double target = 1.0;
  double from = 1.0;
  double to = 1.0;
  LinearRamp ramp;
};

}  // namespace IRLib
