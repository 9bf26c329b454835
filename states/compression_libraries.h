// zlib and libzstd as the containers call them: through tables of their
// functions, loaded on first use. A plain save-state never needs either, so on
// Linux the libraries are opened only when a compressed file turns up and a
// plain copy starts as fast as a program without them. The Windows build links
// them in and its tables point straight at them.
#pragma once

#include <zlib.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <string>

namespace vivedezov::containers {

#define VIVEDEZOV_ZLIB_FUNCTIONS(X)                                                                 \
  X(inflateInit2_) X(inflate) X(inflateReset) X(inflateEnd) X(deflateInit2_) X(deflate) X(deflateReset) \
  X(deflateEnd) X(crc32)
#define VIVEDEZOV_ZSTD_FUNCTIONS(X)                                                                       \
  X(ZSTD_createDCtx) X(ZSTD_freeDCtx) X(ZSTD_DCtx_setParameter) X(ZSTD_DCtx_reset) X(ZSTD_DStreamOutSize) \
  X(ZSTD_decompressStream) X(ZSTD_isError) X(ZSTD_getErrorName) X(ZSTD_getErrorCode) X(ZSTD_createCCtx)   \
  X(ZSTD_freeCCtx) X(ZSTD_CCtx_setParameter) X(ZSTD_CStreamOutSize) X(ZSTD_compressStream2)

#define VIVEDEZOV_FUNCTION_POINTER(name) decltype(&::name) name = nullptr;
struct ZlibFunctions {
  VIVEDEZOV_ZLIB_FUNCTIONS(VIVEDEZOV_FUNCTION_POINTER)
};
struct ZstdFunctions {
  VIVEDEZOV_ZSTD_FUNCTIONS(VIVEDEZOV_FUNCTION_POINTER)
};
#undef VIVEDEZOV_FUNCTION_POINTER

// The library's functions, loaded once per process; nullptr when it cannot be
// loaded, with `why` naming the library and the loader's reason.
[[nodiscard]] const ZlibFunctions* Zlib(std::string& why);
[[nodiscard]] const ZstdFunctions* Zstd(std::string& why);

// Fills `table` from the shared library `library` (a soname such as
// "libz.so.1"; ignored on Windows, where they are linked in). False, with
// `why` naming the library and the loader's reason, when the library or one
// of its functions is missing: a table is used whole or not at all.
[[nodiscard]] bool LoadZlib(const char* library, ZlibFunctions& table, std::string& why);
[[nodiscard]] bool LoadZstd(const char* library, ZstdFunctions& table, std::string& why);

}  // namespace vivedezov::containers
