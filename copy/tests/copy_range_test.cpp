#include "copy/copy_range.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace vivedezov {
namespace {

namespace fs = std::filesystem;

class CopyRangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("vivedezov-copy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path.string();
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }

  fs::path dir_;
};

TEST_F(CopyRangeTest, CopiesInclusiveRangeIntoSamePositions) {
  const auto source = Write("source", "ABCDEFGH");
  const auto target = Write("target", "abcdefgh");
  const CopyResult result = CopyRange(true, true, "2", "4", source, target);
  EXPECT_EQ(result.outcome, CopyOutcome::Copied);
  EXPECT_EQ(result.bytesCopied, 3);
  EXPECT_EQ(Read(target), "abCDEfgh");
  EXPECT_EQ(Read(source), "ABCDEFGH");
}

}  // namespace
}  // namespace vivedezov
