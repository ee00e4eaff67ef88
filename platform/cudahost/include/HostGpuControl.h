// In-process control of the CPU implementation of the CUDA runtime and cuFFT,
// for tests: the device table, failure injection and allocation queries.
//
// Thread contract: all functions are safe from any thread. Changing the
// device table while streams or allocations of removed devices exist is the
// caller's business (tests do it between cases).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <cuda_runtime.h>

namespace hostgpu {

// Compute capability the runtime reports for its emulation device.
constexpr int kEmulationRevision = 9999;

// A device as the default table describes this machine's processor.
cudaDeviceProp defaultDeviceProperties();
// The emulation device (revision 9999.9999) that a runtime without a real
// device presents.
cudaDeviceProp emulationDeviceProperties();

// Replaces the device table (an empty table makes cudaGetDeviceCount answer
// cudaErrorNoDevice). Every host thread's current device goes back to 0.
void setDevices(const std::vector<cudaDeviceProp>& devices);
std::vector<cudaDeviceProp> devices();

// While `code` is not cudaSuccess every runtime call answers `code`, as a
// runtime without a usable driver does (35: cudaErrorInsufficientDriver),
// and every cuFFT call answers CUFFT_SETUP_FAILED.
void setRuntimeFailure(cudaError_t code);

// The next `count` calls of the runtime or cuFFT function named `function`
// (e.g. "cudaMalloc", "cufftPlan1d") fail with `code` and do nothing else.
void failNextCalls(const std::string& function, int count, int code);
void clearFailures();

// The next call of the runtime or cuFFT function named `function`, from any
// thread, waits inside the runtime until releaseHeldCall (a test holds a load
// at a known point). waitForHeldCall answers whether a call waits there
// within `patience`.
void holdNextCall(const std::string& function);
bool waitForHeldCall(std::chrono::milliseconds patience);
void releaseHeldCall();

// Back to the configuration read from QUILLMERE_HOST_GPU at first use (the
// default table when it is unset), with no failure armed and no call held.
void reset();

// Device allocations (cudaMalloc) and page-locked host allocations
// (cudaMallocHost) currently held.
std::size_t deviceAllocationCount();
std::size_t deviceAllocatedBytes();
std::size_t hostAllocationCount();

// cuFFT plans currently made.
std::size_t fftPlanCount();

// Kernel launches that have run to completion since start-up.
std::uint64_t completedLaunchCount();

// How cuFFT plans are made: estimated (fast to make, for tests) or measured
// (the default: slower to make, faster to run).
enum class FftPlanning { Estimate, Measure };
void setFftPlanning(FftPlanning planning);
// Where the wisdom of measured plans is kept between processes (empty: not
// kept). By default $XDG_CACHE_HOME/quillmere/fftw-wisdom, else
// $HOME/.cache/quillmere/fftw-wisdom.
void setFftWisdomFile(const std::string& path);
std::string defaultFftWisdomFile();
// Reads the wisdom file at `path` as a measured planning does; false (with
// one trace line when the file exists) for a file it discards.
bool importFftWisdomFile(const std::string& path);

}  // namespace hostgpu
