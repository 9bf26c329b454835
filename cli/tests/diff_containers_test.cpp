// vivedezov-cli diff over compressed save-states: it compares plain states,
// names each file's container, refuses a damaged one, and marks ranges that
// copy would refuse.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "cli/tests/cli_run.h"
#include "copy/tests/test_files.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov::cli {
namespace {

using namespace container_fixtures;
using test_files::TempFolder;

TEST(DiffContainersTest, ComparesPlainStatesAndNamesTheirContainers) {
  TempFolder folder;
  std::string before(5000, '\0');
  std::string after = before;
  after.replace(0xC12, 3, "abc");
  after[0x1000] = 'x';
  const std::string gzip = folder.Write("after.mc0", Gzip(after));
  const std::string fcsx = folder.Write("before.fc0", Fcsx(before));
  const std::string plain = folder.Write("before.plain", FcsxStored(before));

  CliRun run = Cli({"diff", gzip, folder.Write("before.raw", before)});
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.out, "C12 C14 3\n1000 1000 1\n2 ranges, 4 differing bytes\n");
  EXPECT_EQ(run.err, "vivedezov-cli diff: note: SOURCE '" + gzip +
                         "' is compressed (gzip): comparing its plain state of 5000 bytes\n");

  // fceux's compressed file and the one it writes with compression off have
  // the same plain state.
  run = Cli({"diff", "--decimal", fcsx, plain});
  EXPECT_EQ(run.status, kExitOk);
  EXPECT_EQ(run.out, "0 ranges, 0 differing bytes: the compared bytes are identical\n");
  EXPECT_EQ(run.err, "vivedezov-cli diff: note: SOURCE '" + fcsx +
                         "' is compressed (zlib): comparing its plain state of 5016 bytes\n");
}

TEST(DiffContainersTest, DamagedContainerIsRefused) {
  TempFolder folder;
  std::string packed = Rzip(std::string(5000, 'a'), 4096);
  packed.resize(packed.size() - 3);
  const std::string damaged = folder.Write("damaged.state", packed);
  const CliRun run = Cli({"diff", folder.Write("plain", std::string(5000, 'a')), damaged});
  EXPECT_EQ(run.status, kExitRefused);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "vivedezov-cli diff: TARGET '" + damaged + "': truncated RZIP chunk 2: the file ends inside it\n");
}

}  // namespace
}  // namespace vivedezov::cli
