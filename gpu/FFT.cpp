#include "gpu/FFT.h"

#include "gpu/GpuError.h"
#include "platform/CufftAvailable.h"

namespace CudaLib {

bool fftLibraryAvailable() { return quillmereCufftAvailable() != 0; }

FFT::~FFT() { destroy(); }

void FFT::destroy() {
  if (handle != kNoPlan) cufftDestroy(handle);
  handle = kNoPlan;
  size = 0;
}

bool FFT::create(unsigned length, bool inverse, const Stream& stream) {
  if (handle != kNoPlan) cufftDestroy(handle);
  handle = kNoPlan;
  size = 0;
  const cufftResult planned =
      cufftPlan1d(&handle, static_cast<int>(length), inverse ? CUFFT_C2R : CUFFT_R2C, 1);
  if (planned != CUFFT_SUCCESS) TRACE_CUFFT_ERROR(planned);
  const cufftResult bound = cufftSetStream(handle, stream.handle);
  if (bound != CUFFT_SUCCESS) TRACE_CUFFT_ERROR(bound);
  size = length;
  return planned == CUFFT_SUCCESS;
}

bool FFT::doR2C(const float* input, cufftComplex* output) const {
  const cufftResult status = cufftExecR2C(handle, const_cast<float*>(input), output);
  if (status != CUFFT_SUCCESS) TRACE_CUFFT_ERROR(status);
  return status == CUFFT_SUCCESS;
}

bool FFT::doC2R(cufftComplex* input, float* output) const {
  const cufftResult status = cufftExecC2R(handle, input, output);
  if (status != CUFFT_SUCCESS) TRACE_CUFFT_ERROR(status);
  return status == CUFFT_SUCCESS;
}

}  // namespace CudaLib
