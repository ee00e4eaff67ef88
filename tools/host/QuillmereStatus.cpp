#include "tools/host/QuillmereStatus.h"

namespace quillmere {

bool queryEngineStatus(PluginHost& host, EngineStatus& status) {
  EngineStatus answer{};
  if (host.dispatch(effVendorSpecific, kEngineStatusTag, static_cast<VstIntPtr>(sizeof(answer)), &answer) != 1)
    return false;
  answer.reason[sizeof(answer.reason) - 1] = 0;
  status = answer;
  return true;
}

bool isQuillmere(PluginHost& host) {
  EngineStatus ignored{};
  return queryEngineStatus(host, ignored);
}

}  // namespace quillmere
