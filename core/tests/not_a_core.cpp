// A shared library that is not a libretro core, for the host's refusal of one.
#ifdef _WIN32
#define EXPORTED __declspec(dllexport)
#else
#define EXPORTED __attribute__((visibility("default")))
#endif

extern "C" EXPORTED int vivedezov_not_a_core(void) { return 42; }
