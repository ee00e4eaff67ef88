// The library's only export, lv2_descriptor, and the C entry points that
// forward to the instance.
#include <lv2/core/lv2.h>
#include <lv2/state/state.h>
#include <lv2/worker/worker.h>

#include <cstring>

#include "platform/lv2/Lv2Plugin.h"
#include "platform/lv2/Lv2Ports.h"

namespace {

using qmlv2::Lv2Plugin;

Lv2Plugin* pluginOf(LV2_Handle instance) { return static_cast<Lv2Plugin*>(instance); }

LV2_Handle instantiate(const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) {
  return Lv2Plugin::create(sampleRate, features);
}

void connectPort(LV2_Handle instance, uint32_t port, void* data) { pluginOf(instance)->connectPort(port, data); }
void activate(LV2_Handle instance) { pluginOf(instance)->activate(); }
void run(LV2_Handle instance, uint32_t frames) { pluginOf(instance)->run(frames); }
void deactivate(LV2_Handle instance) { pluginOf(instance)->deactivate(); }
void cleanup(LV2_Handle instance) { delete pluginOf(instance); }

LV2_Worker_Status work(LV2_Handle instance, LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                       uint32_t size, const void* data) {
  return pluginOf(instance)->work(respond, handle, size, data);
}

LV2_Worker_Status workResponse(LV2_Handle instance, uint32_t size, const void* data) {
  return pluginOf(instance)->workResponse(size, data);
}

LV2_State_Status save(LV2_Handle instance, LV2_State_Store_Function store, LV2_State_Handle handle, uint32_t,
                      const LV2_Feature* const* features) {
  return pluginOf(instance)->save(store, handle, features);
}

LV2_State_Status restore(LV2_Handle instance, LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle, uint32_t,
                         const LV2_Feature* const* features) {
  return pluginOf(instance)->restore(retrieve, handle, features);
}

const void* extensionData(const char* uri) {
  static const LV2_State_Interface stateInterface = {save, restore};
  static const LV2_Worker_Interface workerInterface = {work, workResponse, nullptr};
  if (!uri) return nullptr;
  if (!std::strcmp(uri, LV2_STATE__interface)) return &stateInterface;
  if (!std::strcmp(uri, LV2_WORKER__interface)) return &workerInterface;
  return nullptr;
}

const LV2_Descriptor descriptor = {qmlv2::kPluginUri, instantiate, connectPort, activate, run,
                                   deactivate,         cleanup,     extensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2_Descriptor* lv2_descriptor(uint32_t index) {
  return index == 0 ? &descriptor : nullptr;
}
