// vivedezov-cli bisect as a real program in child processes: Ctrl+C while it
// waits for an answer (its standard input a pipe that stays open, SIGINT sent
// once the prompt is out), and a second run while the first one waits.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "copy/tests/test_files.h"

namespace vivedezov {
namespace {

using test_files::TempFolder;

// Reads from `fd` until `until` appears in what was read, the pipe ends, or
// the time runs out.
std::string ReadUntil(int fd, const std::string& until, std::chrono::seconds limit) {
  std::string text;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (text.find(until) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{fd, POLLIN, 0};
    if (poll(&ready, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

// The program with `args`, its standard input and output pipes.
struct Child {
  pid_t pid = -1;
  int input = -1;   // write end
  int output = -1;  // read end (standard output and error)
};

Child Start(const std::vector<std::string>& args) {
  int input[2], output[2];
  if (pipe(input) != 0 || pipe(output) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(output[1], 2);
    close(input[0]);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    std::vector<char*> argv{const_cast<char*>("vivedezov-cli")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(VIVEDEZOV_CLI_PATH, argv.data());
    _exit(127);
  }
  close(input[0]);
  close(output[1]);
  return {child, input[1], output[0]};
}

// Waits up to 30 s for the child's end; kills it past that.
int Finish(const Child& child) {
  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = waitpid(child.pid, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    kill(child.pid, SIGKILL);
    waitpid(child.pid, &status, 0);
  }
  close(child.input);
  close(child.output);
  return ended == 0 ? -1 : status;
}

TEST(BisectInterruptTest, secondRunOnTheSameStateIsRefusedWhileTheFirstWaits) {
  TempFolder folder;
  const auto source = folder.Write("after.zs1", std::string(256, 'a'));
  const auto target = folder.Write("before.zs1", std::string(256, 'b'));
  const Child first = Start({"bisect", source, target});
  ASSERT_GT(first.pid, 0);
  const std::string prompt = ReadUntil(first.output, "[q]uit", std::chrono::seconds(60));
  ASSERT_NE(prompt.find("[q]uit"), std::string::npos) << prompt;

  for (const std::vector<std::string>& args : {std::vector<std::string>{"bisect", "--test", "exit 1", source, target},
                                               std::vector<std::string>{"bisect", "--reset", target}}) {
    const Child second = Start(args);
    ASSERT_GT(second.pid, 0);
    const std::string said = ReadUntil(second.output, "\x04", std::chrono::seconds(30));
    const int status = Finish(second);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("another search is running on the state file " + target + ".vivedezov-bisect (process " +
                        std::to_string(first.pid) + ")"),
              std::string::npos)
        << said;
  }
  EXPECT_EQ(TempFolder::Read(target), std::string(256, 'b'));  // the first run's candidate, untouched
  (void)!write(first.input, "q\n", 2);
  const int status = Finish(first);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(BisectInterruptTest, ctrlCAtThePromptKeepsTheStateAndSaysSo) {
  TempFolder folder;
  const auto source = folder.Write("after.zs1", std::string(256, 'a'));
  const auto target = folder.Write("before.zs1", std::string(256, 'b'));
  int input[2], output[2];
  ASSERT_EQ(pipe(input), 0);
  ASSERT_EQ(pipe(output), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(input[0], 0);
    dup2(output[1], 1);
    dup2(output[1], 2);
    close(input[0]);
    close(input[1]);
    close(output[0]);
    close(output[1]);
    execl(VIVEDEZOV_CLI_PATH, "vivedezov-cli", "bisect", source.c_str(), target.c_str(), nullptr);
    _exit(127);
  }
  close(input[0]);
  close(output[1]);

  std::string text = ReadUntil(output[0], "[q]uit", std::chrono::seconds(60));
  ASSERT_NE(text.find("[q]uit"), std::string::npos) << text;
  kill(child, SIGINT);
  text += ReadUntil(output[0], "\x04", std::chrono::seconds(30));  // to the end of its output

  int status = 0;
  pid_t ended = 0;
  for (int i = 0; i < 300 && ended == 0; ++i) {
    ended = waitpid(child, &status, WNOHANG);
    if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (ended == 0) {
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    FAIL() << "bisect did not stop on SIGINT";
  }
  close(input[1]);
  close(output[0]);
  ASSERT_TRUE(WIFEXITED(status)) << text;
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_NE(text.find("interrupted. The search state is kept in " + target + ".vivedezov-bisect"),
            std::string::npos)
      << text;
  EXPECT_TRUE(std::filesystem::exists(target + ".vivedezov-bisect"));
}

}  // namespace
}  // namespace vivedezov
