// Host-side declarations of the kernels in Kernels.cu. A kernel's address is
// what cudaLaunchKernel takes: the CUDA build's host stub, or in the host
// flavour the function that the CPU runtime registered.
#pragma once

#include <cuda_runtime.h>

void ck_amplify(float* data, float gain);
void ck_add(float* dataDst, const float* dataSrc, float gainDst, float gainSrc);
void ck_convolveAndAdd(const float2* audio, const float2* ir, float2* dst, float gain,
                       unsigned irPitchInSamples, unsigned dstPitchInSamples);
void ck_sumDelayLine(float2* output, const float2* firstRing, const float2* firstSpectra, unsigned firstHead,
                     const float2* secondRing, const float2* secondSpectra, unsigned secondHead, unsigned paths,
                     unsigned ringSlots, unsigned partitions, unsigned bins, unsigned pitch, float gain,
                     bool accumulate);
void ck_sumDelayLinePair(float2* output, float2* laterOutput, const float2* firstRing, const float2* firstSpectra,
                         unsigned firstHead, const float2* secondRing, const float2* secondSpectra,
                         unsigned secondHead, unsigned paths, unsigned ringSlots, unsigned partitions, unsigned bins,
                         unsigned pitch, float gain);
void ck_invert(float* data);
void ck_saturate(float* data, float limit);
void ck_mix(float* dataDst, const float* first, const float* second, float mix);
void ck_add(float* dataDst, const float* dataSrc, float gainSrc);
void ck_convolvePartition(const float2* audio, const float2* ir, float2* dst, float gain);
