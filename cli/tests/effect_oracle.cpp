// Stands in for "load the state in the emulator" in bisect's tests, as the
// --test command: the effect is present (exit 0) when TARGET holds SOURCE's
// byte at every given offset, absent (exit 1) otherwise. With
// --unknown-on-call N COUNTER, the Nth run (counted in the file COUNTER)
// answers "unknown" (exit 125). With --from-environment in place of TARGET
// SOURCE, the paths come from VIVEDEZOV_TARGET and VIVEDEZOV_SOURCE, as
// bisect sets them (wide on Windows, so any file name works). A program
// rather than a shell script, so the same tests run where there is no POSIX
// shell.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

namespace {

std::filesystem::path FromEnvironment(const char* name) {
#ifdef _WIN32
  const std::wstring wide(name, name + std::char_traits<char>::length(name));
  const wchar_t* value = _wgetenv(wide.c_str());
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
#else
  const char* value = std::getenv(name);
  return value != nullptr ? std::filesystem::path(value) : std::filesystem::path();
#endif
}

int ByteAt(const std::filesystem::path& path, long long offset) {
  std::ifstream file(path, std::ios::binary);
  file.seekg(offset);
  const int byte = file.get();
  return file ? byte : -1;
}

int CountThisCall(const std::string& counterPath) {
  int calls = 0;
  std::ifstream(counterPath) >> calls;
  std::ofstream(counterPath, std::ios::trunc) << ++calls;
  return calls;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: effect_oracle TARGET SOURCE|--from-environment [--unknown-on-call N COUNTER] OFFSET...\n";
    return 2;
  }
  std::filesystem::path target, source;
  int next = 1;
  if (std::string(argv[1]) == "--from-environment") {
    target = FromEnvironment("VIVEDEZOV_TARGET");
    source = FromEnvironment("VIVEDEZOV_SOURCE");
    next = 2;
  } else if (argc >= 3) {
    target = argv[1];
    source = argv[2];
    next = 3;
  }
  if (next + 2 < argc && std::string(argv[next]) == "--unknown-on-call") {
    const int unknownCall = std::atoi(argv[next + 1]);
    if (CountThisCall(argv[next + 2]) == unknownCall) return 125;
    next += 3;
  }
  for (; next < argc; ++next) {
    const long long offset = std::atoll(argv[next]);
    if (ByteAt(target, offset) != ByteAt(source, offset)) return 1;
  }
  return 0;
}
