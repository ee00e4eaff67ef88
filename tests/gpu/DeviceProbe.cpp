// Prints what the GPU layer sees of the devices, one line per fact, for the
// tests that run it under different QUILLMERE_HOST_GPU settings.
#include <cstdio>

#include "gpu/Device.h"
#include "irLib/kernels/KernelLaunch.h"

int main() {
  int count = 0;
  const bool counted = CudaLib::Device::getDeviceCount(count);
  std::printf("count %d %d\n", counted ? 1 : 0, counted ? count : -1);
  for (int index = 0; counted && index < count; ++index) {
    cudaDeviceProp p{};
    if (!CudaLib::Device::getDeviceProperties(index, p)) continue;
    CudaLib::Device device(index);
    device.setActive();
    dim3 grid, block;
    IRLib::computeLaunchConfig(4096, grid, block);
    std::printf("device %d name=%s|cc=%d.%d|threads=%d|dim0=%d|memory=%zu|emulation=%d|launch=%ux%u\n",
                index, p.name, p.major, p.minor, p.maxThreadsPerBlock, p.maxThreadsDim[0],
                p.totalGlobalMem, CudaLib::Device::isEmulation(p) ? 1 : 0, grid.x, block.x);
  }
  return 0;
}
