// Internals shared by the parts of the CPU runtime: entry checks, the device
// table, the allocation table, streams and their task records.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <cuda_runtime.h>
#include <cufft.h>

#include "HostKernel.h"

namespace hostgpu::detail {

// ---- entry checks ---------------------------------------------------------

// cudaSuccess, or the failure a call of `function` must answer: the armed
// runtime failure or an injected one.
cudaError_t entryStatus(const char* function);
// The same for cuFFT entry points (a runtime failure reads CUFFT_SETUP_FAILED).
cufftResult fftEntryStatus(const char* function);
// Consumes one injected failure of `function`; 0 when none is armed.
int takeInjectedFailure(const char* function);
cudaError_t runtimeFailure();

// ---- devices --------------------------------------------------------------

struct DeviceLimits {
  int maxThreadsPerBlock;
  int maxThreadsDim[3];
  int maxGridSize[3];
  std::size_t sharedMemPerBlock;
  std::size_t totalGlobalMem;
};

int deviceCount();
bool deviceProperties(int device, cudaDeviceProp& properties);
bool deviceLimits(int device, DeviceLimits& limits);
// The calling thread's current device, or cudaErrorInvalidDevice when the
// table no longer holds it.
cudaError_t currentDevice(int& device);
void setCurrentDevice(int device);
void resetCurrentDevices();
void applyEnvironmentOnce();

// Parses the QUILLMERE_HOST_GPU text into a table, runtime failure and planning.
struct Configuration {
  std::vector<cudaDeviceProp> devices;
  cudaError_t runtimeFailure = cudaSuccess;
  bool measureFftPlans = true;
  std::string wisdomFile;  // where measured plans' wisdom is kept; empty: nowhere
};
Configuration parseConfiguration(const char* text);
void applyConfiguration(const Configuration& configuration);

// ---- FFT wisdom -----------------------------------------------------------

// Under the planner's lock. Import answers false, with one trace line for a
// file that exists, when the file is not whole wisdom of this FFTW written
// by exportWisdomFile; export writes it under a temporary name and renames.
bool importWisdomFile(const std::string& path);
bool exportWisdomFile(const std::string& path);

// ---- allocations ----------------------------------------------------------

// True when [address, address + bytes) lies inside one device allocation.
bool isDeviceRange(const void* address, std::size_t bytes);
bool isDeviceAddress(const void* address);
// True when [address, address + bytes) lies inside one page-locked block.
bool isPinnedRange(const void* address, std::size_t bytes);
bool reserveDeviceBytes(int device, std::size_t bytes);

// ---- streams and tasks ----------------------------------------------------

constexpr std::size_t kTaskArgumentBytes = 160;

struct Task {
  using Body = void (*)(Task& task);
  Body run = nullptr;
  void* destination = nullptr;
  const void* source = nullptr;
  std::size_t bytes = 0;
  int value = 0;
  const void* object = nullptr;
  KernelGridRunner kernel = nullptr;
  dim3 grid;
  dim3 block;
  unsigned argumentCount = 0;
  std::uint16_t argumentOffset[kMaxKernelParameters] = {};
  alignas(16) unsigned char arguments[kTaskArgumentBytes];
};

// One stream: a fixed ring of task records, run in order by a worker thread
// of its own.
//
// Thread contract: any thread may submit and synchronize. Producers are
// ordered by a short lock of their own; producers, the worker and waiting
// threads meet through atomic counters, so a burst of submissions costs no
// system call. Submission is deferred as a driver batches its command
// buffer: the sleeping worker is woken when work gathers or a thread waits
// for another stream; a thread that waits for this stream while its worker
// sleeps runs the waiting tasks itself (one thread at a time holds the
// right to run tasks, so the order is kept). The condition variables are
// touched only to wake a sleeping worker or a waiting thread.
class HostStream {
 public:
  static constexpr std::size_t kCapacity = 256;

  explicit HostStream(int device);
  ~HostStream();  // runs what is queued, then stops the worker
  HostStream(const HostStream&) = delete;
  HostStream& operator=(const HostStream&) = delete;

  void submit(const Task& task);  // blocks only while the ring is full
  // Returns when everything submitted before the call has run.
  void synchronize();
  // Starts a sleeping worker on what has been submitted.
  void wake();
  bool hasPendingWork() const { return submitted.load() != completed.load(); }
  std::uint64_t pendingTasks() const { return submitted.load() - completed.load(); }
  int device() const { return deviceIndex; }

 private:
  void workerLoop();
  bool waitForWork();  // false: stopping, nothing left
  // Runs tasks up to (not including) `limit` while holding the right to run.
  void runPending(std::uint64_t limit);
  void waitUntilCompleted(std::uint64_t target);

  int deviceIndex;
  std::vector<Task> ring;
  std::mutex producerMutex;
  std::atomic<std::uint64_t> submitted{0};
  std::atomic<std::uint64_t> completed{0};
  std::atomic<bool> running{false};  // the right to run tasks
  std::atomic<bool> workerSleeping{false};
  std::atomic<unsigned> waiters{0};
  std::atomic<bool> stopping{false};
  std::mutex sleepMutex;
  std::condition_variable workAvailable;
  std::condition_variable progress;
  std::thread worker;
};

// The stream behind a handle; nullptr for the legacy default stream; sets
// `valid` false for a handle that names no live stream (one destroyed, or
// never made), without touching the memory of any stream.
HostStream* streamFromHandle(cudaStream_t handle, bool& valid);
// Queues `task` on `handle`; the legacy default stream first drains every
// stream of the calling thread's device and then runs the task in the caller.
cudaError_t enqueue(cudaStream_t handle, Task& task);
// Waits for the work queued on `handle` when it still names a live stream.
void synchronizeStreamIfLive(cudaStream_t handle);
// Waits for all work queued on every stream of `device`.
void synchronizeDeviceStreams(int device);
// Whether a stream of the same device other than `stream` holds work that
// has not run yet.
bool anotherStreamHasPendingWork(const HostStream& stream);
void countCompletedLaunch();

}  // namespace hostgpu::detail
