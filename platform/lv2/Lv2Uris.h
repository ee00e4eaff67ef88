// The URIDs an instance reads and writes, mapped once at instantiation.
#pragma once

#include <lv2/urid/urid.h>

namespace qmlv2 {

struct Lv2Uris {
  LV2_URID atomChunk = 0;
  LV2_URID atomObject = 0;
  LV2_URID atomPath = 0;
  LV2_URID atomSequence = 0;
  LV2_URID atomUrid = 0;
  LV2_URID patchGet = 0;
  LV2_URID patchSet = 0;
  LV2_URID patchProperty = 0;
  LV2_URID patchValue = 0;
  LV2_URID impulseResponse = 0;
  LV2_URID settings = 0;

  void mapWith(LV2_URID_Map* map);
};

}  // namespace qmlv2
