// Stands in for "load the state in the emulator" in bisect's tests, as the
// --test command: the effect is present (exit 0) when TARGET holds SOURCE's
// byte at every given offset, absent (exit 1) otherwise. With
// --unknown-on-call N COUNTER, the Nth run (counted in the file COUNTER)
// answers "unknown" (exit 125). A program rather than a shell script, so the
// same tests run where there is no POSIX shell.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

namespace {

int ByteAt(const char* path, long long offset) {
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
  if (argc < 3) {
    std::cerr << "usage: effect_oracle TARGET SOURCE [--unknown-on-call N COUNTER] OFFSET...\n";
    return 2;
  }
  const char* target = argv[1];
  const char* source = argv[2];
  int next = 3;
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
