// An LV2 host on lilv for the tests: it finds the bundle, gives the features
// hosts give (URID map and unmap, options with the block length and the
// rate, a worker, state's path mapping through lilv), feeds control values
// and patch messages, reads the latency and the notifications, and saves and
// restores state with lilv. Any feature can be left out. The worker's jobs
// run on the test's thread after each run, or on a worker thread of the
// host; their responses are delivered before the next run.
//
// Thread contract: one thread runs the instance (run, process, send*,
// reportedPaths); saveState may come from another thread meanwhile; map,
// unmap and the worker's queues are locked.
#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <cstdint>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

struct Lv2HostOffer {
  bool map = true;
  bool options = true;
  bool maxBlockLength = true;
  bool sampleRate = true;
  bool worker = true;
  bool workerThread = false;  // the worker's jobs on a thread of their own
};

class Lv2TestHost {
 public:
  // Looks for the plug-in in `bundleParent` (the folder holding quillmere.lv2).
  explicit Lv2TestHost(const std::string& bundleParent);
  ~Lv2TestHost();
  Lv2TestHost(const Lv2TestHost&) = delete;
  Lv2TestHost& operator=(const Lv2TestHost&) = delete;

  bool found() const { return plugin != nullptr; }
  // False when the plug-in refused; connects every port the plug-in has.
  bool instantiate(double rate, std::int32_t maxBlock, const Lv2HostOffer& offer = {});
  void activate();
  const LilvPlugin* lilvPlugin() const { return plugin; }
  LilvInstance* lilvInstance() const { return instance; }

  void setControl(const std::string& symbol, float value);
  float control(const std::string& symbol) const;
  void sendImpulseResponse(const std::string& path);
  void sendGet();
  // One run of `frames`; the audio ports read and write the given buffers.
  void run(std::uint32_t frames);
  // The input through the plug-in in blocks of `block` frames.
  std::vector<std::vector<float>> process(const std::vector<std::vector<float>>& input, std::uint32_t block);
  // Every path a patch:Set on the notify port reported, oldest first.
  const std::vector<std::string>& reportedPaths() const { return reports; }

  // lilv's state of the instance, saved as `dir`/state.ttl.
  bool saveState(const std::string& dir);
  bool restoreState(const std::string& stateFile);
  // The state interface's restore with the given properties, as a host
  // restoring its own project would; a property with an empty type is left out.
  int restoreProperties(const std::vector<std::uint8_t>& settings, const std::string& settingsType,
                        const std::string& path, const std::string& pathType);

  LV2_URID map(const char* uri);
  const char* unmap(LV2_URID id) const;

 private:
  static LV2_URID mapUri(LV2_URID_Map_Handle handle, const char* uri);
  static const char* unmapUri(LV2_URID_Unmap_Handle handle, LV2_URID id);
  static LV2_Worker_Status scheduleWork(LV2_Worker_Schedule_Handle handle, std::uint32_t size, const void* data);
  static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data);
  void prepareControlSequence();
  void readNotifications();
  void runWorker();
  void serveJobs();

  LilvWorld* world = nullptr;
  const LilvPlugin* plugin = nullptr;
  LilvInstance* instance = nullptr;
  mutable std::mutex urisMutex;
  std::deque<std::string> uris;  // stable addresses for unmap
  std::map<std::string, LV2_URID> ids;
  LV2_URID_Map mapFeatureData{};
  LV2_URID_Unmap unmapFeatureData{};
  LV2_Worker_Schedule scheduleData{};
  std::vector<LV2_Options_Option> options;
  std::int32_t maxBlockValue = 0;
  float rateValue = 0.0f;
  std::int32_t sequenceSize = 1 << 16;
  std::vector<LV2_Feature> featureData;
  std::vector<const LV2_Feature*> features;

  std::vector<float> controls;  // one per port
  std::vector<std::vector<float>> audio;
  std::vector<std::uint64_t> controlBuffer;
  std::vector<std::uint64_t> notifyBuffer;
  LV2_Atom_Forge forge{};
  LV2_Atom_Forge_Frame sequenceFrame{};
  std::mutex workMutex;
  std::condition_variable jobsReady;
  std::vector<std::vector<std::uint8_t>> jobs;
  std::vector<std::vector<std::uint8_t>> responses;
  bool stopping = false;
  std::thread workerThread;
  std::vector<std::string> reports;
  const LV2_Worker_Interface* worker = nullptr;
};
