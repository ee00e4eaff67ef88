// Libraries that look like plug-ins to dlopen but are not usable ones.
#include <cstdint>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

#ifdef FAKE_NULL_EFFECT
// An entry point that never creates an effect.
FAKE_EXPORT void* VSTPluginMain(void*) { return nullptr; }
#elif defined(FAKE_BAD_MAGIC)
// An entry point that returns a record without the magic number.
static std::int32_t notARecord[48];
FAKE_EXPORT void* VSTPluginMain(void*) { return notARecord; }
#else
// No entry point at all.
FAKE_EXPORT int quillmereUnrelatedFunction() { return 1; }
#endif
