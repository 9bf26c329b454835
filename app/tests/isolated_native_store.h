// Windows test programs: the registry key that stands in for the user's own
// options key during this run (see isolated_native_store_windows.cpp).
#pragma once

#include <QString>

namespace vivedezov::testing {

// The full registry path ("HKEY_CURRENT_USER\\Software\\Vivedezov test ...").
[[nodiscard]] QString IsolatedNativeStoreKey();

}  // namespace vivedezov::testing
