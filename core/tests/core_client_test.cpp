// The core host, driven through the client, with the test core.
#include "core/core_client.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "copy/tests/test_files.h"
#include "core/tests/test_core_states.h"
#include "platform/utf8_path.h"

namespace vivedezov::core {
namespace {

using test_files::TempFolder;
namespace tc = test_core;

std::vector<std::byte> AsBytes(const std::string& text) {
  const auto* data = reinterpret_cast<const std::byte*>(text.data());
  return {data, data + text.size()};
}

ClientOptions Options() {
  ClientOptions options;
  options.hostProgram = VIVEDEZOV_CORE_HOST_PATH;
  return options;
}

class CoreClientTest : public ::testing::Test {
 protected:
  // Starts the host with the test core and a game with `settings`.
  std::unique_ptr<CoreClient> Start(std::initializer_list<const char*> settings = {},
                                    const char* core = VIVEDEZOV_TEST_CORE_PATH, ClientOptions options = Options()) {
    auto started = CoreClient::Start({core, folder_.Write("game.vtc", tc::Game(settings)), ""}, options);
    if (auto* failure = std::get_if<CoreFailure>(&started)) {
      ADD_FAILURE() << failure->reason;
      return nullptr;
    }
    return std::move(std::get<std::unique_ptr<CoreClient>>(started));
  }

  // Runs `ram`'s state for `firstFrame` frames and returns that frame.
  static std::optional<Frame> FrameOf(CoreClient& client, const std::array<std::uint8_t, tc::kRamSize>& ram,
                                      std::uint32_t firstFrame = 1) {
    RunRequest request;
    request.state = AsBytes(tc::CoreBytes(ram));
    request.firstFrame = firstFrame;
    auto ran = client.Run(request);
    if (auto* failure = std::get_if<CoreFailure>(&ran)) {
      ADD_FAILURE() << failure->reason;
      return std::nullopt;
    }
    EXPECT_EQ(std::get<RunReply>(ran).frames.size(), 1u);
    return std::get<RunReply>(ran).frames.at(0);
  }

  static CoreFailure FailureOf(std::variant<RunReply, CoreFailure> ran) {
    EXPECT_TRUE(std::holds_alternative<CoreFailure>(ran));
    return std::holds_alternative<CoreFailure>(ran) ? std::get<CoreFailure>(ran) : CoreFailure{};
  }

  TempFolder folder_;
};

// Each pixel format a core may draw in arrives as the same XRGB8888 picture
// (the 16-bit ones lose the colours' low bits), whether the core takes the
// game's bytes or reads the game itself.
TEST_F(CoreClientTest, everyPixelFormatGivesThePicture) {
  struct Case {
    const char* setting;
    const char* core;
    std::uint32_t background;  // RAM's 20 40 80 as the format keeps it
  };
  for (const Case& c : {Case{"format=8888", VIVEDEZOV_TEST_CORE_PATH, 0x204080},
                        Case{"format=unset", VIVEDEZOV_TEST_CORE_PATH, 0x204080},
                        Case{"format=565", VIVEDEZOV_TEST_CORE_FULLPATH_PATH, 0x214184},
                        Case{"format=1555", VIVEDEZOV_TEST_CORE_PATH, 0x214284}}) {
    SCOPED_TRACE(c.setting);
    auto client = Start({c.setting}, c.core);
    ASSERT_TRUE(client);
    EXPECT_EQ(client->info().name, "Vivedezov test core");
    EXPECT_EQ(client->info().serializeSize, tc::kStateSize);
    const auto frame = FrameOf(*client, tc::Ram({{tc::kSquareFirst, tc::kSquareFirstOn}, {tc::kSquareSecond, tc::kSquareSecondOn}}));
    ASSERT_TRUE(frame);
    ASSERT_EQ(frame->picture.width, tc::kWidth);
    ASSERT_EQ(frame->picture.height, tc::kHeight);
    EXPECT_EQ(frame->picture.At(0, 0), c.background);
    EXPECT_EQ(frame->picture.At(tc::kSquareX, tc::kSquareY), tc::kSquareColour);
    // The RAM row: byte 0x10 (A1) is the cell at x 0, y 33.
    EXPECT_EQ(frame->picture.At(0, tc::kRamRowsY + 1) >> 16, c.background == 0x204080 ? 0xA1u : 0xA5u);
  }
}

// Core options get their defaults however the core declares them, and the
// picture follows the state: the square only with both bytes set.
TEST_F(CoreClientTest, optionsHaveTheirDefaultsAndThePictureFollowsTheState) {
  for (const char* options : {"options=v1", "options=v2"}) {
    SCOPED_TRACE(options);
    auto client = Start({options});
    ASSERT_TRUE(client);
    const auto one = FrameOf(*client, tc::Ram({{tc::kSquareFirst, tc::kSquareFirstOn}}));
    const auto both = FrameOf(*client, tc::Ram({{tc::kSquareFirst, tc::kSquareFirstOn}, {tc::kSquareSecond, tc::kSquareSecondOn}}));
    ASSERT_TRUE(one && both);
    EXPECT_EQ(one->picture.At(0, 0), 0x204080u);  // "dark": the background as RAM gives it
    EXPECT_EQ(one->picture.At(tc::kSquareX, tc::kSquareY), 0x204080u);
    EXPECT_EQ(both->picture.At(tc::kSquareX, tc::kSquareY), tc::kSquareColour);
  }
}

// Frames N..N+k-1 after the state, cut to the watched rectangle (clipped at
// the picture's edge): a square that flickers shows on every other one.
TEST_F(CoreClientTest, returnsTheFramesAskedForInTheWatchedRectangle) {
  auto client = Start();
  ASSERT_TRUE(client);
  RunRequest request;
  request.state = AsBytes(tc::CoreBytes(tc::Ram({{tc::kFlicker, tc::kFlickerOn}})));
  request.firstFrame = 5;
  request.frameCount = 4;
  request.watch = Rectangle{tc::kFlickerX + 2, tc::kFlickerY + 2, 100, 3};
  auto ran = client->Run(request);
  ASSERT_TRUE(std::holds_alternative<RunReply>(ran)) << std::get<CoreFailure>(ran).reason;
  const auto& frames = std::get<RunReply>(ran).frames;
  ASSERT_EQ(frames.size(), 4u);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& frame = frames[i];
    EXPECT_EQ(frame.number, 5 + i);
    EXPECT_EQ(frame.fullWidth, tc::kWidth);
    EXPECT_EQ(frame.x, tc::kFlickerX + 2);
    EXPECT_EQ(frame.y, tc::kFlickerY + 2);
    EXPECT_EQ(frame.picture.width, tc::kWidth - frame.x);
    EXPECT_EQ(frame.picture.height, 3u);
    // The counter starts at 0: frame n has drawn with counter n.
    const bool shown = frame.number % 2 == 1;
    EXPECT_EQ(frame.picture.At(0, 0), shown ? tc::kFlickerColour : 0x204080u) << frame.number;
  }
}

// The memories the core exposes, right after the unserialize or after the
// frames, and its memory map with the bytes behind each entry.
TEST_F(CoreClientTest, returnsTheCoresMemoriesAndMap) {
  auto client = Start({"maps=1"});
  ASSERT_TRUE(client);
  const CoreInfo& info = client->info();
  EXPECT_EQ(info.memorySizes[static_cast<std::size_t>(CoreMemory::SystemRam)], tc::kRamSize);
  EXPECT_EQ(info.memorySizes[static_cast<std::size_t>(CoreMemory::SaveRam)], tc::kSaveRamSize);
  EXPECT_EQ(info.memorySizes[static_cast<std::size_t>(CoreMemory::VideoRam)], tc::kVideoRamSize);
  EXPECT_EQ(info.memorySizes[static_cast<std::size_t>(CoreMemory::Rtc)], 0u);
  ASSERT_EQ(info.descriptors.size(), 2u);
  EXPECT_EQ(info.descriptors[0].start, tc::kRamAddress);
  EXPECT_EQ(info.descriptors[0].length, tc::kRamSize);
  EXPECT_TRUE(info.descriptors[0].readable);
  EXPECT_EQ(info.descriptors[1].addressSpace, "SRAM");

  const auto ram = tc::Ram({{tc::kFrameCounter, 10}});
  for (bool after : {false, true}) {
    SCOPED_TRACE(after ? "after the frames" : "after the unserialize");
    RunRequest request;
    request.state = AsBytes(tc::CoreBytes(ram));
    request.firstFrame = 3;
    request.frameCount = after ? 1 : 0;
    request.memories = {{MemoryWanted::From::Core, static_cast<std::uint32_t>(CoreMemory::SystemRam)},
                        {MemoryWanted::From::Descriptor, 0},
                        {MemoryWanted::From::Core, static_cast<std::uint32_t>(CoreMemory::Rtc)},
                        {MemoryWanted::From::Descriptor, 9}};
    request.memoriesAfterFrames = after;
    auto ran = client->Run(request);
    ASSERT_TRUE(std::holds_alternative<RunReply>(ran)) << std::get<CoreFailure>(ran).reason;
    const RunReply& reply = std::get<RunReply>(ran);
    EXPECT_EQ(reply.frames.size(), after ? 1u : 0u);
    ASSERT_EQ(reply.memories.size(), 4u);
    auto expected = ram;
    if (after) expected[tc::kFrameCounter] += 3;
    const auto* data = reinterpret_cast<const std::byte*>(expected.data());
    EXPECT_EQ(reply.memories[0].bytes, std::vector<std::byte>(data, data + expected.size()));
    EXPECT_EQ(reply.memories[1].bytes, reply.memories[0].bytes);
    EXPECT_TRUE(reply.memories[2].bytes.empty());
    EXPECT_TRUE(reply.memories[3].bytes.empty());
  }
}

// A state that crashes the core, one that hangs it and one it refuses each
// give a reason; the next state runs as if nothing had happened.
TEST_F(CoreClientTest, aCrashAHangOrARefusalIsAReasonAndTheNextStateRuns) {
  ClientOptions options = Options();
  options.runTime = std::chrono::seconds(5);  // a crash takes Wine about two seconds to report
  options.frameTime = std::chrono::milliseconds(0);
  auto client = Start({}, VIVEDEZOV_TEST_CORE_PATH, options);
  ASSERT_TRUE(client);
  struct Case {
    const char* name;
    std::string state;
    CoreFailure::Kind kind;
    const char* reason;
  };
  std::string foreign = tc::CoreBytes(tc::Ram());
  foreign[0] = 'X';
  const Case cases[] = {
      {"crash", tc::CoreBytes(tc::Ram({{tc::kCrash, tc::kCrashOn}})), CoreFailure::Kind::Crashed, "the core crashed"},
      {"hang", tc::CoreBytes(tc::Ram({{tc::kHang, tc::kHangOn}})), CoreFailure::Kind::Hung,
       "the core did not run 60 frames within 5 s and was stopped"},
      {"foreign", foreign, CoreFailure::Kind::StateRefused,
       "the core refused the state (276 bytes; this core with this game saves 276) (the core said: \"this is not a "
       "state of the test core\")"},
      {"short", "VTC1", CoreFailure::Kind::StateRefused, "the core refused the state (4 bytes;"},
  };
  int starts = client->hostStarts();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunRequest request;
    request.state = AsBytes(c.state);
    request.firstFrame = 60;
    const auto started = std::chrono::steady_clock::now();
    const CoreFailure failure = FailureOf(client->Run(request));
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(30));
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_TRUE(failure.reason.starts_with(c.reason)) << failure.reason;
    const auto frame = FrameOf(*client, tc::Ram());
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->picture.At(0, 0), 0x204080u);
    if (c.kind != CoreFailure::Kind::StateRefused) ++starts;  // started again
    EXPECT_EQ(client->hostStarts(), starts);
  }
}

// What will not load is refused with its reason, and nothing is left behind.
TEST_F(CoreClientTest, whatWillNotLoadIsRefusedWithItsReason) {
  const std::string text = folder_.Write("notes.txt", "not a library");
  struct Case {
    const char* name;
    std::string core;
    std::string game;
    std::string hostProgram;
    CoreFailure::Kind kind;
    const char* reason;
  };
  const std::string game = folder_.Write("game.vtc", tc::Game());
  const Case cases[] = {
      {"missing core", folder_.PathOf("missing_libretro.so"), game, VIVEDEZOV_CORE_HOST_PATH,
       CoreFailure::Kind::NotLoaded, "the core cannot be loaded: "},
      {"a text file as the core", text, game, VIVEDEZOV_CORE_HOST_PATH, CoreFailure::Kind::NotLoaded,
       "the core cannot be loaded: "},
      {"a library that is no core", VIVEDEZOV_NOT_A_CORE_PATH, game, VIVEDEZOV_CORE_HOST_PATH,
       CoreFailure::Kind::NotLoaded, "it is not a libretro core: it has no retro_api_version"},
      {"the wrong game", VIVEDEZOV_TEST_CORE_PATH, text, VIVEDEZOV_CORE_HOST_PATH, CoreFailure::Kind::NotLoaded,
       "the core did not load the game (the core said: \"this is not a game of the test core\")"},
      {"a missing game", VIVEDEZOV_TEST_CORE_PATH, folder_.PathOf("missing.vtc"), VIVEDEZOV_CORE_HOST_PATH,
       CoreFailure::Kind::NotLoaded, "the game cannot be read: not found"},
      {"a core that draws with OpenGL", VIVEDEZOV_TEST_CORE_PATH, folder_.Write("gl.vtc", tc::Game({"opengl=1"})),
       VIVEDEZOV_CORE_HOST_PATH, CoreFailure::Kind::NotLoaded,
       "the core draws with OpenGL (it asks for hardware rendering), which Vivedezov cannot run without a window"},
      {"no host", VIVEDEZOV_TEST_CORE_PATH, game, folder_.PathOf("vivedezov-core-host"), CoreFailure::Kind::NoHost,
       "the core host program ("},
      {"a host that is not one", VIVEDEZOV_TEST_CORE_PATH, game, VIVEDEZOV_CHILD_STAND_IN_PATH,
       CoreFailure::Kind::NoHost, "the core host program ("},
  };
  const auto before = std::distance(std::filesystem::directory_iterator(folder_.path()), {});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClientOptions options = Options();
    options.hostProgram = c.hostProgram;
    options.loadTime = std::chrono::seconds(20);
    auto started = CoreClient::Start({c.core, c.game, ""}, options);
    ASSERT_TRUE(std::holds_alternative<CoreFailure>(started));
    const CoreFailure& failure = std::get<CoreFailure>(started);
    EXPECT_EQ(failure.kind, c.kind);
    EXPECT_TRUE(failure.reason.starts_with(c.reason)) << failure.reason;
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), before);
}

// The core saves into a private folder, which goes with the client; nothing
// lands beside the game.
TEST_F(CoreClientTest, theCoresSavesGoToAPrivateFolderThatIsRemoved) {
  std::filesystem::path saves;
  {
    auto client = Start();
    ASSERT_TRUE(client);
    saves = PathFromUtf8(client->saveFolder());
    EXPECT_TRUE(std::filesystem::exists(saves / "test-core.srm"));
  }
  EXPECT_FALSE(std::filesystem::exists(saves));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 1);  // the game alone
}

TEST_F(CoreClientTest, aStateLargerThanTheCoreSavesIsNotOfThisCore) {
  auto client = Start();
  ASSERT_TRUE(client);
  CoreBytes bytes;
  bytes.bytes.resize(tc::kStateSize);
  EXPECT_FALSE(client->WhyNotThisCore(bytes));
  bytes.bytes.resize(tc::kStateSize + 1);
  const auto why = client->WhyNotThisCore(bytes);
  ASSERT_TRUE(why);
  EXPECT_EQ(*why, "the state holds 277 bytes of the core's, more than the 276 that Vivedezov test core saves with "
                  "this game: it was made with another core or another game");
}

}  // namespace
}  // namespace vivedezov::core
