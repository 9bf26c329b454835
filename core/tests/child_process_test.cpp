#include "platform/child_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <random>
#include <thread>

#include "platform/exclusive_lock.h"
#include <numeric>

namespace vivedezov {
namespace {

using Clock = std::chrono::steady_clock;
using Transfer = ChildProcess::Transfer;

std::unique_ptr<ChildProcess> StandIn(std::vector<std::string> arguments) {
  std::string why;
  auto child = ChildProcess::Start(VIVEDEZOV_CHILD_STAND_IN_PATH, arguments, ChildProcess::ErrorOutput::Discard, why);
  EXPECT_NE(child, nullptr) << why;
  return child;
}

Clock::time_point In(int seconds) { return Clock::now() + std::chrono::seconds(seconds); }

// Sends a message of `body` and reads the echo back.
std::vector<std::byte> RoundTrip(ChildProcess& child, const std::vector<std::byte>& body) {
  std::array<std::byte, 4> prefix;
  for (std::size_t i = 0; i < 4; ++i) prefix[i] = static_cast<std::byte>(body.size() >> (8 * i));
  EXPECT_EQ(child.Write(prefix, In(60)), Transfer::Done);
  EXPECT_EQ(child.Write(body, In(60)), Transfer::Done);
  std::array<std::byte, 4> back;
  EXPECT_EQ(child.Read(back, In(60)), Transfer::Done);
  EXPECT_EQ(back, prefix);
  std::vector<std::byte> echo(body.size());
  EXPECT_EQ(child.Read(echo, In(60)), Transfer::Done);
  return echo;
}

// Large messages pass both ways, and what the child prints to its standard
// output once it took the channel never lands in it.
TEST(ChildProcessTest, messagesPassBothWaysAndPrintedTextStaysOut) {
  std::vector<std::byte> large(3 << 20);
  for (std::size_t i = 0; i < large.size(); ++i) large[i] = static_cast<std::byte>(i * 7 + i / 4096);
  for (const char* mode : {"echo", "noisy-echo"}) {
    SCOPED_TRACE(mode);
    auto child = StandIn({mode});
    ASSERT_TRUE(child);
    const std::vector<std::byte> small{std::byte{1}, std::byte{2}};
    EXPECT_EQ(RoundTrip(*child, small), small);
    EXPECT_TRUE(RoundTrip(*child, large) == large);
  }
}

TEST(ChildProcessTest, tellsHowTheChildEnded) {
  auto exited = StandIn({"exit", "7"});
  ASSERT_TRUE(exited);
  auto how = exited->Wait(In(60));
  ASSERT_TRUE(how);
  EXPECT_TRUE(how->exited);
  EXPECT_EQ(how->code, 7);
  EXPECT_EQ(DescribeChildExit(*how), "exit status 7");

  auto crashed = StandIn({"crash"});
  ASSERT_TRUE(crashed);
  std::array<std::byte, 1> nothing;
  EXPECT_EQ(crashed->Read(nothing, In(60)), Transfer::Closed);
  how = crashed->Wait(In(60));
  ASSERT_TRUE(how);
#ifdef _WIN32
  EXPECT_EQ(static_cast<unsigned>(how->code), 0xC0000005u);
  EXPECT_EQ(DescribeChildExit(*how), "exception 0xC0000005 (access violation)");
#elif defined(__SANITIZE_ADDRESS__)
  // The sanitizer catches the signal, reports it and ends the program itself.
  EXPECT_TRUE(how->exited ? how->code != 0 : how->signal == SIGABRT) << DescribeChildExit(*how);
#else
  EXPECT_FALSE(how->exited);
  EXPECT_EQ(how->signal, SIGSEGV);
  EXPECT_EQ(DescribeChildExit(*how), "signal 11 (Segmentation fault)");
#endif
}

// A child that hangs: the read gives up at its deadline, the child is ended,
// and writing to it afterwards neither blocks nor raises a signal.
TEST(ChildProcessTest, aHungChildTimesOutAndIsEnded) {
  auto child = StandIn({"hang"});
  ASSERT_TRUE(child);
  std::array<std::byte, 4> nothing;
  const auto started = Clock::now();
  EXPECT_EQ(child->Read(nothing, Clock::now() + std::chrono::milliseconds(300)), Transfer::TimedOut);
  EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
  EXPECT_FALSE(child->Wait(Clock::now()).has_value());
  child->Kill();
  EXPECT_TRUE(child->Wait(In(60)).has_value());
  std::vector<std::byte> bytes(1 << 20);
  EXPECT_EQ(child->Write(bytes, In(60)), Transfer::Closed);
}

// A child that hangs ends when the program that started it ends, even when
// that program had no time to end it: no orphan is left spinning.
TEST(ChildProcessTest, aChildEndsWithItsParent) {
  const std::string lock = (std::filesystem::temp_directory_path() /
                            ("vivedezov-orphan-" + std::to_string(std::random_device{}()) + ".lock"))
                               .string();
  auto parent = StandIn({"abandon", lock});
  ASSERT_TRUE(parent);
  const auto how = parent->Wait(In(60));
  ASSERT_TRUE(how);
  ASSERT_TRUE(how->exited && how->code == 0) << DescribeChildExit(*how);  // its child held the lock then
  ExclusiveLock::Outcome outcome = ExclusiveLock::Outcome::Busy;
  std::string holder;
  std::unique_ptr<ExclusiveLock> taken;
  for (const auto deadline = In(30); !taken && Clock::now() < deadline;) {
    taken = ExclusiveLock::Take(lock, outcome, holder);
    if (!taken) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(taken) << "the orphan still holds the lock";
}

TEST(ChildProcessTest, aMissingProgramIsNotStarted) {
  std::string why;
  auto child = ChildProcess::Start(std::string(VIVEDEZOV_CHILD_STAND_IN_PATH) + "-missing", {},
                                   ChildProcess::ErrorOutput::Discard, why);
  if (child) {
    // Where the system starts it and it ends at once, the first read tells.
    std::array<std::byte, 1> nothing;
    EXPECT_EQ(child->Read(nothing, In(60)), Transfer::Closed);
  } else {
    EXPECT_FALSE(why.empty());
  }
}

TEST(ChildProcessTest, knowsTheRunningProgram) {
  EXPECT_NE(RunningProgramPath().find("core_tests"), std::string::npos) << RunningProgramPath();
}

}  // namespace
}  // namespace vivedezov
