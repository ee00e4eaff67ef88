#include "platform/lv2/Lv2Plugin.h"

#include <lv2/atom/util.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "diagnostics/Trace.h"
#include "editor/CDlg_Editor.h"
#include "editor/VSTEditor.h"
#include "platform/vst/VstConstants.h"
#include "plugin/MyVSTAudioEffect.h"

namespace qmlv2 {

namespace {

constexpr VstIntPtr kAnsweredVstVersion = 2400;

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

}  // namespace

Lv2Plugin* Lv2Plugin::create(double sampleRate, const LV2_Feature* const* features) {
  Lv2HostFeatures host;
  const std::string missing = host.read(features);
  if (!missing.empty()) {
    TRACE_MSG("LV2 host lacks " << missing << ": no instance");
    return nullptr;
  }
  if (sampleRate > 0.0) host.sampleRate = sampleRate;
  if (!host.schedule) TRACE_MSG("LV2 host offers no worker: patch:Set cannot load an impulse response");
  MyVSTAudioEffect* effect = nullptr;
  try {
    effect = new MyVSTAudioEffect(&Lv2Plugin::answerEffect, &VSTEditor::create);
    return new Lv2Plugin(host, effect);
  } catch (const std::bad_alloc&) {
    TRACE_MSG("Out of memory");
  } catch (...) {
    TRACE_MSG("Effect construction failed");
  }
  // effClose deletes the effect, as a VST host ends it.
  if (effect) effect->getAeffect()->dispatcher(effect->getAeffect(), effClose, 0, 0, nullptr, 0.0f);
  return nullptr;
}

Lv2Plugin::Lv2Plugin(const Lv2HostFeatures& hostFeatures, MyVSTAudioEffect* theEffect)
    : host(hostFeatures), effect(theEffect), record(theEffect->getAeffect()), latency(record->initialDelay) {
  uris.mapWith(host.map);
  lv2_atom_forge_init(&forge, host.map);
  record->user = this;
  dispatch(effOpen);
  dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(host.sampleRate));
  dispatch(effSetBlockSize, 0, host.maxBlockLength);
}

Lv2Plugin::~Lv2Plugin() {
  // effClose deletes the effect.
  dispatch(effClose);
}

VstIntPtr Lv2Plugin::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  return record->dispatcher(record, opcode, index, value, ptr, opt);
}

VstIntPtr Lv2Plugin::answerEffect(AEffect* record, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*,
                                  float opt) {
  // The effect calls this from its constructor too, before user is set.
  Lv2Plugin* plugin = record ? static_cast<Lv2Plugin*>(record->user) : nullptr;
  switch (opcode) {
    case audioMasterVersion:
      return kAnsweredVstVersion;
    case audioMasterIOChanged:
      if (!plugin) return 0;
      plugin->latency.store(record->initialDelay, std::memory_order_relaxed);
      return 1;
    case audioMasterGetSampleRate:
      return plugin ? static_cast<VstIntPtr>(plugin->host.sampleRate) : 0;
    case audioMasterGetBlockSize:
      return plugin ? plugin->host.maxBlockLength : 0;
    case audioMasterAutomate:
      // The user moved a level in the editor: the host owns the control
      // port's value. Restored levels (other threads) stay with the host's ports.
      if (!plugin || !plugin->onEditorThread() || index < 0 || index >= static_cast<VstInt32>(kParameterPortCount))
        return 0;
      plugin->editorWrite(plugin->editorController, kFirstParameterPort + static_cast<std::uint32_t>(index),
                          sizeof(float), 0, &opt);
      return 1;
    case audioMasterSizeWindow:
      if (!plugin || !plugin->onEditorThread() || !plugin->editorResize) return 0;
      return plugin->editorResize->ui_resize(plugin->editorResize->handle, index, static_cast<int>(value)) == 0;
    default:
      return 0;
  }
}

void Lv2Plugin::connectPort(std::uint32_t port, void* data) {
  if (port <= kOutputRightPort) {
    audioPorts[port] = static_cast<float*>(data);
  } else if (port == kLatencyPort) {
    latencyPort = static_cast<float*>(data);
  } else if (port == kControlPort) {
    controlPort = static_cast<const LV2_Atom_Sequence*>(data);
  } else if (port == kNotifyPort) {
    notifyPort = static_cast<LV2_Atom_Sequence*>(data);
  } else if (port < kPortCount) {
    parameterPorts[port - kFirstParameterPort] = static_cast<const float*>(data);
  }
}

void Lv2Plugin::activate() {
  controlsStale.store(true);
  dispatch(effMainsChanged, 0, 1);
}

void Lv2Plugin::deactivate() { dispatch(effMainsChanged, 0, 0); }

void Lv2Plugin::run(std::uint32_t frames) {
  takeHandedOffReport();
  readControlMessages();
  applyControls();
  processAudio(frames);
  if (latencyPort) *latencyPort = static_cast<float>(latency.load(std::memory_order_relaxed));
  writeNotifications();
}

void Lv2Plugin::readControlMessages() {
  if (!controlPort || controlPort->atom.type != uris.atomSequence) return;
  LV2_ATOM_SEQUENCE_FOREACH(controlPort, event) {
    if (event->body.type != uris.atomObject) continue;
    const auto* message = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (message->body.otype == uris.patchSet) {
      readPatchSet(message);
    } else if (message->body.otype == uris.patchGet) {
      // The worker answers with the path loaded now (an empty job loads nothing).
      static const char kNoPath = '\0';
      if (host.schedule)
        host.schedule->schedule_work(host.schedule->handle, 1, &kNoPath);
      else
        reportPending = true;
    }
  }
}

void Lv2Plugin::readPatchSet(const LV2_Atom_Object* message) {
  const LV2_Atom* property = nullptr;
  const LV2_Atom* value = nullptr;
  lv2_atom_object_get(message, uris.patchProperty, &property, uris.patchValue, &value, 0);
  if (!property || property->type != uris.atomUrid || property->size != sizeof(LV2_URID)) return;
  if (reinterpret_cast<const LV2_Atom_URID*>(property)->body != uris.impulseResponse) return;
  if (!value || value->type != uris.atomPath || value->size == 0) return;
  // Loading reads a file and waits for the engine: the worker does it.
  if (!host.schedule) return;
  host.schedule->schedule_work(host.schedule->handle, value->size, LV2_ATOM_BODY_CONST(value));
}

void Lv2Plugin::applyControls() {
  const bool stale = controlsStale.exchange(false);
  for (std::uint32_t index = 0; index < kParameterPortCount; ++index) {
    if (!parameterPorts[index]) continue;
    const float value = *parameterPorts[index];
    if (!stale && sameBits(value, appliedValues[index])) continue;
    appliedValues[index] = value;
    record->setParameter(record, static_cast<VstInt32>(index), value);
  }
}

void Lv2Plugin::processAudio(std::uint32_t frames) {
  for (float* port : audioPorts)
    if (!port) return;
  // Hosts may run more frames than the block length they announced; the
  // effect gets at most that many per call.
  const auto blockLength = static_cast<std::uint32_t>(host.maxBlockLength);
  for (std::uint32_t done = 0; done < frames;) {
    const std::uint32_t count = std::min(blockLength, frames - done);
    float* inputs[2] = {audioPorts[kInputLeftPort] + done, audioPorts[kInputRightPort] + done};
    float* outputs[2] = {audioPorts[kOutputLeftPort] + done, audioPorts[kOutputRightPort] + done};
    record->processReplacing(record, inputs, outputs, static_cast<VstInt32>(count));
    done += count;
  }
}

void Lv2Plugin::writeNotifications() {
  if (!notifyPort) return;
  // The host put the buffer's capacity into the sequence's size.
  const std::uint32_t capacity = notifyPort->atom.size;
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(notifyPort), capacity);
  LV2_Atom_Forge_Frame sequenceFrame;
  if (!lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0)) return;
  if (reportPending) {
    LV2_Atom_Forge_Frame objectFrame;
    // A buffer too small for the report leaves it pending.
    if (lv2_atom_forge_frame_time(&forge, 0) && lv2_atom_forge_object(&forge, &objectFrame, 0, uris.patchSet)) {
      lv2_atom_forge_key(&forge, uris.patchProperty);
      lv2_atom_forge_urid(&forge, uris.impulseResponse);
      lv2_atom_forge_key(&forge, uris.patchValue);
      if (lv2_atom_forge_path(&forge, reportedPath, static_cast<std::uint32_t>(std::strlen(reportedPath)))) {
        reportPending = false;
      }
      lv2_atom_forge_pop(&forge, &objectFrame);
    }
  }
  lv2_atom_forge_pop(&forge, &sequenceFrame);
}

LV2_Worker_Status Lv2Plugin::work(LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                                  std::uint32_t size, const void* data) {
  if (!data) return LV2_WORKER_ERR_UNKNOWN;
  const char* text = static_cast<const char*>(data);
  const std::string path(text, strnlen(text, size));
  std::string current;
  {
    std::lock_guard<std::mutex> lock(effectCallsMutex);
    effect->loadImpulseResponse(path.c_str(), effect->getDeviceIndex());
    current = effect->getImpulseResponsePath();
  }
  // The response reports what is loaded now: the old path when this failed.
  return respond(handle, static_cast<std::uint32_t>(current.size() + 1), current.c_str());
}

LV2_Worker_Status Lv2Plugin::workResponse(std::uint32_t size, const void* data) {
  if (!data) return LV2_WORKER_ERR_UNKNOWN;
  setReportedPath(static_cast<const char*>(data), size);
  return LV2_WORKER_SUCCESS;
}

void Lv2Plugin::setReportedPath(const char* path, std::size_t size) {
  const std::size_t length = strnlen(path, std::min(size, sizeof(reportedPath) - 1));
  std::memcpy(reportedPath, path, length);
  reportedPath[length] = '\0';
  reportPending = true;
}

void Lv2Plugin::handOffReport(const std::string& path) {
  // A report the audio thread has not taken yet gives way to the newer one
  // at the next call; the path it names is current until then.
  if (reportHandedOff.load(std::memory_order_acquire)) return;
  std::memset(reportHandOff, 0, sizeof(reportHandOff));
  std::memcpy(reportHandOff, path.data(), std::min(path.size(), sizeof(reportHandOff) - 1));
  reportHandedOff.store(true, std::memory_order_release);
}

void Lv2Plugin::takeHandedOffReport() {
  if (!reportHandedOff.load(std::memory_order_acquire)) return;
  setReportedPath(reportHandOff, sizeof(reportHandOff));
  reportHandedOff.store(false, std::memory_order_release);
}

unsigned long Lv2Plugin::openEditor(unsigned long parent, LV2UI_Write_Function write, LV2UI_Controller controller,
                                    const LV2UI_Resize* resize) {
  if (!write || editorThread.load(std::memory_order_acquire) != std::thread::id()) return 0;
  editorWrite = write;
  editorController = controller;
  editorResize = resize;
  editorThread.store(std::this_thread::get_id(), std::memory_order_release);
  std::lock_guard<std::mutex> lock(effectCallsMutex);
  editorLastPath = effect->getImpulseResponsePath();
  if (!dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)))) {
    editorThread.store(std::thread::id(), std::memory_order_release);
    return 0;
  }
  ERect* size = nullptr;
  if (resize && resize->ui_resize && dispatch(effEditGetRect, 0, 0, &size) && size)
    resize->ui_resize(resize->handle, size->right - size->left, size->bottom - size->top);
  const auto* editor = static_cast<VSTEditor*>(effect->getEditor());
  return editor->getDialog() ? editor->getDialog()->nativeWindow() : 0;
}

void Lv2Plugin::idleEditor() {
  if (!onEditorThread()) return;
  std::lock_guard<std::mutex> lock(effectCallsMutex);
  dispatch(effEditIdle);
  passEditorPath();
}

// A response the editor loaded is reported to the host like one set by patch:Set.
void Lv2Plugin::passEditorPath() {
  const std::string path = effect->getImpulseResponsePath();
  if (path == editorLastPath || reportHandedOff.load(std::memory_order_acquire)) return;
  handOffReport(path);
  editorLastPath = path;
}

void Lv2Plugin::closeEditor() {
  if (!onEditorThread()) return;
  {
    std::lock_guard<std::mutex> lock(effectCallsMutex);
    dispatch(effEditClose);
  }
  editorThread.store(std::thread::id(), std::memory_order_release);
}

}  // namespace qmlv2
