// Faults only POSIX can provoke: a file-size limit makes the state's
// temporary file fail part-way through (as a full disk would).
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "search/bisect_state.h"
#include "copy/tests/file_size_limit.h"
#include "copy/tests/test_files.h"

namespace vivedezov {
namespace {

using test_files::FileSizeLimit;
using test_files::TempFolder;

// Lowers the soft file-size limit for its lifetime; writes past it fail.
TEST(BisectStatePosixTest, writeFailingPartWayKeepsTheOldStateAndNoTemporaryFile) {
  TempFolder folder;
  const std::string path = folder.PathOf("state");
  BisectState state;
  state.fileSize = 1 << 16;
  state.differing = {{0, (1 << 15) - 1}};
  state.originalBytes.assign(1 << 15, std::byte{'o'});
  state.sourceBytes.assign(1 << 15, std::byte{'s'});
  ASSERT_EQ(SaveBisectState(state, path), std::nullopt);
  const std::string before = TempFolder::Read(path);

  state.answers.push_back(EffectAnswer::Absent);
  {
    const FileSizeLimit limit(4096);
    EXPECT_NE(SaveBisectState(state, path), std::nullopt);
  }
  EXPECT_EQ(TempFolder::Read(path), before);
  EXPECT_FALSE(std::filesystem::exists(path + ".tmp"));
}

}  // namespace
}  // namespace vivedezov
