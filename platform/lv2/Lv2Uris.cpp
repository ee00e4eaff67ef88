#include "platform/lv2/Lv2Uris.h"

#include <lv2/atom/atom.h>
#include <lv2/patch/patch.h>

#include "platform/lv2/Lv2Ports.h"

namespace qmlv2 {

void Lv2Uris::mapWith(LV2_URID_Map* map) {
  const auto id = [map](const char* uri) { return map->map(map->handle, uri); };
  atomChunk = id(LV2_ATOM__Chunk);
  atomObject = id(LV2_ATOM__Object);
  atomPath = id(LV2_ATOM__Path);
  atomSequence = id(LV2_ATOM__Sequence);
  atomUrid = id(LV2_ATOM__URID);
  patchGet = id(LV2_PATCH__Get);
  patchSet = id(LV2_PATCH__Set);
  patchProperty = id(LV2_PATCH__property);
  patchValue = id(LV2_PATCH__value);
  impulseResponse = id(kImpulseResponseUri);
  settings = id(kSettingsUri);
}

}  // namespace qmlv2
