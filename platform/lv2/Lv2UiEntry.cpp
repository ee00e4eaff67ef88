// The editor as an LV2 X11 UI: lv2ui_descriptor, exported beside
// lv2_descriptor from the same library, since the UI needs the instance
// itself (instance-access): the editor works on the effect directly, as in
// the VST build. Levels travel through the control ports; the response's
// path is reported by the instance's notify port.
#include <lv2/instance-access/instance-access.h>
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstring>

#include "diagnostics/Trace.h"
#include "platform/lv2/Lv2Plugin.h"
#include "platform/lv2/Lv2Ports.h"

namespace {

using qmlv2::Lv2Plugin;

const void* featureData(const LV2_Feature* const* features, const char* uri) {
  for (const LV2_Feature* const* feature = features; feature && *feature; ++feature)
    if ((*feature)->URI && !std::strcmp((*feature)->URI, uri)) return (*feature)->data;
  return nullptr;
}

LV2UI_Handle instantiateUi(const LV2UI_Descriptor*, const char* pluginUri, const char*, LV2UI_Write_Function write,
                           LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features) {
  if (!pluginUri || std::strcmp(pluginUri, qmlv2::kPluginUri) != 0 || !widget) return nullptr;
  auto* plugin = static_cast<Lv2Plugin*>(const_cast<void*>(featureData(features, LV2_INSTANCE_ACCESS_URI)));
  const void* parent = featureData(features, LV2_UI__parent);
  if (!plugin || !parent) {
    TRACE_MSG("LV2 host gives the editor no " << (plugin ? "parent window" : "instance access") << ": no editor");
    return nullptr;
  }
  const auto* resize = static_cast<const LV2UI_Resize*>(featureData(features, LV2_UI__resize));
  const unsigned long window =
      plugin->openEditor(static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(parent)), write, controller, resize);
  if (window == 0) return nullptr;
  *widget = reinterpret_cast<LV2UI_Widget>(static_cast<std::uintptr_t>(window));
  return plugin;
}

void cleanupUi(LV2UI_Handle ui) { static_cast<Lv2Plugin*>(ui)->closeEditor(); }

// The instance applies port values to the effect, which shows them in the
// editor: nothing to do here.
void portEvent(LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {}

int idle(LV2UI_Handle ui) {
  static_cast<Lv2Plugin*>(ui)->idleEditor();
  return 0;
}

const void* uiExtensionData(const char* uri) {
  static const LV2UI_Idle_Interface idleInterface = {idle};
  if (uri && !std::strcmp(uri, LV2_UI__idleInterface)) return &idleInterface;
  return nullptr;
}

const LV2UI_Descriptor uiDescriptor = {qmlv2::kEditorUri, instantiateUi, cleanupUi, portEvent, uiExtensionData};

}  // namespace

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &uiDescriptor : nullptr;
}
