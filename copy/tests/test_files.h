// Files for the engine's and the command line's tests: a private folder per
// test, byte patterns, and the bytes a copy is expected to leave.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace vivedezov::test_files {

// A fresh folder for one test's files, removed with everything in it when the
// test ends. Its name is random, so parallel runs never share a folder.
class TempFolder {
 public:
  TempFolder() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("vivedezov-" + std::string(test ? test->name() : "test") + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] std::string PathOf(const std::string& name) const { return (path_ / name).string(); }

  // Creates (or replaces) the file `name` with `bytes`; returns its path.
  std::string Write(const std::string& name, const std::string& bytes) const {
    const std::string path = PathOf(name);
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  [[nodiscard]] static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

 private:
  std::filesystem::path path_;
};

// `count` bytes that differ from one position to the next and between seeds,
// so that a byte landing at the wrong position shows.
inline std::string PatternBytes(std::size_t count, unsigned seed) {
  std::string bytes(count, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

// `target` after the 1-based positions first..last came over from `source`
// (nothing when last is below first).
inline std::string WithPositionsCopied(std::string target, const std::string& source, std::int64_t first,
                                       std::int64_t last) {
  if (last >= first) {
    const auto offset = static_cast<std::size_t>(first - 1);
    const auto count = static_cast<std::size_t>(last - first + 1);
    target.replace(offset, count, source, offset, count);
  }
  return target;
}

// Compares file contents; a mismatch names its length or its first differing
// offset instead of printing megabytes of bytes.
inline ::testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  if (actual.size() != expected.size()) {
    return ::testing::AssertionFailure() << "length " << actual.size() << ", expected " << expected.size();
  }
  const auto [differs, ignored] = std::mismatch(actual.begin(), actual.end(), expected.begin());
  if (differs != actual.end()) {
    return ::testing::AssertionFailure() << "first difference at offset " << (differs - actual.begin());
  }
  return ::testing::AssertionSuccess();
}

}  // namespace vivedezov::test_files
