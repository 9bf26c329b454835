// vivedezov-cli copy as a real process under faults that only a separate
// process can take: a file-size limit (SIGXFSZ must not kill it), a full disk
// (a small tmpfs in a private mount namespace) and failing system calls
// (strace fault injection). The target must stay byte for byte as it was and
// no temporary file may be left beside it.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "copy/tests/test_files.h"
#include "states/tests/container_fixtures.h"

namespace vivedezov {
namespace {

namespace fs = std::filesystem;
using test_files::PatternBytes;
using test_files::SameBytes;
using test_files::TempFolder;

constexpr char kFailed[] =
    "Copy Data Failed: Failed to copy the data.  The file is probably being edited with another program.\n";

struct ProcessRun {
  int status = -1;  // the exit status, or 128 + the signal that ended it
  std::string err;
};

// Runs `argv` with standard error into a file of `folder`; `fileSizeLimit`,
// when not 0, is the child's soft RLIMIT_FSIZE.
ProcessRun RunProcess(const TempFolder& folder, const std::vector<std::string>& argv, rlim_t fileSizeLimit = 0) {
  const std::string errPath = folder.PathOf("stderr.txt");
  const pid_t child = fork();
  if (child == 0) {
    const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(err, 2);
    ::close(err);
    const int out = ::open("/dev/null", O_WRONLY);
    ::dup2(out, 1);
    ::close(out);
    // The leak checker cannot work under strace's ptrace and would end the run.
    ::setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    if (fileSizeLimit != 0) {
      rlimit limit{};
      ::getrlimit(RLIMIT_FSIZE, &limit);
      limit.rlim_cur = fileSizeLimit;
      ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    std::vector<char*> args;
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ProcessRun run;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.err = TempFolder::Read(errPath);
  fs::remove(errPath);
  return run;
}

std::vector<std::string> FilesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CopyFaultsTest, FileSizeLimitFailsTheCopyInsteadOfKillingIt) {
  TempFolder folder;
  const std::string sourceBytes = PatternBytes(64 * 1024, 1);
  const std::string targetBytes = PatternBytes(64 * 1024, 2);
  const std::string source = folder.Write("after.zs1", sourceBytes);
  const std::string target = folder.Write("before.zs1", targetBytes);

  const ProcessRun run = RunProcess(folder, {VIVEDEZOV_CLI_PATH, "copy", "8000", "9000", source, target}, 4096);

  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, std::string(kFailed) + target + ": cannot be written: beyond the file-size limit\n");
  EXPECT_TRUE(SameBytes(TempFolder::Read(target), targetBytes));  // every write was at or past the limit
}

bool Available(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Each failing step of replacing a gzip target: the reason names the step, and
// the target and its folder are as they were.
TEST(CopyFaultsTest, FailingStepsOfReplacingACompressedTargetLeaveItAsItWas) {
  if (!Available("strace")) GTEST_SKIP() << "needs strace";
  struct Case {
    std::string name;
    std::string inject;  // strace's -e inject=...
    std::string reason;
  };
  // The first fsync of the command is the new file's; its one rename is the
  // replacement. A temporary file that cannot be created or written is staged
  // in states/tests (an immutable folder, a file-size limit) and below (a
  // full disk); the sanitizers' own writes make write(2) a poor target here.
  const std::vector<Case> kCases = {
      {"fsync", "fsync:error=EIO:when=1", "cannot flush the new file to the disk: Input/output error"},
      {"rename", "rename,renameat,renameat2:error=EIO",
       "cannot put the new file in the old one's place: Input/output error"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const fs::path states = folder.path() / "states";
    fs::create_directory(states);
    const std::string source = (states / "after.mc0").string();
    const std::string target = (states / "before.mc0").string();
    const std::string sourceBytes = container_fixtures::Gzip(PatternBytes(20000, 3));
    const std::string targetBytes = container_fixtures::Gzip(PatternBytes(20000, 4));
    std::ofstream(source, std::ios::binary) << sourceBytes;
    std::ofstream(target, std::ios::binary) << targetBytes;

    const ProcessRun run = RunProcess(folder, {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=" + c.inject,
                                               VIVEDEZOV_CLI_PATH, "copy", "10", "20", source, target});

    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.err, std::string(kFailed) + target + ": " + c.reason + "\n");
    EXPECT_TRUE(SameBytes(TempFolder::Read(target), targetBytes));
    EXPECT_TRUE(SameBytes(TempFolder::Read(source), sourceBytes));
    EXPECT_EQ(FilesIn(states), (std::vector<std::string>{"after.mc0", "before.mc0"}));
  }
}

// A full disk: the new file does not fit beside the old one on a 64 KiB tmpfs.
TEST(CopyFaultsTest, FullDiskLeavesACompressedTargetAsItWas) {
  if (::geteuid() != 0 || !Available("unshare")) GTEST_SKIP() << "needs root and unshare to mount a tmpfs";
  TempFolder folder;
  const std::string sourceBytes = container_fixtures::Gzip(PatternBytes(40000, 5));
  const std::string targetBytes = container_fixtures::Gzip(PatternBytes(40000, 6));
  const std::string source = folder.Write("after.mc0", sourceBytes);
  const std::string original = folder.Write("original.mc0", targetBytes);
  const fs::path disk = folder.path() / "disk";
  fs::create_directory(disk);
  const std::string target = (disk / "before.mc0").string();
  // Inside the namespace: mount, place the target, copy, then keep what the
  // command said and what is left on the small disk outside it.
  const std::string script =
      "mount -t tmpfs -o size=64k none '" + disk.string() + "' || exit 90\n"
      "cp '" + original + "' '" + target + "' || exit 91\n"
      "'" VIVEDEZOV_CLI_PATH "' copy 10 20 '" + source + "' '" + target + "' 2>'" + folder.PathOf("copy-err") + "'\n"
      "echo $? >'" + folder.PathOf("copy-status") + "'\n"
      "cmp -s '" + original + "' '" + target + "' && echo same >'" + folder.PathOf("compared") + "'\n"
      "ls -A '" + disk.string() + "' >'" + folder.PathOf("left") + "'\n";
  const ProcessRun run = RunProcess(folder, {"unshare", "-m", "--propagation", "private", "sh", "-c", script});
  if (run.status == 90) GTEST_SKIP() << "cannot mount a tmpfs here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(TempFolder::Read(folder.PathOf("copy-status")), "2\n");
  EXPECT_EQ(TempFolder::Read(folder.PathOf("copy-err")),
            std::string(kFailed) + target + ": cannot write the new file: no space left on the device\n");
  EXPECT_EQ(TempFolder::Read(folder.PathOf("compared")), "same\n");
  EXPECT_EQ(TempFolder::Read(folder.PathOf("left")), "before.mc0\n");
}

// States as the compression tools themselves write them stay readable by
// those tools after a copy: several gzip members, pzstd's frames with their
// size notes, a zstd frame with a 2 GiB window, a tool's note in front.
TEST(CopyFaultsTest, CompressedStatesStayReadableByTheirOwnTools) {
  for (const char* tool : {"gzip", "zstd", "pzstd", "cmp"}) {
    if (!Available(tool)) GTEST_SKIP() << "needs " << tool;
  }
  struct Case {
    const char* name;
    std::string make;   // writes "state" from "a" and "b" (whose bytes it holds in turn)
    std::string check;  // exits 0 when the tool reads "state" whole, writing its bytes to "out"
  };
  const std::vector<Case> kCases = {
      {"two gzip members", "gzip -c a >state && gzip -c b >>state", "gzip -t state && gzip -dc state >out"},
      {"pzstd", "cat a b | pzstd -q -p 2 -c >state", "pzstd -d -q -c state >out"},
      {"zstd --long=31", "cat a b | zstd -q --long=31 -c >state", "zstd -t -q --long=31 state && zstd -dq --long=31 -c state >out"},
      {"a note in front",
       "printf 'P*M\\030\\004\\000\\000\\000note' >state && cat a b | zstd -q -c >>state",
       "zstd -t -q state && zstd -dq -c state >out"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string a = PatternBytes(3 << 20, 12);
    const std::string b = std::string(1 << 20, 'z');
    folder.Write("a", a);
    folder.Write("b", b);
    const std::string source = folder.Write("source", PatternBytes(4 << 20, 13));
    const std::string in = "cd '" + folder.path().string() + "' && ";
    ASSERT_EQ(std::system((in + c.make).c_str()), 0);

    const ProcessRun run =
        RunProcess(folder, {VIVEDEZOV_CLI_PATH, "copy", "2FFFF0", "30000F", source, folder.PathOf("state")});

    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(std::system((in + c.check).c_str()), 0);
    const std::string expected = test_files::WithPositionsCopied(a + b, TempFolder::Read(source), 0x2FFFF1, 0x300010);
    EXPECT_TRUE(SameBytes(TempFolder::Read(folder.PathOf("out")), expected));
  }
}

// A plain target whose write fails half-way (strace makes the second chunk's
// write fail; the platform's in-kernel copy is refused so writes are used):
// the range's original bytes go back; when writing them back fails too, the
// reason says which addresses changed and how to get the file back.
TEST(CopyFaultsTest, PlainTargetFailingHalfWayGetsItsBytesBackOrSaysWhichChanged) {
  if (!Available("strace")) GTEST_SKIP() << "needs strace";
  struct Case {
    std::string name;
    std::string writes;  // strace's inject for pwrite64
    std::string suffix;
    bool restored;
  };
  const std::vector<Case> kCases = {
      {"the write back works", "pwrite64:error=EIO:when=2", "; its original bytes are back", true},
      {"the write back fails too", "pwrite64:error=EIO:when=2+", "", false},
  };
  const std::size_t size = 3 << 20;
  const std::string sourceBytes = PatternBytes(size, 7);
  const std::string targetBytes = PatternBytes(size, 8);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    const std::string source = folder.Write("after.bin", sourceBytes);
    const std::string target = folder.Write("before.bin", targetBytes);

    const ProcessRun run =
        RunProcess(folder, {"strace", "-f", "-qq", "-o", "/dev/null", "-e", "inject=copy_file_range:error=EXDEV", "-e",
                            "inject=" + c.writes, VIVEDEZOV_CLI_PATH, "copy", "10", "2FFFFF", source, target});

    EXPECT_EQ(run.status, 2);
    const std::string failed = std::string(kFailed) + target + ": cannot be written: Input/output error";
    if (c.restored) {
      EXPECT_EQ(run.err, failed + c.suffix + "\n");
      EXPECT_TRUE(SameBytes(TempFolder::Read(target), targetBytes));
    } else {
      // The first chunk came over; the second may have, in part.
      EXPECT_EQ(run.err, failed + "; the bytes at addresses 10 to 20000F of " + target +
                             " were changed and could not be put back; \"Restore File 2\" puts the backup back\n");
    }
  }
}

// A sparse plain target on a nearly full disk: the holes under the range
// cannot get their blocks, which is found before a byte is written.
TEST(CopyFaultsTest, SparseTargetOnAFullDiskFailsBeforeAnythingIsWritten) {
  if (::geteuid() != 0 || !Available("unshare")) GTEST_SKIP() << "needs root and unshare to mount a tmpfs";
  TempFolder folder;
  const std::string source = folder.Write("after.bin", PatternBytes(1 << 20, 9));
  const fs::path disk = folder.path() / "disk";
  fs::create_directory(disk);
  const std::string target = (disk / "before.bin").string();
  const std::string script =
      "mount -t tmpfs -o size=64k none '" + disk.string() + "' || exit 90\n"
      "truncate -s 1M '" + target + "' || exit 91\n"
      "'" VIVEDEZOV_CLI_PATH "' copy 0 7FFFF '" + source + "' '" + target + "' 2>'" + folder.PathOf("copy-err") + "'\n"
      "echo $? >'" + folder.PathOf("copy-status") + "'\n"
      "cmp -s /dev/zero '" + target + "' -n 1048576 && echo zeros >'" + folder.PathOf("compared") + "'\n";
  const ProcessRun run = RunProcess(folder, {"unshare", "-m", "--propagation", "private", "sh", "-c", script});
  if (run.status == 90) GTEST_SKIP() << "cannot mount a tmpfs here: " << run.err;
  ASSERT_EQ(run.status, 0) << run.err;

  EXPECT_EQ(TempFolder::Read(folder.PathOf("copy-status")), "2\n");
  EXPECT_EQ(TempFolder::Read(folder.PathOf("copy-err")),
            std::string(kFailed) + target + ": cannot be written: no space left on the device\n");
  EXPECT_EQ(TempFolder::Read(folder.PathOf("compared")), "zeros\n");
}

enum class Watched { Writing, Ended, TimedOut };

// Waits until the running copy `child` writes its new file: a file it holds
// open in `folder`, other than `source` and `target`, with bytes in it
// (an unnamed one reads as "folder/#123 (deleted)"). Ended, with the copy's
// `status`, when it ended first (it is then waited for); TimedOut after 60 s.
Watched WaitUntilWriting(pid_t child, const fs::path& folder, const fs::path& source, const fs::path& target,
                         int& status) {
  const std::string inFolder = fs::canonical(folder).string() + "/";
  const fs::path sourceFile = fs::canonical(source);
  const fs::path targetFile = fs::canonical(target);
  const fs::path descriptors = "/proc/" + std::to_string(child) + "/fd";
  for (int poll = 0; poll < 60000; ++poll) {
    if (::waitpid(child, &status, WNOHANG) == child) return Watched::Ended;
    std::error_code error;
    for (const auto& descriptor : fs::directory_iterator(descriptors, error)) {
      std::error_code unreadable;
      const fs::path file = fs::read_symlink(descriptor.path(), unreadable);
      if (unreadable || !file.string().starts_with(inFolder) || file == sourceFile || file == targetFile) continue;
      struct stat written {};
      if (::stat(descriptor.path().c_str(), &written) == 0 && written.st_size > 0) return Watched::Writing;
    }
    ::usleep(1000);
  }
  return Watched::TimedOut;
}

// A copy into a compressed target ended by a signal, Ctrl+C or kill -9
// included, while it writes: the target stays as it was and nothing is left
// beside it.
TEST(CopyFaultsTest, CopyEndedBySignalLeavesNothingBehind) {
  const std::string plain = PatternBytes(8 << 20, 10);
  const std::string targetBytes = container_fixtures::Gzip(plain);
  for (const int signal : {SIGKILL, SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    const fs::path states = folder.path() / "states";
    fs::create_directory(states);
    const std::string source = (states / "after.bin").string();
    const std::string target = (states / "before.mc0").string();
    std::ofstream(source, std::ios::binary) << PatternBytes(1000, 11);
    std::ofstream(target, std::ios::binary) << targetBytes;

    const pid_t child = fork();
    if (child == 0) {
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::dup2(null, 2);
      ::execl(VIVEDEZOV_CLI_PATH, VIVEDEZOV_CLI_PATH, "copy", "10", "20", source.c_str(), target.c_str(), nullptr);
      _exit(127);
    }
    // The signal comes once the new file is being written, however fast the copy runs.
    int status = 0;
    const Watched watched = WaitUntilWriting(child, states, source, target, status);
    if (watched != Watched::Ended) {
      ::kill(child, watched == Watched::Writing ? signal : SIGKILL);
      ::waitpid(child, &status, 0);
    }
    EXPECT_EQ(watched, Watched::Writing) << "the copy was not seen writing its new file before it ended";

    EXPECT_TRUE(WIFSIGNALED(status)) << "the copy ended before the signal came";
    EXPECT_TRUE(SameBytes(TempFolder::Read(target), targetBytes));
    EXPECT_EQ(FilesIn(states), (std::vector<std::string>{"after.bin", "before.mc0"}));
  }
}

}  // namespace
}  // namespace vivedezov
