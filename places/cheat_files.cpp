#include "places/cheat_files.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <iterator>
#include <span>
#include <system_error>
#include <utility>

#include "places/digests.h"
#include "platform/durable_replace.h"
#include "platform/utf8_path.h"
#include "ranges/range_text.h"

namespace vivedezov {
namespace {

using states::Console;

constexpr std::int64_t kSnesWramBase = 0x7E0000;
constexpr std::int64_t kSnesWramEnd = 0x800000;
constexpr std::int64_t kNesRamSize = 0x800;


std::string Lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// Hex digits as mednafen and fceux write them in their cheat files: lowercase,
// with zeros in front up to `width`.
std::string LowercaseHex(std::int64_t value, int width) { return Lowercase(PaddedHex(value, width)); }

std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// A name on one line, as every format keeps it: control characters become
// spaces; RetroArch's quoted values cannot hold a double quote.
std::string OneLine(std::string_view text, bool forQuotes) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out.push_back(' ');
    } else if (forQuotes && c == '"') {
      out.push_back('\'');
    } else {
      out.push_back(c);
    }
  }
  return std::string(Trim(out));
}

// "lives 7E0030:09", or the code alone without a name.
std::string EntryName(std::string_view name, const CheatCode& code, bool forQuotes) {
  const std::string clean = OneLine(name, forQuotes);
  return clean.empty() ? WriteCode(code) : clean + " " + WriteCode(code);
}

// The lines of `text`, each with its line end (the last may have none).
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    lines.push_back(text.substr(at, next - at));
    at = next;
  }
  return lines;
}

// The line end a file already uses, so that added lines match it.
std::string_view LineEnd(std::string_view existing) {
  const std::size_t end = existing.find('\n');
  return end != std::string_view::npos && end > 0 && existing[end - 1] == '\r' ? "\r\n" : "\n";
}

// The existing text with a line end after its last line, if it lacks one.
std::string Terminated(std::string_view existing, std::string_view lineEnd) {
  std::string text(existing);
  if (!text.empty() && text.back() != '\n') text += lineEnd;
  return text;
}

std::optional<std::uint64_t> ParseNumber(std::string_view text) {
  text = Trim(text);
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = Trim(text.substr(1, text.size() - 2));
  int base = 10;
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// --- RetroArch

std::optional<std::int64_t> RetroArchAddress(const CheatCode& code) {
  if (code.width != 1) return std::nullopt;
  if (code.console == Console::Nes && code.address >= 0 && code.address < kNesRamSize) return code.address;
  if (code.console == Console::Snes && code.address >= kSnesWramBase && code.address < kSnesWramEnd) {
    return code.address - kSnesWramBase;
  }
  return std::nullopt;
}

std::string RetroArchEntry(std::size_t index, const CheatCode& code, std::string_view name, std::string_view lineEnd) {
  const std::string key = "cheat" + std::to_string(index) + "_";
  const std::pair<std::string, std::string> fields[] = {
      {"desc", EntryName(name, code, true) + " (set in RAM every frame)"},
      {"enable", "true"},
      {"handler", "1"},
      {"address", std::to_string(*RetroArchAddress(code))},
      {"value", std::to_string(code.value)},
      {"memory_search_size", "3"},
      {"cheat_type", "1"},
      {"big_endian", "false"},
      {"repeat_count", "1"},
      {"repeat_add_to_value", "0"},
      {"repeat_add_to_address", "1"},
  };
  std::string text;
  for (const auto& [field, value] : fields) text += key + field + " = \"" + value + "\"" + std::string(lineEnd);
  return text;
}

std::optional<std::string> AddRetroArch(std::string_view existing, const CheatFileEntries& entries,
                                        std::string& whyNot) {
  const std::string_view lineEnd = LineEnd(existing);
  std::vector<std::size_t> countLines;
  std::optional<std::uint64_t> count;
  std::uint64_t highestIndex = 0;
  bool anyIndex = false;
  bool otherSettings = false;
  const auto lines = Lines(existing);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = Trim(lines[i]);
    if (line.empty() || line.front() == '#') continue;
    const std::size_t equals = line.find('=');
    const std::string_view key = Trim(line.substr(0, equals));
    if (equals == std::string_view::npos) {
      otherSettings = true;
      continue;
    }
    if (key == "cheats") {
      const auto value = ParseNumber(line.substr(equals + 1));
      if (!value) {
        whyNot = "its line '" + std::string(line) + "' does not give a number of cheats";
        return std::nullopt;
      }
      if (count && *count != *value) {
        whyNot = "it gives the number of cheats twice, " + std::to_string(*count) + " and " + std::to_string(*value);
        return std::nullopt;
      }
      count = value;
      countLines.push_back(i);
    } else if (key.starts_with("cheat") && key.size() > 5 && key[5] >= '0' && key[5] <= '9') {
      const std::size_t underscore = key.find('_');
      if (const auto index = ParseNumber(key.substr(5, underscore - 5))) {
        highestIndex = anyIndex ? std::max(highestIndex, *index) : *index;
        anyIndex = true;
      }
    } else {
      otherSettings = true;
    }
  }
  if (!count && (anyIndex || otherSettings)) {
    whyNot = "it is not a RetroArch cheat file (it has no line 'cheats = N')";
    return std::nullopt;
  }
  const std::uint64_t first = count.value_or(0);
  if (anyIndex && highestIndex >= first) {
    // RetroArch ignores entries beyond the count; numbering on from the count
    // would give them a second meaning.
    whyNot = "it holds entries for cheat " + std::to_string(highestIndex) + " beyond its count of " +
             std::to_string(first);
    return std::nullopt;
  }
  const std::string total = "cheats = \"" + std::to_string(first + entries.codes.size()) + "\"";
  std::string text;
  if (!count) {
    text = Terminated(existing, lineEnd);
    for (const std::string_view comment :
         {"# Cheats written by Vivedezov. Each uses RetroArch's own cheat handler (handler 1),",
          "# which sets the value in the core's RAM every frame: the core's handler (a code)",
          "# acts only with apply_cheats_after_load, and bsnes-mercury's changes only what the",
          "# game reads. RetroArch rewrites this file, without these lines, when the game closes."}) {
      text += std::string(comment) + std::string(lineEnd);
    }
    text += total + std::string(lineEnd);
  } else {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (std::find(countLines.begin(), countLines.end(), i) == countLines.end()) {
        text += lines[i];
        continue;
      }
      const bool crlf = lines[i].ends_with("\r\n");
      text += total + (lines[i].ends_with('\n') ? (crlf ? "\r\n" : "\n") : "");
    }
    text = Terminated(text, lineEnd);
  }
  for (std::size_t i = 0; i < entries.codes.size(); ++i) {
    text += RetroArchEntry(first + i, entries.codes[i], entries.name, lineEnd);
  }
  return text;
}

// --- mednafen

std::string MednafenLine(const CheatCode& code, std::string_view name) {
  const bool word = code.width == 2;
  return std::string("R A ") + (word ? "2 B" : "1 L") + " 0 " + LowercaseHex(code.address, 8) + " " +
         LowercaseHex(code.value, 2 * code.width) + " " + EntryName(name, code, false);
}

bool IsKey(std::string_view key) {
  return key.size() == 32 &&
         std::all_of(key.begin(), key.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::optional<std::string> AddMednafen(std::string_view existing, const CheatFileEntries& entries,
                                       std::string& whyNot) {
  if (!IsKey(entries.gameKey)) {
    whyNot = "mednafen files cheats under the game's key, 32 lowercase hexadecimal digits, not '" + entries.gameKey + "'";
    return std::nullopt;
  }
  const std::string lineEnd(LineEnd(existing));
  std::string added;
  for (const CheatCode& code : entries.codes) added += MednafenLine(code, entries.name) + lineEnd + lineEnd;

  const auto lines = Lines(existing);
  const auto isSection = [](std::string_view line) { return !line.empty() && line.front() == '['; };
  // mednafen reads the line after each cheat line as its conditions: whether
  // the last cheat of `part` still waits for it (a section starts afresh).
  const auto lastCheatWantsConditions = [&](std::span<const std::string_view> part) {
    bool wantsConditions = false;
    for (const std::string_view line : part) {
      if (isSection(line)) {
        wantsConditions = false;
      } else if (wantsConditions) {
        wantsConditions = false;
      } else if (!Trim(line).empty()) {
        wantsConditions = true;
      }
    }
    return wantsConditions;
  };
  std::size_t header = lines.size();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // mednafen compares the 32 characters after '[' with the key.
    if (isSection(lines[i]) && lines[i].substr(1, 32) == entries.gameKey) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    // A new section at the end. A cheat line that ends the file still takes
    // the next line as its conditions: give it an empty one first.
    std::string text = Terminated(existing, lineEnd);
    if (lastCheatWantsConditions(lines)) text += lineEnd;
    return text + "[" + entries.gameKey + "] " + OneLine(entries.gameName, false) + lineEnd + added;
  }
  // The end of the game's section, and whether its last cheat still waits
  // for its conditions line.
  std::size_t end = header + 1;
  while (end < lines.size() && !isSection(lines[end])) ++end;
  std::string text;
  for (std::size_t i = 0; i < end; ++i) text += lines[i];
  text = Terminated(text, lineEnd);
  if (lastCheatWantsConditions(std::span(lines).subspan(header + 1, end - header - 1))) text += lineEnd;
  text += added;
  for (std::size_t i = end; i < lines.size(); ++i) text += lines[i];
  return text;
}

// --- fceux

std::string AddFceux(std::string_view existing, const CheatFileEntries& entries) {
  const std::string lineEnd(LineEnd(existing));
  std::string text = Terminated(existing, lineEnd);
  for (const CheatCode& code : entries.codes) {
    text += LowercaseHex(code.address, 4) + ":" + LowercaseHex(code.value, 2) + ":" +
            EntryName(entries.name, code, false) + lineEnd;
  }
  return text;
}

}  // namespace

std::string_view CheatFormatWord(CheatFormat format) {
  switch (format) {
    case CheatFormat::RetroArch: return "retroarch";
    case CheatFormat::Mednafen: return "mednafen";
    case CheatFormat::Fceux: return "fceux";
  }
  return "";
}

std::string_view CheatFormatEmulator(CheatFormat format) {
  switch (format) {
    case CheatFormat::RetroArch: return "RetroArch";
    case CheatFormat::Mednafen: return "mednafen";
    case CheatFormat::Fceux: return "fceux";
  }
  return "";
}

std::optional<CheatFormat> ParseCheatFormat(std::string_view word) {
  const std::string lower = Lowercase(word);
  for (const CheatFormat format : {CheatFormat::RetroArch, CheatFormat::Mednafen, CheatFormat::Fceux}) {
    if (lower == CheatFormatWord(format)) return format;
  }
  return std::nullopt;
}

std::optional<std::string> WhyNotInFormat(CheatFormat format, const CheatCode& code) {
  switch (format) {
    case CheatFormat::RetroArch:
      if (RetroArchAddress(code)) return std::nullopt;
      return "RetroArch's cheat handler reaches only the NES RAM ($0000-$07FF) and the SNES work RAM "
             "(7E0000-7FFFFF) here, not " + WriteCode(code);
    case CheatFormat::Mednafen:
      return std::nullopt;
    case CheatFormat::Fceux:
      if (code.console == Console::Nes && code.width == 1) return std::nullopt;
      return "fceux plays only the NES, not " + WriteCode(code);
  }
  return std::nullopt;
}

std::optional<CheatFormat> FormatOfState(const states::StateMap& map) {
  switch (map.format) {
    case states::StateFormat::Fceux: return CheatFormat::Fceux;
    case states::StateFormat::Mednafen: return CheatFormat::Mednafen;
    case states::StateFormat::RetroArch: return CheatFormat::RetroArch;
    default: return std::nullopt;
  }
}

std::optional<std::string> AddToCheatText(CheatFormat format, std::string_view existing,
                                          const CheatFileEntries& entries, std::string& whyNot) {
  if (entries.codes.empty()) {
    whyNot = "there is no code to write";
    return std::nullopt;
  }
  // The writers below take every code as one their format holds.
  for (const CheatCode& code : entries.codes) {
    if (auto why = WhyNotInFormat(format, code)) {
      whyNot = std::move(*why);
      return std::nullopt;
    }
  }
  switch (format) {
    case CheatFormat::RetroArch: return AddRetroArch(existing, entries, whyNot);
    case CheatFormat::Mednafen: return AddMednafen(existing, entries, whyNot);
    case CheatFormat::Fceux: return AddFceux(existing, entries);
  }
  return std::nullopt;
}

std::optional<std::string> MednafenGameKey(std::string_view module, std::span<const std::uint8_t> game,
                                           std::string& whyNot) {
  if (module == "nes") {
    if (game.size() < 16 || game[0] != 'N' || game[1] != 'E' || game[2] != 'S' || game[3] != 0x1A) {
      whyNot = "it is not an iNES file (one that starts with NES and 1A)";
      return std::nullopt;
    }
    // NES 2.0 files can give sizes beyond the iNES fields; those are not read here.
    if ((game[7] & 0x0C) == 0x08 && game[9] != 0) {
      whyNot = "its NES 2.0 header gives sizes beyond the iNES fields";
      return std::nullopt;
    }
    const std::size_t trainer = (game[6] & 0x04) != 0 ? 512 : 0;
    const std::size_t romSize = std::size_t{game[4]} * 0x4000 + std::size_t{game[5]} * 0x2000;
    if (game.size() < 16 + trainer + romSize) {
      whyNot = "it is shorter than its header says";
      return std::nullopt;
    }
    return HexDigits(Md5(game.subspan(16 + trainer, romSize)));
  }
  if (module == "snes" || module == "md") return HexDigits(Md5(game));
  if (module == "snes_faust") {
    const std::size_t copierHeader = (game.size() & 0x7FFF) == 512 ? 512 : 0;
    const Sha1Digest sha1 = Sha1(game.subspan(copierHeader));
    return HexDigits(std::span(sha1).first(16));
  }
  whyNot = "Vivedezov does not know how mednafen's module '" + std::string(module) + "' keys its games";
  return std::nullopt;
}

namespace {

// The console of the first section of `sections` (or inside them) that holds console memory.
std::optional<Console> ConsoleOf(const std::vector<states::MapSection>& sections) {
  for (const states::MapSection& section : sections) {
    if (section.memory) return section.memory->console;
    if (const auto inside = ConsoleOf(section.children)) return inside;
  }
  return std::nullopt;
}

}  // namespace

std::string MednafenModule(const states::StateMap& map) {
  if (map.format == states::StateFormat::Mednafen && !map.core.empty()) return map.core;
  switch (ConsoleOf(map.sections).value_or(Console::Nes)) {
    case Console::Nes: return "nes";
    case Console::Snes: return "snes";
    case Console::Genesis: return "md";
  }
  return "nes";
}

std::optional<std::string> MednafenKeyFromStateName(std::string_view fileName) {
  const std::string name = Utf8FromPath(PathFromUtf8(fileName).filename());
  const std::size_t last = name.rfind('.');
  if (last == std::string::npos || last < 33) return std::nullopt;
  const std::string key = name.substr(last - 32, 32);
  if (name[last - 33] != '.' || !IsKey(key)) return std::nullopt;
  return key;
}

std::string GameNameOfState(std::string_view statePath, const states::StateMap& map) {
  std::string name = Utf8FromPath(PathFromUtf8(statePath).filename());
  const std::string lower = Lowercase(name);
  if (map.format == states::StateFormat::RetroArch) {
    if (const std::size_t at = lower.rfind(".state"); at != std::string::npos && at > 0) return name.substr(0, at);
  }
  if (map.format == states::StateFormat::Mednafen) {
    if (MednafenKeyFromStateName(statePath)) return name.substr(0, name.rfind('.') - 33);
  }
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string CheatFileName(CheatFormat format, const states::StateMap& map, std::string_view gameName) {
  switch (format) {
    case CheatFormat::RetroArch:
      return map.core.empty() ? std::string(gameName) + ".cht" : map.core + "/" + std::string(gameName) + ".cht";
    case CheatFormat::Mednafen:
      return MednafenModule(map) + ".cht";
    case CheatFormat::Fceux:
      return std::string(gameName) + ".cht";
  }
  return {};
}

std::optional<std::string> CheatFolderBesideState(CheatFormat format, std::string_view statePath) {
  const std::string_view stateFolder = format == CheatFormat::Mednafen ? "mcs"
                                       : format == CheatFormat::Fceux  ? "fcs"
                                                                       : "states";
  std::filesystem::path folder = PathFromUtf8(statePath).parent_path();
  // RetroArch may sort states into a folder per core or per content.
  for (int level = 0; level < (format == CheatFormat::RetroArch ? 2 : 1) && !folder.empty(); ++level) {
    if (Lowercase(Utf8FromPath(folder.filename())) == stateFolder) return Utf8FromPath(folder.parent_path() / "cheats");
    folder = folder.parent_path();
  }
  return std::nullopt;
}

namespace {

// An existing cheat file, read and written again under the writers' lock.
std::optional<CheatFileProblem> RewriteCheatFile(const std::string& path, CheatFormat format,
                                                 const CheatFileEntries& entries, bool replace) {
  std::string why;
  const auto rewrite = FileRewrite::Begin(path, why);
  if (!rewrite) return CheatFileProblem{false, path + ": " + why};
  std::string existing;
  if (!replace) {
    existing.resize(static_cast<std::size_t>(rewrite->StampAtBegin().identity.size));
    if (!rewrite->Original().ReadAt(0, std::as_writable_bytes(std::span(existing)))) {
      return CheatFileProblem{false, path + " cannot be read: " + rewrite->Original().LastError()};
    }
  }
  std::string whyNot;
  const auto text = AddToCheatText(format, existing, entries, whyNot);
  if (!text) return CheatFileProblem{true, path + " cannot take the cheats: " + whyNot};
  if (!rewrite->Replacement().WriteAt(0, std::as_bytes(std::span(*text)))) {
    return CheatFileProblem{false, path + " cannot be written: " + rewrite->Replacement().LastError()};
  }
  if (const auto failure = rewrite->Commit(rewrite->StampAtBegin())) {
    if (failure->kind == RewriteFailure::Kind::Changed) {
      return CheatFileProblem{false, path + " was changed by another program (the emulator?) while the cheats were "
                                            "added; it was left as that program wrote it: add them again"};
    }
    return CheatFileProblem{false, path + ": " + failure->reason};
  }
  return std::nullopt;
}

}  // namespace

std::optional<CheatFileProblem> WriteCheatFile(const std::string& path, CheatFormat format,
                                               const CheatFileEntries& entries, bool replace) {
  const auto refused = [](std::string message) { return CheatFileProblem{true, std::move(message)}; };
  const std::filesystem::path file = PathFromUtf8(path);
  std::error_code error;
  if (std::filesystem::exists(file, error)) {
    if (!std::filesystem::is_regular_file(file, error)) return refused(path + " is not a regular file");
    return RewriteCheatFile(path, format, entries, replace);
  }
  std::string whyNot;
  const auto text = AddToCheatText(format, {}, entries, whyNot);
  if (!text) return refused(path + " cannot take the cheats: " + whyNot);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  std::string why;
  switch (WriteFileDurably(path, *text, path + ".vivedezov-new", false, why)) {
    case DurableWrite::Written:
      return std::nullopt;
    case DurableWrite::Taken:
      // Another program (the emulator?) made the file since it was looked
      // for: the cheats are added to it like to any existing file.
      return RewriteCheatFile(path, format, entries, replace);
    case DurableWrite::Failed:
      break;
  }
  return CheatFileProblem{false, why};
}

}  // namespace vivedezov
