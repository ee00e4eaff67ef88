// Provided by each backend (the CUDA flavour's loader in platform/cuda/, the
// CPU runtime in platform/cudahost/): whether the cuFFT library could be
// reached, 1 or 0. It sits beside both, so neither includes the other.
#pragma once

extern "C" int quillmereCufftAvailable(void);
