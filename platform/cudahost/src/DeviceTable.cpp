// The device table, the per-thread current device, the runtime-wide failure
// and failure injection, and the device-management entry points.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <string>
#include <thread>

#include "HostGpuControl.h"
#include "HostRuntime.h"

namespace hostgpu {
namespace detail {
namespace {

struct Injection {
  int remaining;
  int code;
};

struct State {
  std::mutex mutex;
  std::vector<cudaDeviceProp> devices;
  Configuration fromEnvironment;
  std::map<std::string, Injection> injections;
  // Bumped by setDevices so that every thread's current device goes back to 0.
  std::atomic<unsigned> tableGeneration{0};
  std::atomic<int> runtimeFailure{cudaSuccess};
  std::atomic<bool> injectionArmed{false};
  // Read by every call (the current device's check) without the lock.
  std::atomic<int> deviceCount{0};
  // A test's hold on the next call of one function (under mutex).
  std::string heldFunction;
  bool callWaitsInHold = false;
  std::atomic<bool> holdArmed{false};
  std::condition_variable holdChanged;
};

State& state() {
  static State instance;
  return instance;
}

struct ThreadDevice {
  int device = 0;
  unsigned generation = 0;
};
thread_local ThreadDevice threadDevice;

std::string cpuInfoValue(const char* key) {
  std::ifstream cpuInfo("/proc/cpuinfo");
  std::string line;
  while (std::getline(cpuInfo, line)) {
    if (line.compare(0, std::strlen(key), key) != 0) continue;
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    const auto start = line.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : line.substr(start);
  }
  return std::string();
}

void copyName(cudaDeviceProp& properties, const std::string& name) {
  std::memset(properties.name, 0, sizeof properties.name);
  std::strncpy(properties.name, name.c_str(), sizeof properties.name - 1);
}

}  // namespace

cudaError_t runtimeFailure() {
  return static_cast<cudaError_t>(state().runtimeFailure.load(std::memory_order_relaxed));
}

int takeInjectedFailure(const char* function) {
  State& s = state();
  if (!s.injectionArmed.load(std::memory_order_acquire)) return 0;
  std::lock_guard<std::mutex> lock(s.mutex);
  auto entry = s.injections.find(function);
  if (entry == s.injections.end()) return 0;
  const int code = entry->second.code;
  if (--entry->second.remaining <= 0) s.injections.erase(entry);
  if (s.injections.empty()) s.injectionArmed.store(false, std::memory_order_release);
  return code;
}

void passHold(const char* function) {
  State& s = state();
  if (!s.holdArmed.load(std::memory_order_acquire)) return;
  std::unique_lock<std::mutex> lock(s.mutex);
  if (!s.holdArmed.load(std::memory_order_relaxed) || s.heldFunction != function) return;
  s.holdArmed.store(false, std::memory_order_relaxed);
  s.callWaitsInHold = true;
  s.holdChanged.notify_all();
  s.holdChanged.wait(lock, [&] { return !s.callWaitsInHold; });
}

cudaError_t entryStatus(const char* function) {
  applyEnvironmentOnce();
  passHold(function);
  if (const cudaError_t failure = runtimeFailure()) return failure;
  return static_cast<cudaError_t>(takeInjectedFailure(function));
}

cufftResult fftEntryStatus(const char* function) {
  applyEnvironmentOnce();
  passHold(function);
  if (runtimeFailure() != cudaSuccess) return CUFFT_SETUP_FAILED;
  return static_cast<cufftResult>(takeInjectedFailure(function));
}

int deviceCount() { return state().deviceCount.load(std::memory_order_acquire); }

bool deviceProperties(int device, cudaDeviceProp& properties) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (device < 0 || device >= static_cast<int>(s.devices.size())) return false;
  properties = s.devices[static_cast<std::size_t>(device)];
  return true;
}

bool deviceLimits(int device, DeviceLimits& limits) {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (device < 0 || device >= static_cast<int>(s.devices.size())) return false;
  const cudaDeviceProp& p = s.devices[static_cast<std::size_t>(device)];
  limits.maxThreadsPerBlock = p.maxThreadsPerBlock;
  std::copy(p.maxThreadsDim, p.maxThreadsDim + 3, limits.maxThreadsDim);
  std::copy(p.maxGridSize, p.maxGridSize + 3, limits.maxGridSize);
  limits.sharedMemPerBlock = p.sharedMemPerBlock;
  limits.totalGlobalMem = p.totalGlobalMem;
  return true;
}

cudaError_t currentDevice(int& device) {
  const unsigned generation = state().tableGeneration.load(std::memory_order_acquire);
  if (threadDevice.generation != generation) threadDevice = ThreadDevice{0, generation};
  device = threadDevice.device;
  return device < deviceCount() ? cudaSuccess : cudaErrorInvalidDevice;
}

void setCurrentDevice(int device) {
  threadDevice.generation = state().tableGeneration.load(std::memory_order_acquire);
  threadDevice.device = device;
}

void resetCurrentDevices() { state().tableGeneration.fetch_add(1, std::memory_order_acq_rel); }

void applyConfiguration(const Configuration& configuration) {
  State& s = state();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    s.devices = configuration.devices;
    s.deviceCount.store(static_cast<int>(s.devices.size()), std::memory_order_release);
    s.injections.clear();
    s.injectionArmed.store(false, std::memory_order_release);
  }
  s.runtimeFailure.store(configuration.runtimeFailure, std::memory_order_relaxed);
  setFftPlanning(configuration.measureFftPlans ? FftPlanning::Measure : FftPlanning::Estimate);
  setFftWisdomFile(configuration.wisdomFile);
  resetCurrentDevices();
}

void applyEnvironmentOnce() {
  static const bool applied = [] {
    State& s = state();
    s.fromEnvironment = parseConfiguration(std::getenv("QUILLMERE_HOST_GPU"));
    applyConfiguration(s.fromEnvironment);
    return true;
  }();
  (void)applied;
}

}  // namespace detail

using namespace detail;

cudaDeviceProp defaultDeviceProperties() {
  cudaDeviceProp p{};
  std::string model = cpuInfoValue("model name");
  copyName(p, model.empty() ? std::string("Host CPU") : model);
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  p.totalGlobalMem = pages > 0 && pageSize > 0
                         ? static_cast<std::size_t>(pages) * static_cast<std::size_t>(pageSize)
                         : std::size_t(1) << 32;
  p.sharedMemPerBlock = 49152;
  p.regsPerBlock = 65536;
  p.warpSize = 32;
  p.memPitch = 2147483647;
  p.maxThreadsPerBlock = 1024;
  p.maxThreadsDim[0] = 1024;
  p.maxThreadsDim[1] = 1024;
  p.maxThreadsDim[2] = 64;
  p.maxGridSize[0] = 2147483647;
  p.maxGridSize[1] = 65535;
  p.maxGridSize[2] = 65535;
  const double megahertz = std::atof(cpuInfoValue("cpu MHz").c_str());
  p.clockRate = megahertz > 0.0 ? static_cast<int>(megahertz * 1000.0) : 2000000;
  p.totalConstMem = 65536;
  p.major = 8;
  p.minor = 6;
  p.textureAlignment = 512;
  p.deviceOverlap = 1;
  const unsigned threads = std::thread::hardware_concurrency();
  p.multiProcessorCount = threads > 0 ? static_cast<int>(threads) : 1;
  p.concurrentKernels = 1;
  p.asyncEngineCount = 2;
  p.unifiedAddressing = 1;
  return p;
}

cudaDeviceProp emulationDeviceProperties() {
  cudaDeviceProp p = defaultDeviceProperties();
  copyName(p, "Device Emulation (CPU)");
  p.major = kEmulationRevision;
  p.minor = kEmulationRevision;
  p.maxThreadsPerBlock = 512;
  p.maxThreadsDim[0] = 512;
  p.maxThreadsDim[1] = 512;
  p.maxGridSize[0] = 65535;
  p.maxGridSize[2] = 1;
  p.multiProcessorCount = 16;
  p.clockRate = 1350000;
  return p;
}

void setDevices(const std::vector<cudaDeviceProp>& table) {
  applyEnvironmentOnce();
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().devices = table;
    state().deviceCount.store(static_cast<int>(table.size()), std::memory_order_release);
  }
  resetCurrentDevices();
}

std::vector<cudaDeviceProp> devices() {
  applyEnvironmentOnce();
  std::lock_guard<std::mutex> lock(state().mutex);
  return state().devices;
}

void setRuntimeFailure(cudaError_t code) {
  applyEnvironmentOnce();
  state().runtimeFailure.store(code, std::memory_order_relaxed);
}

void failNextCalls(const std::string& function, int count, int code) {
  applyEnvironmentOnce();
  if (count <= 0) return;
  std::lock_guard<std::mutex> lock(state().mutex);
  state().injections[function] = Injection{count, code};
  state().injectionArmed.store(true, std::memory_order_release);
}

void clearFailures() {
  applyEnvironmentOnce();
  std::lock_guard<std::mutex> lock(state().mutex);
  state().injections.clear();
  state().injectionArmed.store(false, std::memory_order_release);
}

void holdNextCall(const std::string& function) {
  applyEnvironmentOnce();
  std::lock_guard<std::mutex> lock(state().mutex);
  state().heldFunction = function;
  state().holdArmed.store(true, std::memory_order_release);
}

bool waitForHeldCall(std::chrono::milliseconds patience) {
  State& s = state();
  std::unique_lock<std::mutex> lock(s.mutex);
  return s.holdChanged.wait_for(lock, patience, [&] { return s.callWaitsInHold; });
}

void releaseHeldCall() {
  State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.holdArmed.store(false, std::memory_order_relaxed);
  s.callWaitsInHold = false;
  s.holdChanged.notify_all();
}

void reset() {
  applyEnvironmentOnce();
  releaseHeldCall();
  applyConfiguration(state().fromEnvironment);
}

}  // namespace hostgpu

using namespace hostgpu::detail;

extern "C" {

cudaError_t cudaGetDeviceCount(int* count) {
  if (const cudaError_t status = entryStatus("cudaGetDeviceCount")) return status;
  if (count == nullptr) return cudaErrorInvalidValue;
  const int devices = deviceCount();
  if (devices == 0) {
    *count = 0;
    return cudaErrorNoDevice;
  }
  *count = devices;
  return cudaSuccess;
}

cudaError_t cudaGetDeviceProperties(cudaDeviceProp* prop, int device) {
  if (const cudaError_t status = entryStatus("cudaGetDeviceProperties")) return status;
  if (prop == nullptr) return cudaErrorInvalidValue;
  return deviceProperties(device, *prop) ? cudaSuccess : cudaErrorInvalidDevice;
}

cudaError_t cudaDeviceGetAttribute(int* value, cudaDeviceAttr attr, int device) {
  if (const cudaError_t status = entryStatus("cudaDeviceGetAttribute")) return status;
  cudaDeviceProp p;
  if (value == nullptr) return cudaErrorInvalidValue;
  if (!deviceProperties(device, p)) return cudaErrorInvalidDevice;
  switch (attr) {
    case cudaDevAttrMaxThreadsPerBlock: *value = p.maxThreadsPerBlock; return cudaSuccess;
    case cudaDevAttrMaxBlockDimX: *value = p.maxThreadsDim[0]; return cudaSuccess;
    case cudaDevAttrClockRate: *value = p.clockRate; return cudaSuccess;
    case cudaDevAttrGpuOverlap: *value = p.deviceOverlap; return cudaSuccess;
    case cudaDevAttrMultiProcessorCount: *value = p.multiProcessorCount; return cudaSuccess;
  }
  return cudaErrorInvalidValue;
}

cudaError_t cudaGetDevice(int* device) {
  if (const cudaError_t status = entryStatus("cudaGetDevice")) return status;
  if (device == nullptr) return cudaErrorInvalidValue;
  int current = 0;
  const cudaError_t status = currentDevice(current);
  if (status == cudaSuccess) *device = current;
  return deviceCount() == 0 ? cudaErrorNoDevice : status;
}

cudaError_t cudaSetDevice(int device) {
  if (const cudaError_t status = entryStatus("cudaSetDevice")) return status;
  if (deviceCount() == 0) return cudaErrorNoDevice;
  if (device < 0 || device >= deviceCount()) return cudaErrorInvalidDevice;
  setCurrentDevice(device);
  return cudaSuccess;
}

cudaError_t cudaSetDeviceFlags(unsigned int flags) {
  if (const cudaError_t status = entryStatus("cudaSetDeviceFlags")) return status;
  if ((flags & ~static_cast<unsigned>(cudaDeviceMask)) != 0) return cudaErrorInvalidValue;
  // Waiting threads always block on a condition variable here, whatever the
  // scheduling flag asks for.
  const unsigned schedule = flags & cudaDeviceScheduleMask;
  if (schedule == 3 || schedule > cudaDeviceBlockingSync) return cudaErrorInvalidValue;
  int device = 0;
  return currentDevice(device);
}

cudaError_t cudaDeviceSynchronize(void) {
  if (const cudaError_t status = entryStatus("cudaDeviceSynchronize")) return status;
  int device = 0;
  if (const cudaError_t status = currentDevice(device)) return status;
  synchronizeDeviceStreams(device);
  return cudaSuccess;
}

}  // extern "C"
