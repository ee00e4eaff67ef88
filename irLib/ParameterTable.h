// The host's parameters: their indices, their count and their names. The
// settings record, the plug-in, the editor and the engine are all sized from
// this table, so a parameter is added here and nowhere else by hand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace IRLib {

enum ParameterIndex : std::int32_t { kDryVol = 0, kWetVol = 1, kInVol = 2, kOutVol = 3, kParameterCount = 4 };

// The names hosts show and save automation under, in index order.
constexpr const char* kParameterNames[] = {"DryVol", "WetVol", "InVol", "OutVol"};

static_assert(std::size(kParameterNames) == std::size_t{kParameterCount}, "one name per parameter");

}  // namespace IRLib
