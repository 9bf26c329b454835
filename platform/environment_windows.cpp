#include <cstdlib>

#include "platform/environment.h"
#include "platform/windows_path.h"

namespace vivedezov {

// The wide environment, so that a value such as a user's temporary folder
// keeps every character whatever the system's code page.
std::optional<std::string> EnvironmentVariable(const std::string& name) {
  const wchar_t* value = ::_wgetenv(windows::Wide(name).c_str());
  if (value == nullptr) return std::nullopt;
  return windows::Utf8(value);
}

}  // namespace vivedezov
