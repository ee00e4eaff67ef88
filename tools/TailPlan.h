// How far quillmere-render runs the plug-in, in the plug-in's output frames
// (the first droppedFrames of which the output file leaves out): to a fixed
// frame, or past quietFrom until the output has stayed below -120 dBFS for
// 0.1 s, at most for the impulse response's length.
#pragma once

#include <cstddef>

namespace quillmere {

class TailPlan {
 public:
  static TailPlan fixed(std::size_t endFrame, std::size_t droppedFrames);
  // impulseFrames 0: length unknown, at most kUnknownTailSeconds then.
  static TailPlan untilQuiet(std::size_t quietFrom, std::size_t impulseFrames, std::size_t droppedFrames,
                             int sampleRate);

  static constexpr float kQuietLevel = 1e-6f;  // -120 dBFS
  static constexpr double kQuietSeconds = 0.1;
  static constexpr double kUnknownTailSeconds = 60.0;

  std::size_t plannedFrames() const { return planned; }
  std::size_t droppedFrames() const { return dropped; }
  // The largest magnitude over all channels of output frame `frame`.
  void observe(std::size_t frame, float loudest);
  // True once `rendered` frames are enough.
  bool finished(std::size_t rendered) const;
  // Where the output ends: the start of the quiet stretch that ended it, or
  // the planned end.
  std::size_t endFrame() const;

 private:
  TailPlan(std::size_t planned, std::size_t dropped) : planned(planned), dropped(dropped) {}
  bool quietConfirmed(std::size_t rendered) const;

  std::size_t planned;
  std::size_t dropped;
  bool watchQuiet = false;
  std::size_t quietFrom = 0;
  std::size_t quietWindow = 0;
  std::size_t quietStart = 0;
  std::size_t rendered = 0;
};

}  // namespace quillmere
