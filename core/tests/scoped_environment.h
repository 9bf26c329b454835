// An environment variable set for the life of a test's object, and put back
// afterwards: RetroArch's user folder pointed at a test's own, the core host
// program named for code that looks for it.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace vivedezov::test_environment {

class ScopedVariable {
 public:
  ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) saved_ = old;
    Set(value);
  }
  ~ScopedVariable() { Set(saved_.value_or("")); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  void Set(const std::string& value) {
#ifdef _WIN32
    _putenv_s(name_.c_str(), value.c_str());
#else
    if (value.empty()) {
      unsetenv(name_.c_str());
    } else {
      setenv(name_.c_str(), value.c_str(), 1);
    }
#endif
  }
  std::string name_;
  std::optional<std::string> saved_;
};

// RetroArch's folder in the user's settings: XDG_CONFIG_HOME/retroarch, and
// %APPDATA%\RetroArch on Windows.
#ifdef _WIN32
inline constexpr const char* kUserSettingsVariable = "APPDATA";
#else
inline constexpr const char* kUserSettingsVariable = "XDG_CONFIG_HOME";
#endif

}  // namespace vivedezov::test_environment
