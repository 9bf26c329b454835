#include "core/retroarch_files.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "copy/tests/test_files.h"
#include "core/tests/scoped_environment.h"

namespace vivedezov::core {
namespace {

using test_files::TempFolder;


TEST(RetroArchFilesTest, readsTheSettingsItNeeds) {
  const auto settings = ParseRetroArchConfig(
      "# a comment\n"
      "libretro_directory = \"/usr/lib/x86_64-linux-gnu/libretro/\"\n"
      "savestate_directory = \"~/.config/retroarch/states\"\r\n"
      "system_directory = \":/system\"\n"
      "playlist_directory = \"default\"\n"
      "  sort_savestates_enable   =   \"true\"  \n"
      "sort_savestates_by_content_enable = \"false\"\n"
      "content_history_path = \"/odd # path/history.lpl\"\n"
      "no equals sign here\n"
      "content_history_dir = \"unclosed\n",
      "/portable", "/home/player");
  EXPECT_EQ(settings.folder, "/portable");
  EXPECT_EQ(settings.libretroDirectory, "/usr/lib/x86_64-linux-gnu/libretro/");
  EXPECT_EQ(settings.savestateDirectory, "/home/player/.config/retroarch/states");
  EXPECT_EQ(settings.systemDirectory, "/portable/system");
  EXPECT_EQ(settings.playlistDirectory, "");
  EXPECT_TRUE(settings.sortStatesByCore);
  EXPECT_FALSE(settings.sortStatesByContent);
  EXPECT_EQ(settings.contentHistoryPath, "/odd # path/history.lpl");
  EXPECT_EQ(settings.contentHistoryDirectory, "unclosed");
}

TEST(RetroArchFilesTest, readsAPlaylistAndRefusesOddJson) {
  const auto good = ParsePlaylist(R"({"version": "1.5", "items": [
    {"path": "/games/lives.nes", "label": "lives", "core_path": "/cores/nestopia_libretro.so", "core_name": "Nestopia"},
    {"path": "/games/no-core.nes", "core_path": "DETECT", "core_name": "DETECT"},
    {"path": 7, "core_path": "/cores/x.so"},
    "not an object",
    {"path": "/games/Game.zip#Game.sfc", "core_path": "/cores/bsnes.so"}
  ]})");
  ASSERT_TRUE(std::holds_alternative<std::vector<HistoryEntry>>(good)) << std::get<std::string>(good);
  const auto& entries = std::get<std::vector<HistoryEntry>>(good);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].path, "/games/lives.nes");
  EXPECT_EQ(entries[0].corePath, "/cores/nestopia_libretro.so");
  EXPECT_EQ(entries[0].coreName, "Nestopia");
  EXPECT_EQ(entries[1].path, "/games/Game.zip#Game.sfc");

  struct Case {
    const char* json;
    const char* reason;
  };
  const Case odd[] = {
      {"", "it is not JSON: parse error at line 1, column 1"},
      {"{\"items\": [", "it is not JSON: parse error at line 1, column 12"},
      {"{\"items\": [\"\xff\"]}", "it is not JSON: parse error"},
      {"{\"items\": [{\"path\": 1e99999}]}", "it is not JSON: number overflow"},
      {"[1, 2]", "it is JSON, but not a playlist"},
      {"{\"items\": {}}", "it is JSON, but not a playlist"},
      {"# old six-line playlist\n/games/lives.nes\n", "it is not JSON"},
  };
  for (const Case& c : odd) {
    SCOPED_TRACE(c.json);
    const auto parsed = ParsePlaylist(c.json);
    ASSERT_TRUE(std::holds_alternative<std::string>(parsed));
    EXPECT_TRUE(std::get<std::string>(parsed).starts_with(c.reason)) << std::get<std::string>(parsed);
  }
  // Items nested deep are read without a crash, and are no entries.
  const std::string deep = "{\"items\": " + std::string(20000, '[') + std::string(20000, ']') + "}";
  const auto nested = ParsePlaylist(deep);
  ASSERT_TRUE(std::holds_alternative<std::vector<HistoryEntry>>(nested));
  EXPECT_TRUE(std::get<std::vector<HistoryEntry>>(nested).empty());
}

TEST(RetroArchFilesTest, namesOfStatesAndOfContent) {
  struct Case {
    const char* state;
    const char* content;
  };
  for (const Case& c : {Case{"lives.state", "lives"}, Case{"lives.state1", "lives"}, Case{"lives.state12", "lives"},
                        Case{"lives.state.auto", "lives"}, Case{"lives.state3.png", "lives"},
                        Case{"Super Game (USA).state", "Super Game (USA)"}, Case{"a.b.state2", "a.b"},
                        Case{"lives.sav", "lives"}, Case{"lives", "lives"}}) {
    EXPECT_EQ(ContentNameOfState(c.state), c.content) << c.state;
  }
  for (const Case& c : {Case{"/games/lives.nes", "lives"}, Case{"C:\\Games\\a.b.sfc", "a.b"},
                        Case{"/games/Game.zip#Game (USA).sfc", "Game (USA)"}, Case{"lives", "lives"}}) {
    EXPECT_EQ(ContentNameOfPath(c.state), c.content) << c.state;
  }
}

TEST(RetroArchFilesTest, findsTheHistoryEntryOfAState) {
  const std::vector<HistoryEntry> history = {
      {"/games/snes/lives.sfc", "/cores/bsnes.so", "bsnes"},
      {"/games/nes/lives.nes", "/cores/nestopia.so", "Nestopia"},
      {"/games/nes/other.nes", "/cores/nestopia.so", "Nestopia"},
  };
  EXPECT_EQ(FindInHistory(history, "lives.state", "states")->corePath, "/cores/bsnes.so");  // the newest
  EXPECT_EQ(FindInHistory(history, "lives.state1", "nes")->corePath, "/cores/nestopia.so");  // sorted by content
  EXPECT_EQ(FindInHistory(history, "other.state", "")->path, "/games/nes/other.nes");
  EXPECT_FALSE(FindInHistory(history, "missing.state", "nes"));
}

// A portable RetroArch: its retroarch.cfg above the state, the history beside
// it, the system folder relative to it.
TEST(RetroArchFilesTest, findsTheGameOfAStateInAPortableRetroArch) {
  TempFolder folder;
  const test_environment::ScopedVariable user(test_environment::kUserSettingsVariable, folder.PathOf("user"));
  std::filesystem::create_directories(folder.path() / "states" / "Nestopia");
  folder.Write("retroarch.cfg", "system_directory = \":/system\"\nsort_savestates_enable = \"true\"\n");
  folder.Write("content_history.lpl",
               R"({"items": [{"path": "/games/lives.nes", "core_path": "/cores/nestopia_libretro.so"}]})");
  const std::string state = folder.Write("states/Nestopia/lives.state", "RASTATE");
  const auto found = FindGameOfState(state);
  ASSERT_TRUE(std::holds_alternative<GameOfState>(found)) << std::get<std::string>(found);
  const GameOfState& game = std::get<GameOfState>(found);
  EXPECT_EQ(game.corePath, "/cores/nestopia_libretro.so");
  EXPECT_EQ(game.gamePath, "/games/lives.nes");
  EXPECT_EQ(std::filesystem::path(game.systemFolder), folder.path() / "system");

  // A state of a game the history does not name, and a history that is not JSON.
  const auto missing = FindGameOfState(folder.Write("states/Nestopia/other.state", "RASTATE"));
  ASSERT_TRUE(std::holds_alternative<std::string>(missing));
  EXPECT_NE(std::get<std::string>(missing).find("names no game called 'other'"), std::string::npos)
      << std::get<std::string>(missing);
  folder.Write("content_history.lpl", "{\"items\": [");
  const auto odd = FindGameOfState(state);
  ASSERT_TRUE(std::holds_alternative<std::string>(odd));
  EXPECT_NE(std::get<std::string>(odd).find("it is not JSON"), std::string::npos) << std::get<std::string>(odd);
}

}  // namespace
}  // namespace vivedezov::core
