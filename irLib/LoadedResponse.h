// IRLib::LoadedResponse: what the engine plays, as one record: the file it
// came from, its rate and the host's, the device, the latency mode and the
// shaping settings. A load, a rate change and a reshaping each prepare a new
// PreparedResponse (the record and the objects that play it) on a
// normal-priority thread; the worker swaps it in at a block boundary.
//
// Thread contract: plain values. A record is written by the thread that
// prepares it and read by the worker once handed over; the source samples are
// shared read-only between them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "irLib/HeadConvolver.h"
#include "irLib/InputHistory.h"
#include "irLib/LatencyMode.h"
#include "irLib/MultichannelConvolver.h"
#include "irLib/ResponseLoading.h"
#include "irLib/ResponsePreview.h"
#include "irLib/ShapingSettings.h"
#include "irLib/WetPath.h"

namespace IRLib {

struct LoadedResponse {
  std::string sourcePath;
  // The file's channels at the file's own rate (source->sampleRate); what a
  // rate change or a reshaping starts from.
  std::shared_ptr<const SourceResponse> source;
  // The host's rate the response was prepared for (0: none given).
  std::uint32_t hostRate = 0;
  std::int32_t device = 0;
  LatencyMode latency = LatencyMode::engineBlocks;
  ShapingSettings shaping;

  bool empty() const { return source == nullptr; }
  std::uint32_t fileRate() const { return source ? source->sampleRate : 0; }
  // The rate the convolvers' responses have.
  std::uint32_t playbackRate() const { return source ? engineRate(*source, hostRate) : 0; }
  // The file's duration, which the time controls are fractions of.
  double sourceSeconds() const {
    if (!source || source->channels.empty() || source->sampleRate == 0) return 0.0;
    return static_cast<double>(source->channels.front().size()) / static_cast<double>(source->sampleRate);
  }
};

// A response ready to play: its record, the device's convolvers (a silent
// sample when a head alone holds the whole response) and, in the zero
// latency mode, the head; and the wet path of its mix.
struct PreparedResponse {
  LoadedResponse record;
  std::unique_ptr<MultichannelConvolver> convolver;
  std::unique_ptr<HeadConvolver> head;
  // Pre-delay, cuts and width on the wet of head and tail together.
  std::unique_ptr<WetPath> wetPath;
  std::unique_ptr<PreviewBuffer> preview;  // the response as heard, for Listen
  // The input its device part has heard (see InputHistory), and whether its
  // convolver was brought up to the response that played while it was
  // prepared (see catchUpWithPlaying).
  std::shared_ptr<InputHistory> history;
  bool caughtUp = false;
};

}  // namespace IRLib
