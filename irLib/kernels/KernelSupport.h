// What the kernel source needs from its compiler: with nvcc the CUDA
// built-ins (one thread per element); in the host flavour the CPU runtime's
// definitions, where KERNEL_THREADS turns the body into one loop per block.
#pragma once

#if defined(__CUDACC__)
#include <cuda_runtime.h>
#define KERNEL_THREADS
#else
#include "HostKernel.h"
#endif
