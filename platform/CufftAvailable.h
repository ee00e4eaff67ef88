// Provided by each backend (the CUDA flavour's loader, the CPU runtime):
// whether the cuFFT library could be reached, 1 or 0.
#pragma once

extern "C" int quillmereCufftAvailable(void);
