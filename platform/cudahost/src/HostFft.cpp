// cuFFT's one-dimensional single-precision R2C and C2R transforms on FFTW.
// FFTW plans are made once per (length, type) and shared by every cuFFT plan
// of that shape; planning is serialised by one process-wide lock because
// FFTW's planner is not thread-safe, while the new-array execute functions
// that run the transforms are. Data that is not aligned as the shared plan
// expects is staged through the cuFFT plan's own aligned buffers, which is
// much faster than a plan for unaligned data.
#include <fftw3.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "HostGpuControl.h"
#include "HostRuntime.h"
#include "platform/CufftAvailable.h"

namespace hostgpu {
namespace detail {
namespace {

// Up to eight plans per engine of a long response: room for as many engines
// as the stream table.
constexpr int kMaxPlans = 65536;

std::atomic<bool> measurePlans{true};

struct FftwDeleter {
  void operator()(void* p) const { fftwf_free(p); }
};
using FftwBuffer = std::unique_ptr<void, FftwDeleter>;

struct Planner {
  std::mutex mutex;  // every call into FFTW's planner and wisdom
  std::map<std::pair<int, int>, fftwf_plan> plans;
  std::string wisdomFile;  // empty: no wisdom kept
  bool wisdomImported = false;
};

// Shared plans live as long as the process; the planner is never destroyed,
// so that no transform can outlive its plan during exit.
Planner& planner() {
  static Planner* instance = new Planner;
  return *instance;
}

struct Plan {
  int length = 0;
  cufftType type = CUFFT_R2C;
  int device = 0;
  fftwf_plan shared = nullptr;
  std::atomic<cudaStream_t> stream{nullptr};
  FftwBuffer realStage;     // length floats
  FftwBuffer complexStage;  // length / 2 + 1 complex values
};

std::array<std::atomic<Plan*>, kMaxPlans> plans{};
std::mutex planTableMutex;

// Measured plans are expensive to make (a few hundred milliseconds for the
// engine's length), so their wisdom is kept in a file and reused by later
// processes (see WisdomFile.cpp).
void importWisdomLocked(Planner& p) {
  if (p.wisdomImported || p.wisdomFile.empty()) return;
  p.wisdomImported = true;
  importWisdomFile(p.wisdomFile);
}

void exportWisdomLocked(const Planner& p) {
  if (!p.wisdomFile.empty()) exportWisdomFile(p.wisdomFile);
}

fftwf_plan sharedPlan(int length, cufftType type) {
  Planner& p = planner();
  std::lock_guard<std::mutex> lock(p.mutex);
  auto found = p.plans.find({length, type});
  if (found != p.plans.end()) return found->second;
  const bool measure = measurePlans.load();
  if (measure) importWisdomLocked(p);
  FftwBuffer real(fftwf_malloc(sizeof(float) * static_cast<std::size_t>(length)));
  FftwBuffer spectrum(fftwf_malloc(sizeof(fftwf_complex) * static_cast<std::size_t>(length / 2 + 1)));
  if (!real || !spectrum) return nullptr;
  const unsigned flags = measure ? FFTW_MEASURE : FFTW_ESTIMATE;
  auto* r = static_cast<float*>(real.get());
  auto* c = static_cast<fftwf_complex*>(spectrum.get());
  fftwf_plan made = type == CUFFT_R2C ? fftwf_plan_dft_r2c_1d(length, r, c, flags)
                                      : fftwf_plan_dft_c2r_1d(length, c, r, flags);
  if (made != nullptr) p.plans[{length, type}] = made;
  if (made != nullptr && measure) exportWisdomLocked(p);
  return made;
}

Plan* findPlan(cufftHandle handle) {
  if (handle < 0 || handle >= kMaxPlans) return nullptr;
  return plans[static_cast<std::size_t>(handle)].load(std::memory_order_acquire);
}

bool aligned(const void* p) { return fftwf_alignment_of(static_cast<float*>(const_cast<void*>(p))) == 0; }

bool overlaps(const void* a, std::size_t aBytes, const void* b, std::size_t bBytes) {
  const auto* x = static_cast<const char*>(a);
  const auto* y = static_cast<const char*>(b);
  return x < y + bBytes && y < x + aBytes;
}

std::size_t realBytes(const Plan& plan) { return sizeof(float) * static_cast<std::size_t>(plan.length); }
std::size_t complexBytes(const Plan& plan) {
  return sizeof(fftwf_complex) * static_cast<std::size_t>(plan.length / 2 + 1);
}

void runR2C(Task& task) {
  const Plan& plan = *static_cast<const Plan*>(task.object);
  float* in = static_cast<float*>(const_cast<void*>(task.source));
  auto* out = static_cast<fftwf_complex*>(task.destination);
  const bool stageOut = !aligned(out) || overlaps(in, realBytes(plan), out, complexBytes(plan));
  if (!aligned(in)) {
    std::memcpy(plan.realStage.get(), in, realBytes(plan));
    in = static_cast<float*>(plan.realStage.get());
  }
  auto* target = stageOut ? static_cast<fftwf_complex*>(plan.complexStage.get()) : out;
  fftwf_execute_dft_r2c(plan.shared, in, target);
  if (stageOut) std::memcpy(out, target, complexBytes(plan));
}

void runC2R(Task& task) {
  const Plan& plan = *static_cast<const Plan*>(task.object);
  auto* in = static_cast<fftwf_complex*>(const_cast<void*>(task.source));
  auto* out = static_cast<float*>(task.destination);
  const bool stageOut = !aligned(out) || overlaps(in, complexBytes(plan), out, realBytes(plan));
  if (!aligned(in)) {
    std::memcpy(plan.complexStage.get(), in, complexBytes(plan));
    in = static_cast<fftwf_complex*>(plan.complexStage.get());
  }
  auto* target = stageOut ? static_cast<float*>(plan.realStage.get()) : out;
  fftwf_execute_dft_c2r(plan.shared, in, target);
  if (stageOut) std::memcpy(out, target, realBytes(plan));
}

cufftResult execute(cufftHandle handle, cufftType type, const void* in, void* out,
                    Task::Body body) {
  Plan* plan = findPlan(handle);
  if (plan == nullptr) return CUFFT_INVALID_PLAN;
  if (plan->type != type) return CUFFT_INVALID_TYPE;
  const bool forward = type == CUFFT_R2C;
  const std::size_t inBytes = forward ? realBytes(*plan) : complexBytes(*plan);
  const std::size_t outBytes = forward ? complexBytes(*plan) : realBytes(*plan);
  // A transform on memory outside the allocations would fault on a GPU.
  if (!isDeviceRange(in, inBytes) || !isDeviceRange(out, outBytes)) return CUFFT_EXEC_FAILED;
  Task task;
  task.run = body;
  task.object = plan;
  task.source = in;
  task.destination = out;
  return enqueue(plan->stream.load(std::memory_order_relaxed), task) == cudaSuccess
             ? CUFFT_SUCCESS
             : CUFFT_EXEC_FAILED;
}

cufftResult makePlan(cufftHandle* plan, int nx, cufftType type, int batch) {
  if (plan == nullptr) return CUFFT_INVALID_VALUE;
  if (type != CUFFT_R2C && type != CUFFT_C2R) return type == CUFFT_C2C ? CUFFT_NOT_SUPPORTED : CUFFT_INVALID_TYPE;
  if (nx < 2) return CUFFT_INVALID_SIZE;
  if (batch != 1) return batch < 1 ? CUFFT_INVALID_SIZE : CUFFT_NOT_SUPPORTED;
  int device = 0;
  if (currentDevice(device) != cudaSuccess) return CUFFT_INVALID_DEVICE;
  std::unique_ptr<Plan> made(new (std::nothrow) Plan);
  if (!made) return CUFFT_ALLOC_FAILED;
  made->length = nx;
  made->type = type;
  made->device = device;
  made->shared = sharedPlan(nx, type);
  made->realStage.reset(fftwf_malloc(realBytes(*made)));
  made->complexStage.reset(fftwf_malloc(complexBytes(*made)));
  if (made->shared == nullptr) return CUFFT_SETUP_FAILED;
  if (!made->realStage || !made->complexStage) return CUFFT_ALLOC_FAILED;
  std::lock_guard<std::mutex> lock(planTableMutex);
  for (int handle = 0; handle < kMaxPlans; ++handle) {
    auto& slot = plans[static_cast<std::size_t>(handle)];
    if (slot.load(std::memory_order_relaxed) != nullptr) continue;
    slot.store(made.release(), std::memory_order_release);
    *plan = handle;
    return CUFFT_SUCCESS;
  }
  return CUFFT_ALLOC_FAILED;
}

}  // namespace
}  // namespace detail

std::size_t fftPlanCount() {
  std::size_t count = 0;
  for (const auto& slot : detail::plans)
    if (slot.load(std::memory_order_acquire) != nullptr) ++count;
  return count;
}

void setFftWisdomFile(const std::string& path) {
  detail::Planner& p = detail::planner();
  std::lock_guard<std::mutex> lock(p.mutex);
  p.wisdomFile = path;
  p.wisdomImported = false;
}

std::string defaultFftWisdomFile() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  const char* home = std::getenv("HOME");
  if (cache != nullptr && cache[0] == '/') return std::string(cache) + "/quillmere/fftw-wisdom";
  if (home != nullptr && home[0] == '/') return std::string(home) + "/.cache/quillmere/fftw-wisdom";
  return std::string();
}

bool importFftWisdomFile(const std::string& path) {
  detail::Planner& p = detail::planner();
  std::lock_guard<std::mutex> lock(p.mutex);
  return detail::importWisdomFile(path);
}

void setFftPlanning(FftPlanning planning) {
  detail::measurePlans.store(planning == FftPlanning::Measure);
}

}  // namespace hostgpu

using namespace hostgpu::detail;

extern "C" {

cufftResult cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch) {
  if (const cufftResult status = fftEntryStatus("cufftPlan1d")) return status;
  try {  // nothing throws across the library's C interface
    return makePlan(plan, nx, type, batch);
  } catch (...) {
    return CUFFT_ALLOC_FAILED;
  }
}

cufftResult cufftSetStream(cufftHandle plan, cudaStream_t stream) {
  if (const cufftResult status = fftEntryStatus("cufftSetStream")) return status;
  Plan* target = findPlan(plan);
  if (target == nullptr) return CUFFT_INVALID_PLAN;
  bool valid = true;
  streamFromHandle(stream, valid);
  if (!valid) return CUFFT_INVALID_VALUE;
  target->stream.store(stream, std::memory_order_relaxed);
  return CUFFT_SUCCESS;
}

cufftResult cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata) {
  if (const cufftResult status = fftEntryStatus("cufftExecR2C")) return status;
  return execute(plan, CUFFT_R2C, idata, odata, &runR2C);
}

cufftResult cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata) {
  if (const cufftResult status = fftEntryStatus("cufftExecC2R")) return status;
  return execute(plan, CUFFT_C2R, idata, odata, &runC2R);
}

cufftResult cufftDestroy(cufftHandle plan) {
  if (const cufftResult status = fftEntryStatus("cufftDestroy")) return status;
  Plan* target = nullptr;
  {
    std::lock_guard<std::mutex> lock(planTableMutex);
    target = findPlan(plan);
    if (target == nullptr) return CUFFT_INVALID_PLAN;
    plans[static_cast<std::size_t>(plan)].store(nullptr, std::memory_order_release);
  }
  // Transforms still queued use the plan's staging buffers.
  synchronizeStreamIfLive(target->stream.load(std::memory_order_relaxed));
  delete target;
  return CUFFT_SUCCESS;
}

}  // extern "C"

// The CPU flavour always has its transforms.
extern "C" int quillmereCufftAvailable(void) { return 1; }
