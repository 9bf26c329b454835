// vivedezov-cli picture, with the core host and the test core.
#include <gtest/gtest.h>

#include <filesystem>

#include "cli/tests/cli_run.h"
#include "copy/tests/test_files.h"
#include "core/tests/scoped_environment.h"
#include "core/tests/test_core_states.h"

namespace vivedezov::cli {
namespace {

using test_files::TempFolder;
namespace tc = test_core;

std::uint32_t BigEndian(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// The PNG's size and the red, green and blue of pixel (x, y).
struct Decoded {
  std::uint32_t width = 0, height = 0;
  std::string rows;
  [[nodiscard]] std::uint32_t At(std::uint32_t x, std::uint32_t y) const {
    const std::size_t at = y * (1 + 3 * std::size_t{width}) + 1 + 3 * x;
    return BigEndian(std::string(1, '\0') + rows.substr(at, 3), 0);
  }
};

Decoded DecodePng(const std::string& png) {
  Decoded decoded;
  std::string idat;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const std::uint32_t length = BigEndian(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (type == "IHDR") {
      decoded.width = BigEndian(png, at + 8);
      decoded.height = BigEndian(png, at + 12);
    }
    if (type == "IDAT") idat += png.substr(at + 8, length);
    at += 12 + length;
  }
  decoded.rows = container_fixtures::Inflated(idat, decoded.height * (1 + 3 * std::size_t{decoded.width}));
  return decoded;
}

class PictureCommandTest : public ::testing::Test {
 protected:
  std::string StateOf(const std::string& name, const std::array<std::uint8_t, tc::kRamSize>& ram) {
    return folder_.Write(name, container_fixtures::Rzip(tc::RaState(tc::CoreBytes(ram)), 4096));
  }

  TempFolder folder_;
  test_environment::ScopedVariable host_{"VIVEDEZOV_CORE_HOST", VIVEDEZOV_CORE_HOST_PATH};
  // No test reads the user's RetroArch history.
  test_environment::ScopedVariable user_{test_environment::kUserSettingsVariable, folder_.PathOf("user")};
  std::string game_ = folder_.Write("game.vtc", tc::Game());
};

TEST_F(PictureCommandTest, drawsTheStateAfterTheFramesAskedFor) {
  const std::string state = StateOf("game.state", tc::Ram({{tc::kFlicker, tc::kFlickerOn}}));
  const std::string out = folder_.PathOf("game.png");
  for (const char* frames : {"3", "4"}) {
    SCOPED_TRACE(frames);
    const CliRun run = Cli({"picture", "--core", VIVEDEZOV_TEST_CORE_PATH, "--game", game_, "--frames", frames, state, out});
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(run.out, "Wrote " + out + ": frame " + frames + ", 64 x 48 pixels, drawn by Vivedezov test core.\n");
    const Decoded picture = DecodePng(TempFolder::Read(out));
    ASSERT_EQ(picture.width, tc::kWidth);
    ASSERT_EQ(picture.height, tc::kHeight);
    EXPECT_EQ(picture.At(0, 0), 0x204080u);
    // The flickering square shows on odd frames only.
    EXPECT_EQ(picture.At(tc::kFlickerX, tc::kFlickerY), frames == std::string("3") ? tc::kFlickerColour : 0x204080u);
  }
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.path()), {}), 3);  // game, state, picture
}

// A path as a JSON string's text: backslashes (Windows) doubled.
std::string InJson(std::string path) {
  for (std::size_t at = 0; (at = path.find('\\', at)) != std::string::npos; at += 2) path.insert(at, 1, '\\');
  return path;
}

// A portable RetroArch's history names the core and the game of a state
// below it; --game alone takes the core from the history too.
TEST_F(PictureCommandTest, takesTheCoreAndTheGameFromRetroArchsHistory) {
  std::filesystem::create_directories(folder_.path() / "states");
  folder_.Write("retroarch.cfg", "savestate_directory = \":/states\"\n");
  folder_.Write("content_history.lpl", std::string(R"({"items": [{"path": ")") + InJson(game_) + R"(", "core_path": ")" +
                                           InJson(VIVEDEZOV_TEST_CORE_PATH) + R"("}]})");
  const std::string state = StateOf("states/game.state1", tc::Ram());
  const std::string out = folder_.PathOf("picture.png");
  for (const std::vector<std::string>& given : {std::vector<std::string>{}, std::vector<std::string>{"--game", game_}}) {
    std::vector<std::string> args{"picture"};
    args.insert(args.end(), given.begin(), given.end());
    args.insert(args.end(), {state, out});
    const CliRun run = Cli(args);
    ASSERT_EQ(run.status, kExitOk) << run.err;
    EXPECT_EQ(DecodePng(TempFolder::Read(out)).At(0, 0), 0x204080u);
  }
}

// Each refusal says why and writes nothing: no picture, the state and any
// file at OUT.png as they were.
TEST_F(PictureCommandTest, refusesWithAReasonAndWritesNothing) {
  const std::string core = VIVEDEZOV_TEST_CORE_PATH;
  std::string foreign = tc::CoreBytes(tc::Ram());
  foreign[0] = 'X';
  std::string cut = tc::RaState(tc::CoreBytes(tc::Ram()));
  cut.resize(100);
  const std::string notes = folder_.Write("notes.txt", "my notes");
  const std::string out = folder_.PathOf("out.png");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a truncated MEM block", {"--core", core, "--game", game_, folder_.Write("cut.state", cut), out}, 1,
       "its MEM block at 8 claims 276 bytes, but only 84 follow: the state is cut short"},
      {"a state of another core", {"--core", core, "--game", game_, folder_.Write("foreign.state", tc::RaState(foreign)), out},
       1, "the core refused the state"},
      {"a state larger than the core saves",
       {"--core", core, "--game", game_, folder_.Write("large.state", tc::RaState(tc::CoreBytes(tc::Ram()) + "x")), out}, 1,
       "it was made with another core or another game"},
      {"a core that crashes on the state",
       {"--core", core, "--game", game_, StateOf("crash.state", tc::Ram({{tc::kCrash, tc::kCrashOn}})), out}, 1,
       "the core crashed"},
      {"the wrong game", {"--core", core, "--game", notes, StateOf("a.state", tc::Ram()), out}, 1,
       "the core did not load the game"},
      {"a library that is no core",
       {"--core", VIVEDEZOV_NOT_A_CORE_PATH, "--game", game_, StateOf("b.state", tc::Ram()), out}, 1,
       "it is not a libretro core"},
      {"a missing core", {"--core", folder_.PathOf("gone.so"), "--game", game_, StateOf("c.state", tc::Ram()), out}, 1,
       "the core cannot be loaded"},
      {"no history names the game", {StateOf("d.state", tc::Ram()), out}, 1,
       "give --core and --game: no RetroArch content history was found"},
      {"a missing state", {"--core", core, "--game", game_, folder_.PathOf("missing.state"), out}, 1, "not found"},
      {"OUT.png is not a picture", {"--core", core, "--game", game_, StateOf("e.state", tc::Ram()), notes}, 1,
       "exists and is not a PNG picture; nothing was written"},
      {"OUT.png is STATE", {"--core", core, "--game", game_, StateOf("f.state", tc::Ram()), folder_.PathOf("f.state")},
       1, "is STATE itself; nothing was written"},
      {"--frames 0", {"--frames", "0", "--core", core, "--game", game_, StateOf("g.state", tc::Ram()), out}, kExitUsage,
       "--frames needs a number of frames from 1 to 36000, not '0'"},
      {"--frames beyond the limit", {"--frames=36001", StateOf("h.state", tc::Ram()), out}, kExitUsage, "not '36001'"},
      {"one argument", {StateOf("i.state", tc::Ram())}, kExitUsage, "missing arguments"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, std::string> before;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      if (entry.is_regular_file()) before[entry.path().string()] = TempFolder::Read(entry.path().string());
    }
    std::vector<std::string> args{"picture"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CliRun run = Cli(args);
    EXPECT_EQ(run.status, c.status);
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_TRUE(run.err.starts_with("vivedezov-cli picture: ")) << run.err;
    std::map<std::string, std::string> after;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) {
      if (entry.is_regular_file()) after[entry.path().string()] = TempFolder::Read(entry.path().string());
    }
    EXPECT_EQ(after, before);
  }
}

TEST_F(PictureCommandTest, aMissingHostIsAFailure) {
  const test_environment::ScopedVariable host("VIVEDEZOV_CORE_HOST", folder_.PathOf("no-host"));
  const CliRun run = Cli({"picture", "--core", VIVEDEZOV_TEST_CORE_PATH, "--game", game_,
                          StateOf("a.state", tc::Ram()), folder_.PathOf("a.png")});
  EXPECT_EQ(run.status, kExitFailed);
  EXPECT_NE(run.err.find("the core host program (" + folder_.PathOf("no-host") + ") cannot be started"),
            std::string::npos)
      << run.err;
}

}  // namespace
}  // namespace vivedezov::cli
