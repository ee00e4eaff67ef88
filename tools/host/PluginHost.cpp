#include "tools/host/PluginHost.h"

#include <dlfcn.h>

#include <cstring>

namespace quillmere {
namespace {

using EntryPoint = AEffect* (*)(audioMasterCallback);

constexpr char kHostVendor[] = "Quillmere";
constexpr char kHostProduct[] = "Quillmere command-line host";
constexpr VstIntPtr kHostVendorVersion = 290;
constexpr VstIntPtr kLanguageEnglish = 1;
constexpr std::size_t kTextBufferSize = 512;

// The callback arrives before the record is tagged (the version query of
// the entry point, calls from the plug-in's constructor): those belong to the
// host that is loading on this thread.
thread_local PluginHost* loadingHost = nullptr;

}  // namespace

PluginHost::~PluginHost() { unload(); }

PluginHost::LoadResult PluginHost::fail(LoadResult result, const std::string& text) {
  lastError = text;
  library = nullptr;
  record = nullptr;
  return result;
}

PluginHost::LoadResult PluginHost::load(const std::string& libraryPath) {
  unload();
  library = dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    const char* reason = dlerror();
    return fail(LoadResult::NotALibrary,
                "cannot load '" + libraryPath + "' as a library: " + (reason ? reason : "?"));
  }
  auto entry = reinterpret_cast<EntryPoint>(dlsym(library, "VSTPluginMain"));
  if (!entry) entry = reinterpret_cast<EntryPoint>(dlsym(library, "main"));
  if (!entry)
    return fail(LoadResult::NoEntryPoint,
                "'" + libraryPath + "' is not a VST 2 plug-in: no VSTPluginMain or main");

  loadingHost = this;
  AEffect* created = entry(&PluginHost::hostCallback);
  loadingHost = nullptr;
  if (!created)
    return fail(LoadResult::NullEffect, "the entry point of '" + libraryPath +
                                            "' returned no effect");
  if (created->magic != kEffectMagic)
    return fail(LoadResult::BadMagic,
                "'" + libraryPath + "' returned a record without the VST magic number");
  record = created;
  record->resvd1 = reinterpret_cast<VstIntPtr>(this);
  dispatch(effOpen);
  lastError.clear();
  return LoadResult::Loaded;
}

void PluginHost::unload() {
  if (record) {
    if (editorOpen) closeEditor();
    if (processing) stopProcessing();
    record->dispatcher(record, effClose, 0, 0, nullptr, 0.0f);
    record = nullptr;
  }
  // The library stays mapped (no dlclose), as in common hosts: plug-ins keep
  // process-lifetime state (runtime tables, caches, registered classes) that
  // must not be unmapped under whoever still points into it.
  library = nullptr;
}

VstIntPtr PluginHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                               float opt) {
  if (!record || !record->dispatcher) return 0;
  return record->dispatcher(record, opcode, index, value, ptr, opt);
}

std::string PluginHost::queryText(VstInt32 opcode, VstInt32 index) {
  char text[kTextBufferSize] = {};
  dispatch(opcode, index, 0, text);
  text[kTextBufferSize - 1] = 0;
  return text;
}

void PluginHost::setSampleRate(float rate) {
  hostSampleRate.store(rate);
  dispatch(effSetSampleRate, 0, 0, nullptr, rate);
}

void PluginHost::setBlockSize(VstInt32 frames) {
  hostBlockSize.store(frames);
  dispatch(effSetBlockSize, 0, frames);
}

void PluginHost::startProcessing() {
  if (processing) return;
  dispatch(effMainsChanged, 0, 1);
  dispatch(effStartProcess);
  processing = true;
}

void PluginHost::stopProcessing() {
  if (!processing) return;
  dispatch(effStopProcess);
  dispatch(effMainsChanged, 0, 0);
  processing = false;
}

void PluginHost::processReplacing(float** inputs, float** outputs, VstInt32 frames) {
  if (record && record->processReplacing) record->processReplacing(record, inputs, outputs, frames);
}

void PluginHost::setParameter(VstInt32 index, float value) {
  if (record && record->setParameter) record->setParameter(record, index, value);
}

float PluginHost::getParameter(VstInt32 index) {
  return record && record->getParameter ? record->getParameter(record, index) : 0.0f;
}

std::vector<char> PluginHost::getChunk(bool isPreset) {
  void* data = nullptr;
  const VstIntPtr size = dispatch(effGetChunk, isPreset ? 1 : 0, 0, &data);
  if (size <= 0 || !data) return {};
  const char* bytes = static_cast<const char*>(data);
  return std::vector<char>(bytes, bytes + size);
}

VstIntPtr PluginHost::setChunk(const std::vector<char>& data, bool isPreset) {
  // Plug-ins may keep the pointer until the call returns only: a copy of
  // ours is enough, and a non-null pointer also for an empty chunk.
  std::vector<char> copy(data);
  char empty = 0;
  void* bytes = copy.empty() ? static_cast<void*>(&empty) : copy.data();
  return dispatch(effSetChunk, isPreset ? 1 : 0, static_cast<VstIntPtr>(copy.size()), bytes);
}

std::vector<PluginHost::AutomationEvent> PluginHost::automationLog() const {
  std::lock_guard<std::mutex> lock(callbackMutex);
  return automation;
}

void PluginHost::clearAutomationLog() {
  std::lock_guard<std::mutex> lock(callbackMutex);
  automation.clear();
}

bool PluginHost::hasEditor() const { return record && (record->flags & effFlagsHasEditor); }

bool PluginHost::editorRect(ERect& rect) {
  ERect* plugRect = nullptr;
  dispatch(effEditGetRect, 0, 0, &plugRect);
  if (!plugRect) return false;
  rect = *plugRect;
  return true;
}

bool PluginHost::openEditor(void* parentWindow) {
  if (!hasEditor() || editorOpen) return false;
  editorOpen = dispatch(effEditOpen, 0, 0, parentWindow) != 0;
  return editorOpen;
}

void PluginHost::idleEditor() {
  if (editorOpen) dispatch(effEditIdle);
}

void PluginHost::closeEditor() {
  if (!editorOpen) return;
  dispatch(effEditClose);
  editorOpen = false;
}

void PluginHost::requestedWindowSize(int& width, int& height) const {
  std::lock_guard<std::mutex> lock(callbackMutex);
  width = windowWidth;
  height = windowHeight;
}

VstIntPtr PluginHost::hostCallback(AEffect* effect, VstInt32 opcode, VstInt32 index,
                                   VstIntPtr value, void* ptr, float opt) {
  PluginHost* host = nullptr;
  if (effect && effect->resvd1) host = reinterpret_cast<PluginHost*>(effect->resvd1);
  if (!host) host = loadingHost;
  if (opcode == audioMasterVersion) return kHostVstVersion;
  if (!host) return 0;
  return host->answer(opcode, index, value, ptr, opt);
}

VstIntPtr PluginHost::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                             float opt) {
  switch (opcode) {
    case audioMasterAutomate: {
      std::lock_guard<std::mutex> lock(callbackMutex);
      automation.push_back({index, opt});
      return 0;
    }
    case audioMasterCurrentId:
      return record ? record->uniqueID : 0;
    case audioMasterIdle:
      return 0;
    case audioMasterGetSampleRate:
      return static_cast<VstIntPtr>(hostSampleRate.load());
    case audioMasterGetBlockSize:
      return hostBlockSize.load();
    case audioMasterGetVendorString:
      if (!ptr) return 0;
      std::strncpy(static_cast<char*>(ptr), kHostVendor, kVstMaxVendorStrLen);
      return 1;
    case audioMasterGetProductString:
      if (!ptr) return 0;
      std::strncpy(static_cast<char*>(ptr), kHostProduct, kVstMaxProductStrLen);
      return 1;
    case audioMasterGetVendorVersion:
      return kHostVendorVersion;
    case audioMasterGetLanguage:
      return kLanguageEnglish;
    case audioMasterSizeWindow: {
      std::lock_guard<std::mutex> lock(callbackMutex);
      windowWidth = index;
      windowHeight = static_cast<int>(value);
      return 1;
    }
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
      return 1;
    default:
      // Time info, events, file selectors and the rest: not offered.
      return 0;
  }
}

}  // namespace quillmere
