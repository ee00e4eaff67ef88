// Reads QUILLMERE_HOST_GPU, the outside control of the CPU runtime's device
// table. Items are separated by ';':
//   devices=N            N devices of this machine (0: no device at all)
//   emulation            one emulation device (revision 9999.9999)
//   fail[=CODE]          every runtime call answers CODE (default 35)
//   fft=estimate|measure how cuFFT plans are made
//   wisdom=PATH|off      where measured plans' wisdom is kept
//   K.emulation          device K becomes an emulation device
//   K.name=TEXT  K.memory=N[K|M|G]  K.maxThreadsPerBlock=N  K.maxThreadsDim0=N
//   K.major=N  K.minor=N  K.cc=MAJOR.MINOR  K.clockRate=KHZ  K.multiProcessorCount=N
// An item that cannot be read is reported on standard error and ignored.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "HostGpuControl.h"
#include "HostRuntime.h"

namespace hostgpu::detail {
namespace {

constexpr int kMaxDevices = 64;
constexpr int kDefaultRuntimeFailure = cudaErrorInsufficientDriver;

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

bool readInteger(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && end != nullptr && *end == '\0';
}

bool readBytes(const std::string& text, std::size_t& bytes) {
  if (text.empty()) return false;
  std::string digits = text;
  unsigned shift = 0;
  switch (digits.back()) {
    case 'K': case 'k': shift = 10; break;
    case 'M': case 'm': shift = 20; break;
    case 'G': case 'g': shift = 30; break;
    default: break;
  }
  if (shift != 0) digits.pop_back();
  long long value = 0;
  if (!readInteger(digits, value) || value <= 0) return false;
  bytes = static_cast<std::size_t>(value) << shift;
  return true;
}

bool isPowerOfTwo(long long value) { return value > 0 && (value & (value - 1)) == 0; }

void ignored(const std::string& item) {
  std::fprintf(stderr, "QUILLMERE_HOST_GPU: ignored item '%s'\n", item.c_str());
}

bool applyDeviceItem(cudaDeviceProp& p, const std::string& key, const std::string& value,
                     bool hasValue) {
  long long number = 0;
  if (key == "emulation" && !hasValue) {
    p.major = p.minor = kEmulationRevision;
    return true;
  }
  if (!hasValue) return false;
  if (key == "name") {
    std::memset(p.name, 0, sizeof p.name);
    std::strncpy(p.name, value.c_str(), sizeof p.name - 1);
    return true;
  }
  if (key == "memory") return readBytes(value, p.totalGlobalMem);
  if (key == "cc") {
    const auto dot = value.find('.');
    long long major = 0, minor = 0;
    if (dot == std::string::npos || !readInteger(value.substr(0, dot), major) ||
        !readInteger(value.substr(dot + 1), minor) || major < 0 || minor < 0)
      return false;
    p.major = static_cast<int>(major);
    p.minor = static_cast<int>(minor);
    return true;
  }
  if (!readInteger(value, number) || number < 0 || number > 0x7fffffff) return false;
  const int n = static_cast<int>(number);
  // Real devices report power-of-two thread limits; keep the table realistic.
  if (key == "maxThreadsPerBlock" && isPowerOfTwo(n)) return p.maxThreadsPerBlock = n, true;
  if (key == "maxThreadsDim0" && isPowerOfTwo(n)) return p.maxThreadsDim[0] = n, true;
  if (key == "major") return p.major = n, true;
  if (key == "minor") return p.minor = n, true;
  if (key == "clockRate") return p.clockRate = n, true;
  if (key == "multiProcessorCount" && n > 0) return p.multiProcessorCount = n, true;
  return false;
}

struct Item {
  std::string text, key, value;
  bool hasValue = false;
};

std::vector<Item> splitItems(const char* text) {
  std::vector<Item> items;
  std::string all = text != nullptr ? text : "";
  std::size_t start = 0;
  while (start <= all.size()) {
    auto end = all.find(';', start);
    if (end == std::string::npos) end = all.size();
    Item item;
    item.text = trim(all.substr(start, end - start));
    start = end + 1;
    if (item.text.empty()) continue;
    const auto equals = item.text.find('=');
    item.hasValue = equals != std::string::npos;
    item.key = trim(item.text.substr(0, equals));
    if (item.hasValue) item.value = trim(item.text.substr(equals + 1));
    items.push_back(item);
  }
  return items;
}

}  // namespace

Configuration parseConfiguration(const char* text) {
  Configuration configuration;
  configuration.devices.assign(1, defaultDeviceProperties());
  configuration.wisdomFile = defaultFftWisdomFile();
  const std::vector<Item> items = splitItems(text);
  // Table-shaping items first, so that per-device items may come in any order.
  std::vector<const Item*> deviceItems;
  for (const Item& item : items) {
    long long number = 0;
    if (item.key == "devices" && readInteger(item.value, number) && number >= 0 &&
        number <= kMaxDevices) {
      configuration.devices.assign(static_cast<std::size_t>(number), defaultDeviceProperties());
    } else if (item.key == "emulation" && !item.hasValue) {
      configuration.devices.assign(1, emulationDeviceProperties());
    } else if (item.key == "fail") {
      if (!item.hasValue) configuration.runtimeFailure = static_cast<cudaError_t>(kDefaultRuntimeFailure);
      else if (readInteger(item.value, number) && number > 0 && number < 100000)
        configuration.runtimeFailure = static_cast<cudaError_t>(number);
      else ignored(item.text);
    } else if (item.key == "fft" && (item.value == "estimate" || item.value == "measure")) {
      configuration.measureFftPlans = item.value == "measure";
    } else if (item.key == "wisdom" && item.hasValue && !item.value.empty()) {
      configuration.wisdomFile = item.value == "off" ? std::string() : item.value;
    } else if (item.key.find('.') != std::string::npos) {
      deviceItems.push_back(&item);
    } else {
      ignored(item.text);
    }
  }
  for (const Item* item : deviceItems) {
    const auto dot = item->key.find('.');
    long long index = -1;
    const bool indexRead = readInteger(item->key.substr(0, dot), index);
    if (!indexRead || index < 0 || index >= static_cast<long long>(configuration.devices.size()) ||
        !applyDeviceItem(configuration.devices[static_cast<std::size_t>(index)],
                         item->key.substr(dot + 1), item->value, item->hasValue))
      ignored(item->text);
  }
  return configuration;
}

}  // namespace hostgpu::detail
