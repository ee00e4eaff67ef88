// Any bytes as what an LV2 host hands the instance: which features and
// options it offers, a state to restore (settings of any size and type, a
// path of any text and type, with or without the host's path mapping), a
// patch:Set of a path, and runs of 0, a block and more frames than the
// announced block length, with the ports connected or left null. After
// all of that the instance saves its state and is freed.
//
// Input: flags (2 bytes), settings length (2 bytes), the settings, then the
// path (the rest).
#include <lv2/atom/forge.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "tests/fuzz/FuzzEffect.h"

extern "C" const LV2_Descriptor* lv2_descriptor(uint32_t index);

namespace {

constexpr std::int32_t kMaxBlock = 1024;
constexpr std::uint32_t kLongRun = 3 * kMaxBlock + 17;
constexpr char kSettingsUri[] = "https://quillmere.example/plugins/quillmere#settings";
constexpr char kImpulseResponseUri[] = "https://quillmere.example/plugins/quillmere#impulseResponse";

struct Host {
  std::deque<std::string> uris;
  std::vector<std::vector<std::uint8_t>> jobs;
  std::vector<std::vector<std::uint8_t>> responses;
  std::vector<std::uint8_t> settings;
  std::string path;
  LV2_URID settingsType = 0;
  LV2_URID pathType = 0;
  bool offerSettings = false;
  bool offerPath = false;
  std::vector<std::uint8_t> savedBytes;
};

Host* current = nullptr;

LV2_URID mapUri(LV2_URID_Map_Handle, const char* uri) {
  for (std::size_t i = 0; i < current->uris.size(); ++i)
    if (current->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  current->uris.emplace_back(uri);
  return static_cast<LV2_URID>(current->uris.size());
}

LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle, std::uint32_t size, const void* data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  current->jobs.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status respond(LV2_Worker_Respond_Handle, std::uint32_t size, const void* data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  current->responses.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

const void* retrieve(LV2_State_Handle, std::uint32_t key, std::size_t* size, std::uint32_t* type, std::uint32_t* flags) {
  *flags = LV2_STATE_IS_POD;
  if (current->offerSettings && key == mapUri(nullptr, kSettingsUri)) {
    *size = current->settings.size();
    *type = current->settingsType;
    return current->settings.empty() ? "" : static_cast<const void*>(current->settings.data());
  }
  if (current->offerPath && key == mapUri(nullptr, kImpulseResponseUri)) {
    *size = current->path.size();
    *type = current->pathType;
    return current->path.data();
  }
  return nullptr;
}

LV2_State_Status store(LV2_State_Handle, std::uint32_t, const void* value, std::size_t size, std::uint32_t,
                       std::uint32_t) {
  const auto* bytes = static_cast<const std::uint8_t*>(value);
  current->savedBytes.assign(bytes, bytes + size);
  return LV2_STATE_SUCCESS;
}

char* absolutePath(LV2_State_Map_Path_Handle, const char* path) { return strdup(path); }
char* refusingMap(LV2_State_Map_Path_Handle, const char*) { return nullptr; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QuillmereFuzz::prepareEnvironment();
  QuillmereFuzz::writeImpulseResponseFixtures();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  Host host;
  current = &host;
  const unsigned flags = data[0] | data[1] << 8;
  const std::size_t settingsLength = std::min<std::size_t>(data[2] | data[3] << 8, size - 4);
  host.settings.assign(data + 4, data + 4 + settingsLength);
  // Exactly the path's bytes, no terminator: a read past them is caught.
  host.path.assign(reinterpret_cast<const char*>(data + 4 + settingsLength), size - 4 - settingsLength);
  host.offerSettings = flags & 1;
  host.settingsType = mapUri(nullptr, flags & 2 ? LV2_ATOM__Chunk : LV2_ATOM__String);
  host.offerPath = flags & 4;
  host.pathType = mapUri(nullptr, flags & 8 ? LV2_ATOM__Path : LV2_ATOM__String);

  LV2_URID_Map map{nullptr, mapUri};
  LV2_Worker_Schedule schedule{nullptr, scheduleWork};
  const std::int32_t maxBlock = flags & 0x100 ? kMaxBlock : static_cast<std::int32_t>(data[2]) - 1;
  const float rate = flags & 0x200 ? 48000.0f : -1.0f;
  const LV2_Options_Option options[] = {
      {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
       mapUri(nullptr, LV2_ATOM__Int), &maxBlock},
      {LV2_OPTIONS_INSTANCE, 0, mapUri(nullptr, LV2_PARAMETERS__sampleRate), sizeof(float),
       mapUri(nullptr, LV2_ATOM__Float), &rate},
      {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  const LV2_Feature mapFeature{LV2_URID__map, &map};
  const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
  const LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
  std::vector<const LV2_Feature*> features;
  if (flags & 0x10) features.push_back(&mapFeature);
  if (flags & 0x20) features.push_back(&optionsFeature);
  if (flags & 0x40) features.push_back(&scheduleFeature);
  features.push_back(nullptr);

  const LV2_Descriptor* descriptor = lv2_descriptor(0);
  LV2_Handle instance = descriptor->instantiate(descriptor, 48000.0, "/tmp", features.data());
  if (!instance) return 0;

  std::vector<float> audio[4];
  for (auto& buffer : audio) buffer.assign(kLongRun, 0.25f);
  float controls[4] = {1.0f, 0.5f, 1.0f, 1.0f};
  float latency = -1.0f;
  alignas(8) std::uint8_t controlBuffer[4096];
  alignas(8) std::uint8_t notifyBuffer[4096];
  if (!(flags & 0x80)) {  // else every port stays unconnected
    for (std::uint32_t port = 0; port < 4; ++port) descriptor->connect_port(instance, port, audio[port].data());
    descriptor->connect_port(instance, 4, &latency);
    descriptor->connect_port(instance, 5, controlBuffer);
    descriptor->connect_port(instance, 6, notifyBuffer);
    for (std::uint32_t port = 0; port < 4; ++port) descriptor->connect_port(instance, 7 + port, &controls[port]);
  }
  descriptor->connect_port(instance, 99, nullptr);
  descriptor->activate(instance);

  const auto* state = static_cast<const LV2_State_Interface*>(descriptor->extension_data(LV2_STATE__interface));
  const auto* worker = static_cast<const LV2_Worker_Interface*>(descriptor->extension_data(LV2_WORKER__interface));
  LV2_State_Map_Path mapPath{nullptr, absolutePath, flags & 0x400 ? refusingMap : absolutePath};
  const LV2_Feature mapPathFeature{LV2_STATE__mapPath, &mapPath};
  const LV2_Feature* stateFeatures[] = {&mapPathFeature, nullptr};
  const LV2_Feature* const* restoreFeatures = flags & 0x800 ? stateFeatures : nullptr;
  state->restore(instance, retrieve, nullptr, 0, restoreFeatures);

  // A patch:Set naming the same path text, as an atom:Path.
  LV2_Atom_Forge forge;
  lv2_atom_forge_init(&forge, &map);
  lv2_atom_forge_set_buffer(&forge, controlBuffer, sizeof(controlBuffer));
  LV2_Atom_Forge_Frame sequence;
  LV2_Atom_Forge_Frame object;
  lv2_atom_forge_sequence_head(&forge, &sequence, 0);
  if (flags & 0x1000) {
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, mapUri(nullptr, LV2_PATCH__Set));
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_PATCH__property));
    lv2_atom_forge_urid(&forge, mapUri(nullptr, kImpulseResponseUri));
    lv2_atom_forge_key(&forge, mapUri(nullptr, LV2_PATCH__value));
    lv2_atom_forge_path(&forge, host.path.c_str(), static_cast<std::uint32_t>(std::min<std::size_t>(host.path.size(), 2000)));
    lv2_atom_forge_pop(&forge, &object);
  }
  lv2_atom_forge_pop(&forge, &sequence);

  for (const std::uint32_t frames : {0u, 64u, kLongRun, 0u, static_cast<std::uint32_t>(kMaxBlock)}) {
    // The notify port's capacity, as hosts set it before each run.
    reinterpret_cast<LV2_Atom*>(notifyBuffer)->size = flags & 0x2000 ? 8 : sizeof(notifyBuffer) - sizeof(LV2_Atom);
    reinterpret_cast<LV2_Atom*>(notifyBuffer)->type = 0;
    descriptor->run(instance, frames);
    for (const auto& job : std::vector<std::vector<std::uint8_t>>(std::move(host.jobs)))
      worker->work(instance, respond, nullptr, static_cast<std::uint32_t>(job.size()), job.data());
    host.jobs.clear();
    for (const auto& response : host.responses)
      worker->work_response(instance, static_cast<std::uint32_t>(response.size()), response.data());
    host.responses.clear();
    // Only the first run sees the message.
    lv2_atom_forge_set_buffer(&forge, controlBuffer, sizeof(controlBuffer));
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    lv2_atom_forge_pop(&forge, &sequence);
  }
  if (latency != -1.0f && latency != 0.0f && latency != 8192.0f) std::abort();
  state->save(instance, store, nullptr, 0, restoreFeatures);
  descriptor->deactivate(instance);
  descriptor->cleanup(instance);
  return 0;
}
