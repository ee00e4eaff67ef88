#include "Lv2TestHost.h"

#include <lilv/lilv.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/state/state.h>

#include <dlfcn.h>

#include <cstring>

namespace {

constexpr const char kPluginUri[] = "https://quillmere.example/plugins/quillmere";
constexpr const char kImpulseResponseUri[] = "https://quillmere.example/plugins/quillmere#impulseResponse";
constexpr const char kSettingsUri[] = "https://quillmere.example/plugins/quillmere#settings";
constexpr std::size_t kAtomBufferWords = 1 << 13;  // 64 KiB

struct PortValues {
  LilvWorld* world;
  Lv2TestHost* host;
  const LilvPlugin* plugin;
  std::vector<float>* controls;
};

const void* portValue(const char* symbol, void* user, std::uint32_t* size, std::uint32_t* type) {
  auto* values = static_cast<PortValues*>(user);
  LilvNode* name = lilv_new_string(values->world, symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(values->plugin, name);
  lilv_node_free(name);
  *size = 0;
  *type = 0;
  if (!port) return nullptr;
  *size = sizeof(float);
  *type = values->host->map(LV2_ATOM__Float);
  return &(*values->controls)[lilv_port_get_index(values->plugin, port)];
}

void setPortValue(const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t type) {
  auto* values = static_cast<PortValues*>(user);
  if (size != sizeof(float) || type != values->host->map(LV2_ATOM__Float)) return;
  LilvNode* name = lilv_new_string(values->world, symbol);
  const LilvPort* port = lilv_plugin_get_port_by_symbol(values->plugin, name);
  lilv_node_free(name);
  if (port) std::memcpy(&(*values->controls)[lilv_port_get_index(values->plugin, port)], value, sizeof(float));
}

struct Properties {
  std::map<LV2_URID, std::pair<std::vector<std::uint8_t>, LV2_URID>> values;
};

const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
                             std::uint32_t* flags) {
  auto* properties = static_cast<Properties*>(handle);
  const auto found = properties->values.find(key);
  if (found == properties->values.end()) return nullptr;
  *size = found->second.first.size();
  *type = found->second.second;
  *flags = LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE;
  return found->second.first.data();
}

}  // namespace

Lv2TestHost::Lv2TestHost(const std::string& bundleParent) {
  world = lilv_world_new();
  LilvNode* path = lilv_new_string(world, bundleParent.c_str());
  lilv_world_set_option(world, LILV_OPTION_LV2_PATH, path);
  lilv_node_free(path);
  lilv_world_load_all(world);
  LilvNode* uri = lilv_new_uri(world, kPluginUri);
  plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
  lilv_node_free(uri);
  mapFeatureData = {this, mapUri};
  unmapFeatureData = {this, unmapUri};
  scheduleData = {this, scheduleWork};
}

Lv2TestHost::~Lv2TestHost() {
  if (workerThread.joinable()) {
    {
      std::lock_guard<std::mutex> lock(workMutex);
      stopping = true;
    }
    jobsReady.notify_all();
    workerThread.join();
  }
  if (instance) {
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
  }
  lilv_world_free(world);
}

LV2_URID Lv2TestHost::map(const char* uri) {
  std::lock_guard<std::mutex> lock(urisMutex);
  const auto found = ids.find(uri);
  if (found != ids.end()) return found->second;
  uris.emplace_back(uri);
  const auto id = static_cast<LV2_URID>(uris.size());
  ids.emplace(uri, id);
  return id;
}

const char* Lv2TestHost::unmap(LV2_URID id) const {
  std::lock_guard<std::mutex> lock(urisMutex);
  return id >= 1 && id <= uris.size() ? uris[id - 1].c_str() : nullptr;
}

LV2_URID Lv2TestHost::mapUri(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Lv2TestHost*>(handle)->map(uri); }

const char* Lv2TestHost::unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID id) {
  return static_cast<Lv2TestHost*>(handle)->unmap(id);
}

LV2_Worker_Status Lv2TestHost::scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  auto* host = static_cast<Lv2TestHost*>(handle);
  {
    std::lock_guard<std::mutex> lock(host->workMutex);
    host->jobs.emplace_back(bytes, bytes + size);
  }
  host->jobsReady.notify_one();
  return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Lv2TestHost::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  auto* host = static_cast<Lv2TestHost*>(handle);
  std::lock_guard<std::mutex> lock(host->workMutex);
  host->responses.emplace_back(bytes, bytes + size);
  return LV2_WORKER_SUCCESS;
}

bool Lv2TestHost::instantiate(double rate, std::int32_t maxBlock, const Lv2HostOffer& offer) {
  if (!plugin) return false;
  maxBlockValue = maxBlock;
  rateValue = static_cast<float>(rate);
  options.clear();
  if (offer.maxBlockLength)
    options.push_back({LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
                       map(LV2_ATOM__Int), &maxBlockValue});
  options.push_back({LV2_OPTIONS_INSTANCE, 0, map(LV2_BUF_SIZE__sequenceSize), sizeof(std::int32_t),
                     map(LV2_ATOM__Int), &sequenceSize});
  if (offer.sampleRate)
    options.push_back({LV2_OPTIONS_INSTANCE, 0, map(LV2_PARAMETERS__sampleRate), sizeof(float), map(LV2_ATOM__Float),
                       &rateValue});
  options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

  featureData.clear();
  if (offer.map) featureData.push_back({LV2_URID__map, &mapFeatureData});
  featureData.push_back({LV2_URID__unmap, &unmapFeatureData});
  if (offer.options) featureData.push_back({LV2_OPTIONS__options, options.data()});
  if (offer.worker) featureData.push_back({LV2_WORKER__schedule, &scheduleData});
  features.clear();
  for (const LV2_Feature& feature : featureData) features.push_back(&feature);
  features.push_back(nullptr);

  // lilv unloads the binary with its last instance; kept, the sanitizers can
  // name the plug-in's frames (and apply their suppressions) at exit.
  if (char* binary = lilv_file_uri_parse(lilv_node_as_uri(lilv_plugin_get_library_uri(plugin)), nullptr)) {
    dlopen(binary, RTLD_NOW | RTLD_NODELETE);
    lilv_free(binary);
  }
  instance = lilv_plugin_instantiate(plugin, rate, features.data());
  if (!instance) return false;
  worker = static_cast<const LV2_Worker_Interface*>(lilv_instance_get_extension_data(instance, LV2_WORKER__interface));
  if (offer.workerThread && worker) workerThread = std::thread([this] { serveJobs(); });

  const std::uint32_t portCount = lilv_plugin_get_num_ports(plugin);
  controls.assign(portCount, 0.0f);
  audio.assign(portCount, std::vector<float>(static_cast<std::size_t>(maxBlock) * 4));
  controlBuffer.assign(kAtomBufferWords, 0);
  notifyBuffer.assign(kAtomBufferWords, 0);
  lv2_atom_forge_init(&forge, &mapFeatureData);
  LilvNode* audioClass = lilv_new_uri(world, LV2_CORE__AudioPort);
  LilvNode* controlClass = lilv_new_uri(world, LV2_CORE__ControlPort);
  LilvNode* inputClass = lilv_new_uri(world, LV2_CORE__InputPort);
  for (std::uint32_t index = 0; index < portCount; ++index) {
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
    if (lilv_port_is_a(plugin, port, audioClass)) {
      lilv_instance_connect_port(instance, index, audio[index].data());
    } else if (lilv_port_is_a(plugin, port, controlClass)) {
      LilvNode* standard = nullptr;
      lilv_port_get_range(plugin, port, &standard, nullptr, nullptr);
      controls[index] = standard ? lilv_node_as_float(standard) : 0.0f;
      lilv_node_free(standard);
      lilv_instance_connect_port(instance, index, &controls[index]);
    } else if (lilv_port_is_a(plugin, port, inputClass)) {
      lilv_instance_connect_port(instance, index, controlBuffer.data());
    } else {
      lilv_instance_connect_port(instance, index, notifyBuffer.data());
    }
  }
  lilv_node_free(audioClass);
  lilv_node_free(controlClass);
  lilv_node_free(inputClass);
  prepareControlSequence();
  return true;
}

void Lv2TestHost::activate() { lilv_instance_activate(instance); }

void Lv2TestHost::setControl(const std::string& symbol, float value) {
  LilvNode* name = lilv_new_string(world, symbol.c_str());
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
  lilv_node_free(name);
  if (port) controls[lilv_port_get_index(plugin, port)] = value;
}

float Lv2TestHost::control(const std::string& symbol) const {
  LilvNode* name = lilv_new_string(world, symbol.c_str());
  const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, name);
  lilv_node_free(name);
  return port ? controls[lilv_port_get_index(plugin, port)] : -1.0f;
}

void Lv2TestHost::prepareControlSequence() {
  lv2_atom_forge_set_buffer(&forge, reinterpret_cast<std::uint8_t*>(controlBuffer.data()),
                            controlBuffer.size() * sizeof(std::uint64_t));
  lv2_atom_forge_sequence_head(&forge, &sequenceFrame, 0);
}

void Lv2TestHost::sendImpulseResponse(const std::string& path) {
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_frame_time(&forge, 0);
  lv2_atom_forge_object(&forge, &frame, 0, map(LV2_PATCH__Set));
  lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
  lv2_atom_forge_urid(&forge, map(kImpulseResponseUri));
  lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
  lv2_atom_forge_path(&forge, path.c_str(), static_cast<std::uint32_t>(path.size()));
  lv2_atom_forge_pop(&forge, &frame);
}

void Lv2TestHost::sendGet() {
  LV2_Atom_Forge_Frame frame;
  lv2_atom_forge_frame_time(&forge, 0);
  lv2_atom_forge_object(&forge, &frame, 0, map(LV2_PATCH__Get));
  lv2_atom_forge_pop(&forge, &frame);
}

void Lv2TestHost::run(std::uint32_t frames) {
  std::vector<std::vector<std::uint8_t>> delivered;
  {
    std::lock_guard<std::mutex> lock(workMutex);
    delivered.swap(responses);
  }
  for (const auto& response : delivered)
    if (worker) worker->work_response(lilv_instance_get_handle(instance), static_cast<std::uint32_t>(response.size()),
                          response.data());
  lv2_atom_forge_pop(&forge, &sequenceFrame);
  auto* notify = reinterpret_cast<LV2_Atom_Sequence*>(notifyBuffer.data());
  notify->atom.type = 0;
  notify->atom.size = static_cast<std::uint32_t>(notifyBuffer.size() * sizeof(std::uint64_t) - sizeof(LV2_Atom));
  lilv_instance_run(instance, frames);
  readNotifications();
  prepareControlSequence();
  runWorker();
}

void Lv2TestHost::runWorker() {
  if (workerThread.joinable()) return;
  std::vector<std::vector<std::uint8_t>> pending;
  {
    std::lock_guard<std::mutex> lock(workMutex);
    pending.swap(jobs);
  }
  for (const auto& job : pending)
    if (worker) worker->work(lilv_instance_get_handle(instance), respond, this, static_cast<std::uint32_t>(job.size()), job.data());
}

void Lv2TestHost::serveJobs() {
  std::unique_lock<std::mutex> lock(workMutex);
  while (true) {
    jobsReady.wait(lock, [this] { return stopping || !jobs.empty(); });
    if (stopping) return;
    const std::vector<std::uint8_t> job = std::move(jobs.front());
    jobs.erase(jobs.begin());
    lock.unlock();
    worker->work(lilv_instance_get_handle(instance), respond, this, static_cast<std::uint32_t>(job.size()), job.data());
    lock.lock();
  }
}

void Lv2TestHost::readNotifications() {
  const auto* notify = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer.data());
  if (notify->atom.type != map(LV2_ATOM__Sequence)) return;
  LV2_ATOM_SEQUENCE_FOREACH(notify, event) {
    if (event->body.type != map(LV2_ATOM__Object)) continue;
    const auto* message = reinterpret_cast<const LV2_Atom_Object*>(&event->body);
    if (message->body.otype != map(LV2_PATCH__Set)) continue;
    const LV2_Atom* property = nullptr;
    const LV2_Atom* value = nullptr;
    lv2_atom_object_get(message, map(LV2_PATCH__property), &property, map(LV2_PATCH__value), &value, 0);
    if (!property || !value || value->type != map(LV2_ATOM__Path)) continue;
    if (reinterpret_cast<const LV2_Atom_URID*>(property)->body != map(kImpulseResponseUri)) continue;
    reports.emplace_back(static_cast<const char*>(LV2_ATOM_BODY_CONST(value)));
  }
}

std::vector<std::vector<float>> Lv2TestHost::process(const std::vector<std::vector<float>>& input, std::uint32_t block) {
  const std::size_t frames = input[0].size();
  std::vector<std::vector<float>> output(2, std::vector<float>(frames));
  for (std::size_t done = 0; done < frames; done += block) {
    const std::size_t count = std::min<std::size_t>(block, frames - done);
    for (int channel = 0; channel < 2; ++channel)
      std::memcpy(audio[channel].data(), input[channel].data() + done, count * sizeof(float));
    run(static_cast<std::uint32_t>(count));
    for (int channel = 0; channel < 2; ++channel)
      std::memcpy(output[channel].data() + done, audio[2 + channel].data(), count * sizeof(float));
  }
  return output;
}

bool Lv2TestHost::saveState(const std::string& dir) {
  PortValues values{world, this, plugin, &controls};
  // As jalv saves: files outside the folder are linked into it (lilv, given
  // no link folder, removes such a file where the link should go).
  LilvState* state = lilv_state_new_from_instance(plugin, instance, &mapFeatureData, nullptr, dir.c_str(), dir.c_str(),
                                                  dir.c_str(), portValue, &values, LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE,
                                                  features.data());
  if (!state) return false;
  const int failed = lilv_state_save(world, &mapFeatureData, &unmapFeatureData, state, nullptr, dir.c_str(), "state.ttl");
  lilv_state_free(state);
  return failed == 0;
}

bool Lv2TestHost::restoreState(const std::string& stateFile) {
  LilvState* state = lilv_state_new_from_file(world, &mapFeatureData, nullptr, stateFile.c_str());
  if (!state) return false;
  PortValues values{world, this, plugin, &controls};
  lilv_state_restore(state, instance, setPortValue, &values, 0, features.data());
  lilv_state_free(state);
  return true;
}

int Lv2TestHost::restoreProperties(const std::vector<std::uint8_t>& settings, const std::string& settingsType,
                                   const std::string& path, const std::string& pathType) {
  const auto* state = static_cast<const LV2_State_Interface*>(lilv_instance_get_extension_data(instance, LV2_STATE__interface));
  Properties properties;
  if (!settingsType.empty()) properties.values[map(kSettingsUri)] = {settings, map(settingsType.c_str())};
  if (!pathType.empty()) {
    std::vector<std::uint8_t> bytes(path.begin(), path.end());
    bytes.push_back(0);
    properties.values[map(kImpulseResponseUri)] = {bytes, map(pathType.c_str())};
  }
  return state->restore(lilv_instance_get_handle(instance), retrieveProperty, &properties, 0, features.data());
}
