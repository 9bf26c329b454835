/*
 * Checks, builds and writes emulators' cheat files. AddToCheatText refuses empty input, non-text
 * existing bytes and codes the format cannot hold, then hands the text to the format's writer from
 * FormatRow. WriteCheatFile checks whether the file exists. It rewrites an existing file through
 * RewriteCheatFile, which reads it under a FileRewrite and commits only if the file is unchanged
 * since Begin. A missing file is written durably, and falls back to the rewrite path when another
 * program creates it first. CheatFileProblem's `refused` separates content refusals from read,
 * write and commit failures.
 */
#include "places/cheat_files.h"

#include <algorithm>
#include <filesystem>
#include <span>
#include <system_error>
#include <utility>

#include "places/cheat_text.h"
#include "platform/durable_replace.h"
#include "platform/utf8_path.h"
#include "ranges/range_text.h"

namespace vivedezov {

using cheat_text::Lowercase;

namespace {

// Cheat files are text: a control byte other than tab, LF and CR (a NUL
// above all) says the file is another one, such as a save-state or a ROM
// named by a slip.
std::optional<std::string> WhyNotCheatText(std::string_view existing) {
  // Finds the first byte below 0x20 other than tab, LF or CR.
  const auto control = std::find_if(existing.begin(), existing.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 && c != '\t' && c != '\n' && c != '\r';
  });
  if (control == existing.end()) return std::nullopt;
  // The message gives the byte in hex and its offset from the start of the text.
  return "it is not text, so not a cheat file (it holds the byte " + PaddedHex(static_cast<unsigned char>(*control), 2) +
         " at offset " + std::to_string(control - existing.begin()) + ")";
}

}  // namespace

// Each format's row supplies its own check.
std::optional<std::string> WhyNotInFormat(CheatFormat format, const CheatCode& code) {
  return FormatRow(format).whyNot(code);
}

std::optional<std::string> AddToCheatText(CheatFormat format, std::string_view existing,
                                          const CheatFileEntries& entries, std::string& whyNot) {
  if (entries.codes.empty()) {
    whyNot = "there is no code to write";
    return std::nullopt;
  }
  // Existing text is checked before the codes, so a non-text file is refused whatever they are.
  if (auto why = WhyNotCheatText(existing)) {
    whyNot = std::move(*why);
    return std::nullopt;
  }
  // The writers below take every code as one their format holds.
  for (const CheatCode& code : entries.codes) {
    // The first code the format cannot hold refuses the whole set, with that code's reason.
    if (auto why = WhyNotInFormat(format, code)) {
      whyNot = std::move(*why);
      return std::nullopt;
    }
  }
  return FormatRow(format).add(existing, entries, whyNot);
}

std::string GameNameOfState(std::string_view statePath, const states::StateMap& map) {
  std::string name = Utf8FromPath(PathFromUtf8(statePath).filename());
  const std::string lower = Lowercase(name);
  // Looks in the lowercased name: "lives.state1" gives "lives". A match at position 0 is skipped
  // so the name never comes out empty.
  if (map.format == states::StateFormat::RetroArch) {
    if (const std::size_t at = lower.rfind(".state"); at != std::string::npos && at > 0) return name.substr(0, at);
  }
  if (map.format == states::StateFormat::Mednafen) {
    // In "lives.<key>.mc0" the last dot is 33 characters after the dot before the key: 38 - 33 =
    // 5, so the result is "lives".
    if (MednafenKeyFromStateName(statePath)) return name.substr(0, name.rfind('.') - 33);
  }
  const std::size_t dot = name.rfind('.');
  // A name whose only dot is its first character is kept whole.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string CheatFileName(CheatFormat format, const states::StateMap& map, std::string_view gameName) {
  return FormatRow(format).fileName(map, gameName);
}

std::optional<std::string> CheatFolderBesideState(CheatFormat format, std::string_view statePath) {
  const CheatFormatRow& row = FormatRow(format);
  std::filesystem::path folder = PathFromUtf8(statePath).parent_path();
  // Climbs at most the row's number of levels. For ".../fcs/lives.fc0" the parent "fcs" matches,
  // giving ".../cheats".
  for (int level = 0; level < row.statesFolderLevels && !folder.empty(); ++level) {
    if (Lowercase(Utf8FromPath(folder.filename())) == row.statesFolder) {
      return Utf8FromPath(folder.parent_path() / "cheats");
    }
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
  // A failure to begin is a read or write problem, not a refusal.
  if (!rewrite) return CheatFileProblem{false, path + ": " + why};
  const auto size = static_cast<std::uintmax_t>(rewrite->StampAtBegin().identity.size);
  // Size comes from the stamp taken at Begin, so an oversized file is refused before any byte is
  // read.
  if (size > kLargestCheatFile) {
    return CheatFileProblem{true, path + " cannot take the cheats: it is " + std::to_string(size) +
                                      " bytes, larger than any cheat file (" + std::to_string(kLargestCheatFile) +
                                      "), so it is some other file"};
  }
  // Read even when it is replaced: a file that is not a cheat file is not replaced by one.
  std::string existing(static_cast<std::size_t>(size), '\0');
  if (!rewrite->Original().ReadAt(0, std::as_writable_bytes(std::span(existing)))) {
    return CheatFileProblem{false, path + " cannot be read: " + rewrite->Original().LastError()};
  }
  std::string whyNot;
  if (replace) {
    // Replacing still requires the old file to be text; only then is its content dropped, so the
    // writer starts from empty.
    if (auto why = WhyNotCheatText(existing)) return CheatFileProblem{true, path + " cannot take the cheats: " + *why};
    existing.clear();
  }
  const auto text = AddToCheatText(format, existing, entries, whyNot);
  if (!text) return CheatFileProblem{true, path + " cannot take the cheats: " + whyNot};
  if (!rewrite->Replacement().WriteAt(0, std::as_bytes(std::span(*text)))) {
    return CheatFileProblem{false, path + " cannot be written: " + rewrite->Replacement().LastError()};
  }
  // Commit compares against the Begin stamp; a file changed meanwhile is left untouched.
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
  // An error in the check leaves `exists` false, so the file takes the new-file path.
  if (std::filesystem::exists(file, error)) {
    if (!std::filesystem::is_regular_file(file, error)) return refused(path + " is not a regular file");
    return RewriteCheatFile(path, format, entries, replace);
  }
  std::string whyNot;
  // A new file's text is built from empty existing text.
  const auto text = AddToCheatText(format, {}, entries, whyNot);
  if (!text) return refused(path + " cannot take the cheats: " + whyNot);
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
  std::string why;
  // The text goes to a path beside the file with the suffix ".vivedezov-new" before taking its
  // place.
  switch (WriteFileDurably(path, *text, path + ".vivedezov-new", false, why)) {
    case DurableWrite::Written:
      return std::nullopt;
    // Another program created the file since the check, so the cheats are added to that file
    // instead.
    case DurableWrite::Taken:
      // Another program (the emulator?) made the file since it was looked
      // for: the cheats are added to it like to any existing file.
      return RewriteCheatFile(path, format, entries, replace);
    case DurableWrite::Failed:
      break;
  }
  // A failed durable write is reported as a write problem, not a refusal.
  return CheatFileProblem{false, why};
}

}  // namespace vivedezov
