// What RetroArch's own files say about a save-state: its settings
// (retroarch.cfg) and its content history (content_history.lpl, JSON), which
// name the core and the game a state was made with. Read only; a file that
// cannot be read or makes no sense is a reason in words, never a crash.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vivedezov::core {

struct RetroArchSettings {
  std::string folder;  // the folder of the retroarch.cfg read
  // Paths as the file gives them, with "~" and RetroArch's ":" (its own
  // folder) resolved; empty when not set or "default".
  std::string libretroDirectory;
  std::string savestateDirectory;
  std::string systemDirectory;
  std::string playlistDirectory;
  std::string contentHistoryPath;
  std::string contentHistoryDirectory;
  bool sortStatesByCore = false;     // sort_savestates_enable
  bool sortStatesByContent = false;  // sort_savestates_by_content_enable
};

// Reads retroarch.cfg's text: `key = "value"` lines, "#" comments.
// `folder` is the file's own folder, `home` the user's.
[[nodiscard]] RetroArchSettings ParseRetroArchConfig(std::string_view text, const std::string& folder,
                                                     const std::string& home);

struct HistoryEntry {
  std::string path;      // the content (the game)
  std::string corePath;  // the core that ran it
  std::string coreName;
};

// The entries of a playlist in RetroArch's JSON form ({"items": [...]}),
// newest first as RetroArch keeps its history. Entries without a path or a
// core are left out. Odd JSON gives a reason ("line 3, column 7: ...").
[[nodiscard]] std::variant<std::vector<HistoryEntry>, std::string> ParsePlaylist(std::string_view json);

// A state's name without RetroArch's state endings: "lives" for
// "lives.state", "lives.state1", "lives.state.auto", "lives.state12.png".
[[nodiscard]] std::string ContentNameOfState(std::string_view stateFileName);

// The name a piece of content gives its states: the file name without its
// last extension, inside an archive the entry's ("game.zip#Game.sfc" gives
// "Game").
[[nodiscard]] std::string ContentNameOfPath(std::string_view contentPath);

// The history entry for a state named `stateFileName` in the folder
// `stateFolderName`: the newest entry whose content has that name, and of
// several, the first one whose content lies in a folder of the state
// folder's name (RetroArch's sorting of states by content). Nullopt when
// none has the name.
[[nodiscard]] std::optional<HistoryEntry> FindInHistory(const std::vector<HistoryEntry>& history,
                                                        std::string_view stateFileName,
                                                        std::string_view stateFolderName);

// The core and game that made a state, as RetroArch's files tell them.
struct GameOfState {
  std::string corePath;
  std::string gamePath;
  std::string systemFolder;  // empty when RetroArch's settings name none
  std::string historyFile;   // where they were found
};

// Looks through RetroArch's folders for the game of the state at
// `statePath`: first the folders above the state that hold a retroarch.cfg
// (a portable RetroArch keeps its states below itself), then the user's
// (`$XDG_CONFIG_HOME/retroarch` or `~/.config/retroarch`; on Windows
// `%APPDATA%\RetroArch`). A reason in words when no history names it.
[[nodiscard]] std::variant<GameOfState, std::string> FindGameOfState(const std::string& statePath);

// The folders FindGameOfState looks in, in its order.
[[nodiscard]] std::vector<std::string> RetroArchFolders(const std::string& statePath);

}  // namespace vivedezov::core
