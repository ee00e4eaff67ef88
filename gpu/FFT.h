// One single-precision 1-D cuFFT plan (R2C or C2R, batch 1) bound to a stream.
// Transforms are unnormalised: R2C then C2R returns the input times `size`.
#pragma once

#include <cufft.h>

#include "gpu/Stream.h"

namespace CudaLib {

// False when the cuFFT library cannot be loaded (the CUDA flavour resolves it
// at run time): without it no device is usable.
bool fftLibraryAvailable();

class FFT {
 public:
  FFT() = default;
  virtual ~FFT();
  FFT(const FFT&) = delete;
  FFT& operator=(const FFT&) = delete;

  // Makes a new plan of `length` real samples; true when the plan was made.
  // `size` keeps the length even when planning failed.
  bool create(unsigned length, bool inverse, const Stream& stream);
  void destroy();

  bool doR2C(const float* input, cufftComplex* output) const;
  bool doC2R(cufftComplex* input, float* output) const;

  static constexpr cufftHandle kNoPlan = -1;
  cufftHandle handle = kNoPlan;
  unsigned size = 0;
};

}  // namespace CudaLib
