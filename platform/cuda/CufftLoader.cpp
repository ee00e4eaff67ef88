// cuFFT resolved at run time: the five entry points the GPU layer calls are
// thin forwarders into libcufft, opened once on first use. Without the
// library the plug-in still loads, and every call answers CUFFT_SETUP_FAILED,
// which the effect's device probe reads as "no usable device".
//
// Thread contract: the library is opened once, by whichever thread calls
// first (a function-local static); the forwarders are then safe from any thread.
#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "diagnostics/Trace.h"
#include "platform/CufftAvailable.h"

// Keep the forwarders out of the plug-in's exported symbols.
#define CUFFTAPI __attribute__((visibility("hidden")))
#include <cufft.h>

namespace {

constexpr const char* kLibraryNames[] = {"libcufft.so.12", "libcufft.so"};

struct CufftLibrary {
  decltype(&cufftPlan1d) plan1d = nullptr;
  decltype(&cufftSetStream) setStream = nullptr;
  decltype(&cufftExecR2C) execR2C = nullptr;
  decltype(&cufftExecC2R) execC2R = nullptr;
  decltype(&cufftDestroy) destroy = nullptr;

  bool complete() const { return plan1d && setStream && execR2C && execC2R && destroy; }
};

template <typename Function>
void resolve(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
}

// QUILLMERE_CUFFT_LIBRARY names the one library to try instead (tests point
// it at a missing file to see the plug-in without cuFFT).
CufftLibrary openCufftLibrary() {
  const char* chosen = std::getenv("QUILLMERE_CUFFT_LIBRARY");
  const bool useChosen = chosen != nullptr && chosen[0] != '\0';
  const char* const* names = useChosen ? &chosen : kLibraryNames;
  const std::size_t count = useChosen ? 1 : sizeof kLibraryNames / sizeof kLibraryNames[0];
  std::string tried;
  std::string lastError;
  for (std::size_t i = 0; i < count; ++i) {
    const char* name = names[i];
    tried += (tried.empty() ? "" : ", ") + std::string(name);
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
      const char* error = dlerror();
      lastError = error != nullptr ? error : "not found";
      continue;
    }
    CufftLibrary found;
    resolve(library, "cufftPlan1d", found.plan1d);
    resolve(library, "cufftSetStream", found.setStream);
    resolve(library, "cufftExecR2C", found.execR2C);
    resolve(library, "cufftExecC2R", found.execC2R);
    resolve(library, "cufftDestroy", found.destroy);
    if (found.complete()) return found;  // kept open for the life of the process
    lastError = "lacks a cuFFT entry point";
    dlclose(library);
  }
  // Without this line a user only sees "no device" and looks for a driver fault.
  TRACE_MSG("Cannot load the cuFFT library (" << tried << "): " << lastError);
  return CufftLibrary{};
}

const CufftLibrary& cufft() {
  static const CufftLibrary library = openCufftLibrary();
  return library;
}

}  // namespace

extern "C" {

int quillmereCufftAvailable(void) { return cufft().complete() ? 1 : 0; }

cufftResult CUFFTAPI cufftPlan1d(cufftHandle* plan, int nx, cufftType type, int batch) {
  return cufft().complete() ? cufft().plan1d(plan, nx, type, batch) : CUFFT_SETUP_FAILED;
}

cufftResult CUFFTAPI cufftSetStream(cufftHandle plan, cudaStream_t stream) {
  return cufft().complete() ? cufft().setStream(plan, stream) : CUFFT_SETUP_FAILED;
}

cufftResult CUFFTAPI cufftExecR2C(cufftHandle plan, cufftReal* idata, cufftComplex* odata) {
  return cufft().complete() ? cufft().execR2C(plan, idata, odata) : CUFFT_SETUP_FAILED;
}

cufftResult CUFFTAPI cufftExecC2R(cufftHandle plan, cufftComplex* idata, cufftReal* odata) {
  return cufft().complete() ? cufft().execC2R(plan, idata, odata) : CUFFT_SETUP_FAILED;
}

cufftResult CUFFTAPI cufftDestroy(cufftHandle plan) {
  return cufft().complete() ? cufft().destroy(plan) : CUFFT_SETUP_FAILED;
}

}  // extern "C"
