// CudaLib::Device: device count, properties, the calling thread's current
// device, the scheduling flag and the property printout.
//
// Thread contract: the queries are safe from any thread. The active device
// is per thread, like the runtime's current device, so two plug-in instances
// in one host never size their launches from each other's device.
#pragma once

#include <cuda_runtime.h>

namespace CudaLib {

class Device {
 public:
  // The calling thread's current runtime device; index -1 when the query failed.
  Device();
  explicit Device(int ordinal) : index(ordinal) {}

  static bool getDeviceCount(int& count);
  // False, without a report, for an index outside the device count.
  static bool getDeviceProperties(int ordinal, cudaDeviceProp& record);
  // Makes `index` current on this thread and records it as the active device.
  bool setActive();
  static bool setDeviceFlags(unsigned flags);
  // The device's properties as 17 trace lines (standard error).
  void printProperties() const;

  // The runtime's emulation device reports compute capability 9999.9999.
  static bool isEmulation(const cudaDeviceProp& record);
  // Largest power of two not above maxThreadsPerBlock nor maxThreadsDim[0];
  // 0 when the record holds no usable limit.
  static unsigned threadsPerBlockLimit(const cudaDeviceProp& record);

  // Index last given to setActive on this thread (0 before the first call).
  static int activeDevice();

  int index = -1;
  cudaDeviceProp properties{};
};

}  // namespace CudaLib
