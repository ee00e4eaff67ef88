// What the host hands an instance at instantiation: the URID map, the
// worker, and the options the effect is set up with (block length, rate).
#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <string>

namespace qmlv2 {

struct Lv2HostFeatures {
  LV2_URID_Map* map = nullptr;
  LV2_Worker_Schedule* schedule = nullptr;  // optional: without it patch:Set is ignored
  std::int32_t maxBlockLength = 0;
  double sampleRate = 0.0;

  // Reads `features` (may be null); returns what is missing among the
  // required features and options, empty when nothing is.
  std::string read(const LV2_Feature* const* features);
};

}  // namespace qmlv2
