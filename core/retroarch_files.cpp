/*
 * Finds the core and game that made a RetroArch save-state by reading RetroArch's own files, and
 * writes nothing. FindGameOfState walks the folders from RetroArchFolders. For each one it parses
 * retroarch.cfg with ParseRetroArchConfig when the file can be read, then tries the history files
 * that HistoryFiles lists for those settings. Each history file is read whole by ReadSmallFile,
 * parsed by ParsePlaylist and searched by FindInHistory, which matches ContentNameOfState against
 * ContentNameOfPath. The first match ends the search; otherwise the failures are gathered into one
 * reason in words.
 */
#include "core/retroarch_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "platform/environment.h"
#include "platform/file_access.h"
#include "platform/utf8_path.h"

namespace vivedezov::core {
namespace {

// RetroArch's files are small; one far larger is not one of them.
constexpr std::int64_t kLargestSettingsFile = 64 << 20;

// The cast to unsigned char keeps bytes above 127, such as UTF-8, inside isspace's allowed range.
std::string_view Trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

// "~/x" under the user's home, ":/x" (or ":\x") under RetroArch's own folder.
std::string ResolvePath(std::string value, const std::string& folder, const std::string& home) {
  // RetroArch writes "default" for a setting it leaves at its built-in value, so it counts as
  // unset, like an empty value.
  if (value.empty() || value == "default") return {};
  // "~" is expanded only when it stands alone or before a separator, so "~name/x" stays as it is;
  // with no known home it is also kept. Example: "~/roms" with home "/home/a" gives
  // "/home/a/roms".
  if (value[0] == '~' && (value.size() == 1 || value[1] == '/' || value[1] == '\\') && !home.empty()) {
    return home + value.substr(1);
  }
  // Example: ":/system" with folder "/opt/ra" gives "/opt/ra/system".
  if (value[0] == ':' && (value.size() == 1 || value[1] == '/' || value[1] == '\\')) return folder + value.substr(1);
  return value;
}

// The whole of a small regular file; nullopt (with `why`) otherwise.
std::optional<std::string> ReadSmallFile(const std::string& path, std::string& why) {
  auto file = RandomAccessFile::Open(path, RandomAccessFile::Mode::Read, why);
  if (!file) return std::nullopt;
  const auto size = file->Size();
  // A failed size and a file above the limit both give nullopt; `why` tells them apart.
  if (!size || *size > kLargestSettingsFile) {
    why = size ? "larger than any file of RetroArch's" : file->LastError();
    return std::nullopt;
  }
  // The buffer is sized first so one ReadAt from offset 0 fills the whole file.
  std::string text(static_cast<std::size_t>(*size), '\0');
  if (!file->ReadAt(0, std::as_writable_bytes(std::span(text)))) {
    why = file->LastError();
    return std::nullopt;
  }
  return text;
}

std::string NameOf(std::string_view path) {
  // Both separators are accepted, so "a/b\\c.sfc" gives "c.sfc".
  const std::size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

std::string FolderNameOf(std::string_view path) {
  const std::size_t slash = path.find_last_of("/\\");
  // "/roms/snes/x.state" gives "snes"; a bare name with no separator gives an empty string.
  return slash == std::string_view::npos ? std::string() : NameOf(path.substr(0, slash));
}

bool Exists(const std::string& path) {
  // The error_code overload turns a failure into false instead of an exception.
  std::error_code error;
  return std::filesystem::is_regular_file(PathFromUtf8(path), error);
}

std::string Home() {
#ifdef _WIN32
  return EnvironmentVariable("USERPROFILE").value_or("");
#else
  return EnvironmentVariable("HOME").value_or("");
#endif
}

// The places of the content history, most specific first.
std::vector<std::string> HistoryFiles(const RetroArchSettings& settings) {
  // The two paths under settings.folder are always added, so a folder whose retroarch.cfg was
  // missing is still searched at RetroArch's default places.
  std::vector<std::string> files;
  if (!settings.contentHistoryPath.empty()) files.push_back(settings.contentHistoryPath);
  if (!settings.contentHistoryDirectory.empty()) files.push_back(settings.contentHistoryDirectory + "/content_history.lpl");
  files.push_back(settings.folder + "/content_history.lpl");
  if (!settings.playlistDirectory.empty()) files.push_back(settings.playlistDirectory + "/builtin/content_history.lpl");
  files.push_back(settings.folder + "/playlists/builtin/content_history.lpl");
  return files;
}

}  // namespace

RetroArchSettings ParseRetroArchConfig(std::string_view text, const std::string& folder, const std::string& home) {
  RetroArchSettings settings;
  settings.folder = folder;
  while (!text.empty()) {
    // find gives npos on the last line without a newline; min clamps it to the text's end.
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = Trim(text.substr(0, end));
    // end + 1 can pass the size only on that last line, so min keeps remove_prefix in range.
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty() || line[0] == '#') continue;
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, equals));
    std::string_view value = Trim(line.substr(equals + 1));
    // A quoted value ends at its first closing quote; an unclosed one keeps everything after the
    // opening quote.
    if (value.size() >= 2 && value.front() == '"') {
      const std::size_t close = value.find('"', 1);
      value = close == std::string_view::npos ? value.substr(1) : value.substr(1, close - 1);
    }
    // Every value goes through ResolvePath, but the two switches below compare the raw value, so
    // only exactly "true" turns them on.
    const std::string path = ResolvePath(std::string(value), folder, home);
    // Keys are not exclusive of each other's lines: a later line with the same key overwrites an
    // earlier one.
    if (key == "libretro_directory") settings.libretroDirectory = path;
    if (key == "savestate_directory") settings.savestateDirectory = path;
    if (key == "system_directory") settings.systemDirectory = path;
    if (key == "playlist_directory") settings.playlistDirectory = path;
    if (key == "content_history_path") settings.contentHistoryPath = path;
    if (key == "content_history_dir") settings.contentHistoryDirectory = path;
    if (key == "sort_savestates_enable") settings.sortStatesByCore = value == "true";
    if (key == "sort_savestates_by_content_enable") settings.sortStatesByContent = value == "true";
  }
  return settings;
}

std::variant<std::vector<HistoryEntry>, std::string> ParsePlaylist(std::string_view json) {
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(json.begin(), json.end());
  } catch (const nlohmann::json::exception& error) {
    // A syntax error, or a number beyond a double ("number overflow"): the
    // library's text without its "[json.exception.parse_error.101] " tag.
    std::string what = error.what();
    // Only a leading "[json.exception…] " tag is cut; any other text is kept whole.
    if (const std::size_t tag = what.find("] "); what.starts_with("[json.exception") && tag != std::string::npos) {
      what.erase(0, tag + 2);
    }
    return "it is not JSON: " + what;
  }
  // document["items"] is reached only after is_object and contains pass, so operator[] never
  // inserts into the parsed document.
  if (!document.is_object() || !document.contains("items") || !document["items"].is_array()) {
    return std::string("it is JSON, but not a playlist (it has no list of \"items\")");
  }
  std::vector<HistoryEntry> entries;
  for (const nlohmann::json& item : document["items"]) {
    // Items that are not objects are skipped, not refused.
    if (!item.is_object()) continue;
    // A missing key or one that is not a string gives an empty string, which the check below then
    // drops.
    auto text = [&item](const char* key) {
      const auto found = item.find(key);
      return found != item.end() && found->is_string() ? found->get<std::string>() : std::string();
    };
    HistoryEntry entry{text("path"), text("core_path"), text("core_name")};
    // "DETECT" stands where no core was chosen, so such entries cannot name a core to run.
    if (entry.path.empty() || entry.corePath.empty() || entry.corePath == "DETECT") continue;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Trace: "lives.state12.png" loses ".png", its trailing digits are stepped over, and "lives.state"
// ends with ".state", which gives "lives".
std::string ContentNameOfState(std::string_view stateFileName) {
  std::string name(stateFileName);
  if (name.ends_with(".png")) name.resize(name.size() - 4);
  if (name.ends_with(".auto")) name.resize(name.size() - 5);
  std::size_t end = name.size();
  while (end > 0 && std::isdigit(static_cast<unsigned char>(name[end - 1]))) --end;
  if (std::string_view(name).substr(0, end).ends_with(".state")) return name.substr(0, end - 6);
  const std::size_t dot = name.rfind('.');
  // Names without a state ending lose their last extension ("game.sav" gives "game"); a name whose
  // only dot leads, like ".x", is kept whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string ContentNameOfPath(std::string_view contentPath) {
  // Only the first '#' splits off an archive entry.
  const std::size_t hash = contentPath.find('#');
  std::string name = NameOf(hash == std::string_view::npos ? contentPath : contentPath.substr(hash + 1));
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::optional<HistoryEntry> FindInHistory(const std::vector<HistoryEntry>& history, std::string_view stateFileName,
                                          std::string_view stateFolderName) {
  // The history is taken as newest first, so the first name match is the newest.
  const std::string wanted = ContentNameOfState(stateFileName);
  std::optional<HistoryEntry> newest;
  for (const HistoryEntry& entry : history) {
    if (ContentNameOfPath(entry.path) != wanted) continue;
    const std::size_t hash = entry.path.find('#');
    // The folder is taken from the part before '#', so archived content is placed by the archive's
    // folder.
    const std::string_view file = std::string_view(entry.path).substr(0, hash);
    if (!stateFolderName.empty() && FolderNameOf(file) == stateFolderName) return entry;
    if (!newest) newest = entry;
  }
  return newest;
}

std::vector<std::string> RetroArchFolders(const std::string& statePath) {
  std::vector<std::string> folders;
  // Up to three levels above the state: states/, states/<core>/ or
  // states/<content>/<core>/ below RetroArch's own folder.
  std::filesystem::path folder = PathFromUtf8(statePath).parent_path();
  // level 0 is the state's own folder, so four steps reach three folders above it.
  for (int level = 0; level < 4 && !folder.empty(); ++level) {
    const std::string candidate = Utf8FromPath(folder);
    if (Exists(candidate + "/retroarch.cfg")) folders.push_back(candidate);
    // At the root, parent_path returns the same path, which would repeat forever without this
    // stop.
    if (folder == folder.parent_path()) break;
    folder = folder.parent_path();
  }
#ifdef _WIN32
  // The user's folder is added without checking that it exists; the reading below simply finds
  // nothing there.
  if (auto appData = EnvironmentVariable("APPDATA"); appData && !appData->empty()) {
    folders.push_back(*appData + "\\RetroArch");
  }
#else
  if (auto config = EnvironmentVariable("XDG_CONFIG_HOME"); config && !config->empty()) {
    folders.push_back(*config + "/retroarch");
  } else if (const std::string home = Home(); !home.empty()) {
    folders.push_back(home + "/.config/retroarch");
  }
#endif
  return folders;
}

std::variant<GameOfState, std::string> FindGameOfState(const std::string& statePath) {
  const std::string stateName = NameOf(statePath);
  const std::string stateFolderName = FolderNameOf(statePath);
  const std::string home = Home();
  std::vector<std::string> looked;
  std::string problems;
  for (const std::string& folder : RetroArchFolders(statePath)) {
    RetroArchSettings settings;
    settings.folder = folder;
    std::string why;
    // An unreadable retroarch.cfg is not reported; the folder is still searched at its default
    // history places.
    if (auto text = ReadSmallFile(folder + "/retroarch.cfg", why)) settings = ParseRetroArchConfig(*text, folder, home);
    for (const std::string& file : HistoryFiles(settings)) {
      // Missing files are neither reported nor listed in `looked`.
      if (!Exists(file)) continue;
      looked.push_back(file);
      auto text = ReadSmallFile(file, why);
      if (!text) {
        problems += "; " + file + " cannot be read: " + why;
        continue;
      }
      auto parsed = ParsePlaylist(*text);
      if (auto* reason = std::get_if<std::string>(&parsed)) {
        problems += "; " + file + ": " + *reason;
        continue;
      }
      if (auto entry = FindInHistory(std::get<std::vector<HistoryEntry>>(parsed), stateName, stateFolderName)) {
        // The system folder comes from the settings of the folder whose history matched.
        return GameOfState{entry->corePath, entry->path, settings.systemDirectory, file};
      }
    }
  }
  // Each problem starts with "; ", so it follows the main sentence directly.
  if (looked.empty()) return "no RetroArch content history was found" + problems;
  std::string where;
  for (const std::string& file : looked) where += (where.empty() ? "" : ", ") + file;
  return "RetroArch's content history names no game called '" + ContentNameOfState(stateName) + "' (" + where + ")" +
         problems;
}

}  // namespace vivedezov::core
