// What the kernel source needs from its compiler: with nvcc the CUDA
// built-ins (one thread per element); in the host flavour the CPU runtime's
// definitions, where KERNEL_THREADS turns the body into one loop per block
// and KERNEL_THREADS_BELOW each of several loops of a body into one.
#pragma once

#if defined(__CUDACC__)
#include <cuda_runtime.h>
#define KERNEL_THREADS
#define KERNEL_BLOCK
#define KERNEL_THREAD_VALUES(type, name) type name
#define THREAD_VALUE(name) name
#define KERNEL_THREADS_BELOW(count) if (blockIdx.x * blockDim.x + threadIdx.x < (count))
#else
#include "HostKernel.h"
#endif
