#include "platform/lv2/Lv2HostFeatures.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>

#include <cmath>
#include <cstring>

namespace qmlv2 {

namespace {

// An option's number whichever numeric atom the host chose; NaN otherwise.
double numberOf(const LV2_Options_Option& option, LV2_URID_Map* map) {
  if (!option.value) return NAN;
  const LV2_URID type = option.type;
  if (type == map->map(map->handle, LV2_ATOM__Int) && option.size == sizeof(std::int32_t))
    return *static_cast<const std::int32_t*>(option.value);
  if (type == map->map(map->handle, LV2_ATOM__Long) && option.size == sizeof(std::int64_t))
    return static_cast<double>(*static_cast<const std::int64_t*>(option.value));
  if (type == map->map(map->handle, LV2_ATOM__Float) && option.size == sizeof(float))
    return *static_cast<const float*>(option.value);
  if (type == map->map(map->handle, LV2_ATOM__Double) && option.size == sizeof(double))
    return *static_cast<const double*>(option.value);
  return NAN;
}

}  // namespace

std::string Lv2HostFeatures::read(const LV2_Feature* const* features) {
  const LV2_Options_Option* options = nullptr;
  for (const LV2_Feature* const* feature = features; feature && *feature; ++feature) {
    const char* uri = (*feature)->URI;
    if (!uri) continue;
    if (!std::strcmp(uri, LV2_URID__map)) map = static_cast<LV2_URID_Map*>((*feature)->data);
    else if (!std::strcmp(uri, LV2_WORKER__schedule)) schedule = static_cast<LV2_Worker_Schedule*>((*feature)->data);
    else if (!std::strcmp(uri, LV2_OPTIONS__options)) options = static_cast<const LV2_Options_Option*>((*feature)->data);
  }
  if (!map || !map->map) return "urid:map";
  if (schedule && !schedule->schedule_work) schedule = nullptr;
  if (!options) return "options:options";

  const LV2_URID maxBlockKey = map->map(map->handle, LV2_BUF_SIZE__maxBlockLength);
  const LV2_URID sampleRateKey = map->map(map->handle, LV2_PARAMETERS__sampleRate);
  double maxBlock = NAN;
  double rate = NAN;
  for (const LV2_Options_Option* option = options; option->key != 0; ++option) {
    if (option->context != LV2_OPTIONS_INSTANCE) continue;
    if (option->key == maxBlockKey) maxBlock = numberOf(*option, map);
    else if (option->key == sampleRateKey) rate = numberOf(*option, map);
  }
  // The effect's blocks are int32 frame counts.
  if (!(maxBlock >= 1.0 && maxBlock <= 1 << 24)) return "option bufSize:maxBlockLength (a count of 1 to 2^24)";
  if (!(rate > 0.0 && rate < 1e7)) return "option param:sampleRate";
  maxBlockLength = static_cast<std::int32_t>(maxBlock);
  sampleRate = rate;
  return {};
}

}  // namespace qmlv2
