#include "places/state_map.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>

#include "ranges/range_text.h"

namespace vivedezov::states {
namespace {

using Bytes = std::span<const std::uint8_t>;

// The NES has 2 KiB of CPU work RAM at $0000, the SNES 128 KiB at 7E0000,
// the Genesis 64 KiB of 68000 RAM at FF0000.
constexpr std::int64_t kNesRamSize = 0x800;
constexpr std::int64_t kSnesWramSize = 0x20000;
constexpr std::int64_t kSnesWramBase = 0x7E0000;
constexpr std::int64_t kGenesisRamSize = 0x10000;
constexpr std::int64_t kGenesisRamBase = 0xFF0000;

// bsnes's serializer output begins with "BST1".
constexpr std::uint32_t kBsnesSignature = 0x31545342;

std::uint32_t ReadU32(Bytes bytes, std::int64_t at) {
  const auto* p = bytes.data() + at;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

bool StartsWith(Bytes bytes, std::string_view magic) {
  return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

std::string Hex(std::int64_t value) { return PaddedHex(value, 0); }

// A tag or name as text: printable ASCII up to the first NUL, other bytes as \xNN.
std::string NameOf(Bytes bytes, std::int64_t at, std::int64_t size) {
  std::string name;
  for (std::int64_t i = 0; i < size; ++i) {
    const std::uint8_t c = bytes[static_cast<std::size_t>(at + i)];
    if (c == 0 || (c == 0x1A && i == size - 1 && i > 0)) break;  // NUL padding; Nestopia's "NST\x1a"
    if (c >= 0x20 && c < 0x7F && c != '/') {
      name.push_back(static_cast<char>(c));
    } else {
      std::string code = Hex(c);
      name += "\\x" + std::string(2 - code.size(), '0') + code;
    }
  }
  while (!name.empty() && name.back() == ' ') name.pop_back();  // RetroArch pads its tags with spaces
  return name;
}

// What a reader could not map, in words: which field lied and where.
void Note(StateMap& map, std::string text) { map.notes.push_back(std::move(text)); }

// Where parsing stopped early.
void NoteEnd(StateMap& map, const std::string& text) { Note(map, text + "; the map ends there"); }

std::string At(std::int64_t offset) { return "at " + Hex(offset); }

// Chunk tags are up to four letters, digits or '_', padded with NULs;
// Nestopia's outermost tag ends in 0x1A ("NST\x1a").
bool IsChunkTag(Bytes bytes, std::int64_t at) {
  for (int i = 0; i < 4; ++i) {
    const std::uint8_t c = bytes[static_cast<std::size_t>(at + i)];
    if (c == 0) {
      return i > 0 && std::all_of(bytes.begin() + at + i, bytes.begin() + at + 4, [](auto b) { return b == 0; });
    }
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!letter && !(i == 3 && c == 0x1A)) return false;
  }
  return true;
}

// True when [at, end) is exactly a run of chunks (tag, u32 size, data).
bool FillsWithChunks(Bytes bytes, std::int64_t at, std::int64_t end) {
  if (at == end) return false;
  while (at < end) {
    if (end - at < 8 || !IsChunkTag(bytes, at)) return false;
    const std::int64_t size = ReadU32(bytes, at + 4);
    if (size > end - at - 8) return false;
    at += 8 + size;
  }
  return true;
}

// --- fceux: "FCSX", u32 body size, u32 version, i32 compressed size (-1 when
// stored plain), then sections of an id byte and a u32 size, each holding
// chunks of a 4-byte tag (NUL-padded), a u32 size and the data.

std::string FceuxSectionName(std::uint8_t id) {
  // Section 1 is the CPU's: PC, A, X, Y, S, P and the 2 KiB of RAM.
  if (id == 1) return "CPU";
  return "section " + std::to_string(id);
}

StateMap MapFceux(Bytes bytes) {
  StateMap map{StateFormat::Fceux, {}, {}, {}};
  const std::int64_t fileSize = static_cast<std::int64_t>(bytes.size());
  if (fileSize < 16) {
    NoteEnd(map, "the header is cut short");
    return map;
  }
  std::int64_t end = fileSize;
  const std::int64_t bodySize = ReadU32(bytes, 4);
  if (ReadU32(bytes, 12) != 0xFFFFFFFF && bodySize != fileSize - 16) {
    NoteEnd(map, "the body is compressed (zlib); the map reads the plain state");
    return map;
  }
  if (bodySize != fileSize - 16) {
    NoteEnd(map, "the header gives a body of " + Hex(bodySize) + " bytes, the file holds " + Hex(fileSize - 16));
    end = std::min(end, 16 + bodySize);
  }
  std::int64_t at = 16;
  while (at < end) {
    if (end - at < 5) {
      NoteEnd(map, "a section header " + At(at) + " runs past the end of the file");
      break;
    }
    const std::uint8_t id = bytes[static_cast<std::size_t>(at)];
    const std::int64_t size = ReadU32(bytes, at + 1);
    MapSection section{FceuxSectionName(id), at + 5, size, std::nullopt, {}};
    if (size > end - section.offset) {
      NoteEnd(map, section.name + " " + At(at) + " claims " + Hex(size) + " bytes, past the end of the file");
      break;
    }
    // Most sections hold chunks; a few (such as the screen) are plain data.
    if (FillsWithChunks(bytes, section.offset, section.End())) {
      for (std::int64_t chunk = section.offset; chunk < section.End();) {
        const std::int64_t chunkSize = ReadU32(bytes, chunk + 4);
        section.children.push_back({NameOf(bytes, chunk, 4), chunk + 8, chunkSize, std::nullopt, {}});
        chunk += 8 + chunkSize;
      }
    }
    if (id == 1) {
      for (MapSection& chunk : section.children) {
        if (chunk.name == "RAM" && chunk.length == kNesRamSize) chunk.memory = ConsoleMemory{Console::Nes, 0};
      }
    }
    map.sections.push_back(std::move(section));
    at = map.sections.back().End();
  }
  return map;
}

// --- mednafen: a 32-byte header ("MDFNSVST", u64 time, u32 version, u32 total
// size, u32 preview width and height), the preview image (3 bytes a pixel),
// then sections of a 32-byte NUL-padded name and a u32 size, each holding
// variables of a u8 name length, the name and a u32 size.

constexpr std::int64_t kMednafenHeader = 32;

bool ReadMednafenVariables(Bytes bytes, MapSection& section, StateMap& map) {
  std::int64_t at = section.offset;
  const std::int64_t end = section.End();
  while (at < end) {
    const std::int64_t nameLength = bytes[static_cast<std::size_t>(at)];
    if (nameLength == 0 || end - at < 1 + nameLength + 4) {
      NoteEnd(map, "a variable " + At(at) + " in " + section.name + " runs past the end of its section");
      return false;
    }
    const std::int64_t size = ReadU32(bytes, at + 1 + nameLength);
    const std::int64_t data = at + 1 + nameLength + 4;
    MapSection variable{NameOf(bytes, at + 1, nameLength), data, size, std::nullopt, {}};
    if (size > end - data) {
      NoteEnd(map, "variable " + variable.name + " " + At(at) + " claims " + Hex(size) + " bytes, past the end of " +
                    section.name);
      return false;
    }
    section.children.push_back(std::move(variable));
    at = data + size;
  }
  return true;
}

// The console's work RAM in a mednafen state, by the names its module gives
// it: nes "CPU/RAM" (2 KiB), snes_faust "SNES/WRAM" (128 KiB), md
// "MAIN/work_ram" (64 KiB, in the 68000's byte order), and snes, which keeps
// bsnes's own serializer output in one variable "DATA/OmniCat": bsnes 0.59's
// header (the signature, version 4, the ROM's CRC32 and a 512-byte
// description), then WRAM, whatever RAM the cartridge has.
constexpr std::uint32_t kMednafenBsnesVersion = 4;
constexpr std::int64_t kMednafenBsnesHeader = 0x20C;

void MarkMednafenMemory(Bytes bytes, StateMap& map) {
  for (MapSection& section : map.sections) {
    for (MapSection& variable : section.children) {
      if (section.name == "CPU" && variable.name == "RAM" && variable.length == kNesRamSize) {
        variable.memory = ConsoleMemory{Console::Nes, 0};
        map.core = "nes";
      } else if (section.name == "SNES" && variable.name == "WRAM" && variable.length == kSnesWramSize) {
        variable.memory = ConsoleMemory{Console::Snes, kSnesWramBase};
        map.core = "snes_faust";
      } else if (section.name == "MAIN" && variable.name == "work_ram" && variable.length == kGenesisRamSize) {
        variable.memory = ConsoleMemory{Console::Genesis, kGenesisRamBase};
        map.core = "md";
      } else if (section.name == "DATA" && variable.name == "OmniCat" && variable.length >= 8 &&
                 ReadU32(bytes, variable.offset) == kBsnesSignature) {
        map.core = "snes";
        const std::uint32_t version = ReadU32(bytes, variable.offset + 4);
        if (version != kMednafenBsnesVersion || variable.length < kMednafenBsnesHeader + kSnesWramSize) {
          Note(map, "DATA/OmniCat holds a bsnes state of version " + std::to_string(version) + " and " +
                        Hex(variable.length) + " bytes, not the version " + std::to_string(kMednafenBsnesVersion) +
                        " state Vivedezov knows; its work RAM is not located");
          continue;
        }
        variable.children.push_back({"header", variable.offset, kMednafenBsnesHeader, std::nullopt, {}});
        variable.children.push_back({"WRAM", variable.offset + kMednafenBsnesHeader, kSnesWramSize,
                                     ConsoleMemory{Console::Snes, kSnesWramBase}, {}});
      }
    }
  }
}

StateMap MapMednafen(Bytes bytes) {
  StateMap map{StateFormat::Mednafen, {}, {}, {}};
  const std::int64_t fileSize = static_cast<std::int64_t>(bytes.size());
  if (fileSize < kMednafenHeader) {
    NoteEnd(map, "the header is cut short");
    return map;
  }
  // The top bit of the size field marks a big-endian writer's state.
  std::int64_t end = ReadU32(bytes, 20) & 0x7FFFFFFF;
  if (end != fileSize) {
    NoteEnd(map, "the header gives " + Hex(end) + " bytes, the file holds " + Hex(fileSize));
    end = std::min(end, fileSize);
  }
  std::int64_t at = kMednafenHeader;
  const std::int64_t width = ReadU32(bytes, 24);
  const std::int64_t height = ReadU32(bytes, 28);
  if (width != 0 && height != 0) {
    // Compared by division, so that no product of two 32-bit fields overflows.
    if (width > (end - at) / 3 || height > (end - at) / 3 / width) {
      NoteEnd(map, "the preview image of " + std::to_string(width) + " by " + std::to_string(height) +
                    " pixels runs past the end of the file");
      return map;
    }
    const std::int64_t previewSize = width * height * 3;
    map.sections.push_back({"preview", at, previewSize, std::nullopt, {}});
    at += previewSize;
  }
  while (at < end) {
    if (end - at < 36) {
      NoteEnd(map, "a section header " + At(at) + " runs past the end of the file");
      break;
    }
    const std::int64_t size = ReadU32(bytes, at + 32);
    MapSection section{NameOf(bytes, at, 32), at + 36, size, std::nullopt, {}};
    if (size > end - section.offset) {
      NoteEnd(map, "section " + section.name + " " + At(at) + " claims " + Hex(size) + " bytes, past the end of the file");
      break;
    }
    const bool whole = ReadMednafenVariables(bytes, section, map);
    map.sections.push_back(std::move(section));
    if (!whole) break;
    at = map.sections.back().End();
  }
  MarkMednafenMemory(bytes, map);
  return map;
}

// --- Nestopia (inside RetroArch's MEM chunk): chunks of a 4-byte tag (three
// letters and a NUL) and a u32 size, nested: "NST\x1a" holds "NFO", "CPU",
// "PPU"... and those hold their own. A chunk's data is read as chunks when
// they fill it exactly; otherwise it is data. The CPU's "RAM" chunk is one
// byte saying how it is stored (0: as is) and the 2 KiB of RAM.

// Nestopia nests a few levels deep; deeper chunks are left as data so that a
// hostile file cannot run the recursion out of stack.
constexpr int kMaxNesting = 16;

void ReadNestopiaChunks(Bytes bytes, MapSection& parent, bool inCpu, int depth, StateMap& map) {
  std::int64_t at = parent.offset;
  while (at < parent.End()) {
    const std::int64_t size = ReadU32(bytes, at + 4);
    MapSection chunk{NameOf(bytes, at, 4), at + 8, size, std::nullopt, {}};
    if (FillsWithChunks(bytes, chunk.offset, chunk.End())) {
      if (depth < kMaxNesting) {
        ReadNestopiaChunks(bytes, chunk, chunk.name == "CPU", depth + 1, map);
      } else {
        Note(map, "chunks " + At(chunk.offset) + " nest deeper than " + std::to_string(kMaxNesting) +
                      " levels; they are shown as data");
      }
    } else if (inCpu && chunk.name == "RAM" && size == kNesRamSize + 1 && bytes[static_cast<std::size_t>(chunk.offset)] == 0) {
      // The byte before the RAM says it is stored as is.
      chunk.offset += 1;
      chunk.length -= 1;
      chunk.memory = ConsoleMemory{Console::Nes, 0};
    }
    parent.children.push_back(std::move(chunk));
    at += 8 + size;
  }
}

// --- bsnes-mercury (bsnes v094, inside RetroArch's MEM chunk): the signature,
// version 27, the ROM's SHA-256 as 64 hexadecimal digits, a 512-byte
// description and a 16-byte profile name; then the cartridge's RAM, the
// system's two fields (region, expansion port: 0 or 1 each) and the rest of
// the system's and the CPU's state (the same size in every profile); then
// WRAM. The state does not say how much RAM the cartridge has: it is what the
// state holds beyond the profile's size for a cartridge without RAM or
// coprocessor, taken only when it is a size cartridge RAM has and the system's
// fields behind it read as they must. Otherwise WRAM is not located.
struct BsnesProfile {
  std::string_view name;
  std::int64_t sizeWithoutCartridgeRam;
};
constexpr BsnesProfile kBsnesProfiles[] = {{"Accuracy", 0x46B94}, {"Balanced", 0x5BC28}, {"Performance", 0x4E5AD}};
constexpr std::uint32_t kBsnesMercuryVersion = 27;
constexpr std::int64_t kBsnesMercuryHeader = 0x258;
constexpr std::int64_t kBsnesMercuryProfileAt = 0x248;
constexpr std::int64_t kBsnesMercurySystemAndCpu = 0x284B;
constexpr std::int64_t kSmallestCartridgeRam = 0x800;
constexpr std::int64_t kLargestCartridgeRam = 0x20000;

void ReadBsnesMercury(Bytes bytes, MapSection& mem, StateMap& map) {
  map.core = "bsnes-mercury";
  const auto notLocated = [&](const std::string& why) {
    Note(map, "MEM holds a bsnes-mercury state " + why + "; its work RAM is not located");
  };
  if (mem.length < kBsnesMercuryHeader) return notLocated("cut short in its header");
  const std::uint32_t version = ReadU32(bytes, mem.offset + 4);
  if (version != kBsnesMercuryVersion) {
    return notLocated("of serializer version " + std::to_string(version) + " (Vivedezov knows version " +
                      std::to_string(kBsnesMercuryVersion) + ")");
  }
  const std::string profileName = NameOf(bytes, mem.offset + kBsnesMercuryProfileAt, 16);
  const auto* profile = std::find_if(std::begin(kBsnesProfiles), std::end(kBsnesProfiles),
                                     [&](const BsnesProfile& known) { return known.name == profileName; });
  if (profile == std::end(kBsnesProfiles)) return notLocated("of the unknown profile '" + profileName + "'");
  const std::int64_t cartridgeRam = mem.length - profile->sizeWithoutCartridgeRam;
  const bool ramSize = cartridgeRam == 0 || (cartridgeRam >= kSmallestCartridgeRam &&
                                             cartridgeRam <= kLargestCartridgeRam &&
                                             std::has_single_bit(static_cast<std::uint64_t>(cartridgeRam)));
  if (!ramSize) {
    return notLocated("of " + Hex(mem.length) + " bytes, which is not the " + std::string(profile->name) +
                      " profile's size plus a cartridge RAM's (a coprocessor's state?)");
  }
  const std::int64_t system = mem.offset + kBsnesMercuryHeader + cartridgeRam;
  if (ReadU32(bytes, system) > 1 || ReadU32(bytes, system + 4) > 1) {
    return notLocated("whose system fields " + At(system) + " are not what they must be");
  }
  mem.children.push_back({"header", mem.offset, kBsnesMercuryHeader, std::nullopt, {}});
  if (cartridgeRam > 0) mem.children.push_back({"cartridge RAM", mem.offset + kBsnesMercuryHeader, cartridgeRam, std::nullopt, {}});
  mem.children.push_back({"system and CPU", system, kBsnesMercurySystemAndCpu, std::nullopt, {}});
  mem.children.push_back({"WRAM", system + kBsnesMercurySystemAndCpu, kSnesWramSize,
                          ConsoleMemory{Console::Snes, kSnesWramBase}, {}});
}

// --- RetroArch: "RASTATE", a version byte (1), then chunks of a 4-byte tag
// and a u32 size, each padded to a multiple of 8 bytes, until "END ".

StateMap MapRetroArch(Bytes bytes) {
  StateMap map{StateFormat::RetroArch, {}, {}, {}};
  const std::int64_t end = static_cast<std::int64_t>(bytes.size());
  std::int64_t at = 8;
  while (at < end) {
    if (end - at < 8) {
      NoteEnd(map, "a chunk header " + At(at) + " runs past the end of the file");
      break;
    }
    const std::int64_t size = ReadU32(bytes, at + 4);
    MapSection chunk{NameOf(bytes, at, 4), at + 8, size, std::nullopt, {}};
    if (size > end - chunk.offset) {
      NoteEnd(map, "chunk " + chunk.name + " " + At(at) + " claims " + Hex(size) + " bytes, past the end of the file");
      break;
    }
    const bool last = chunk.name == "END";
    if (chunk.name == "MEM" && size >= 8 && StartsWith(bytes.subspan(static_cast<std::size_t>(chunk.offset)), "NST\x1a") &&
        FillsWithChunks(bytes, chunk.offset, chunk.End())) {
      map.core = "Nestopia";
      ReadNestopiaChunks(bytes, chunk, false, 1, map);
    } else if (chunk.name == "MEM" && size >= 4 && ReadU32(bytes, chunk.offset) == kBsnesSignature) {
      ReadBsnesMercury(bytes, chunk, map);
    }
    map.sections.push_back(std::move(chunk));
    if (last) break;
    at += 8 + (size + 7) / 8 * 8;
  }
  return map;
}

// --- ZSNES and Kega Fusion: the fixed blocks of the conversion formulas, in
// file order. The first block names the console's work RAM.

StateMap FixedLayout(std::int64_t fileSize, SaveStateKind kind) {
  StateMap map{kind == SaveStateKind::Zsnes ? StateFormat::Zsnes : StateFormat::Fusion, {}, {}, {}};
  const Console console = kind == SaveStateKind::Zsnes ? Console::Snes : Console::Genesis;
  std::vector<MapSection> blocks;
  for (const FormulaBlock& block : kFormulaBlocks) {
    if (block.kind != kind) continue;
    std::string name = block.parBase == 0x7E0000 ? "WRAM" : block.parBase == 0xFF0000 ? "RAM" : "";
    if (name.empty()) {
      const std::int64_t length = std::int64_t{block.lastFileOffset} - block.firstFileOffset + 1;
      name = WriteConsoleAddress(console, block.parBase) + "-" + WriteConsoleAddress(console, block.parBase + length - 1);
    }
    blocks.push_back({name, block.firstFileOffset, std::int64_t{block.lastFileOffset} - block.firstFileOffset + 1,
                      ConsoleMemory{console, block.parBase}, {}});
  }
  std::sort(blocks.begin(), blocks.end(), [](const auto& a, const auto& b) { return a.offset < b.offset; });
  for (MapSection& block : blocks) {
    if (block.End() > fileSize) {
      NoteEnd(map, block.name + " (" + Hex(block.offset) + " to " + Hex(block.End() - 1) + ") lies past the end of the file");
      break;
    }
    map.sections.push_back(std::move(block));
  }
  return map;
}

// The innermost section holding `offset`, with the path to it.
const MapSection* Innermost(const std::vector<MapSection>& sections, std::int64_t offset, std::string& path) {
  for (const MapSection& section : sections) {
    if (offset < section.offset || offset >= section.End()) continue;
    path += path.empty() ? section.name : "/" + section.name;
    const MapSection* inner = Innermost(section.children, offset, path);
    return inner ? inner : &section;
  }
  return nullptr;
}

// The first offset after `offset` where the innermost section may change: the
// nearest section border (start or end) above it, at any depth.
std::int64_t NextBorder(const std::vector<MapSection>& sections, std::int64_t offset, std::int64_t limit) {
  std::int64_t next = limit;
  for (const MapSection& section : sections) {
    if (section.offset > offset) next = std::min(next, section.offset);
    if (section.End() > offset) next = std::min(next, section.End());
    if (section.offset <= offset && offset < section.End()) next = std::min(next, NextBorder(section.children, offset, next));
  }
  return next;
}

}  // namespace

std::optional<StateMap> MapState(std::span<const std::uint8_t> plain, std::optional<SaveStateKind> fixedLayout) {
  if (StartsWith(plain, "FCSX")) return MapFceux(plain);
  if (StartsWith(plain, "MDFNSVST")) return MapMednafen(plain);
  if (StartsWith(plain, std::string_view("RASTATE\x01", 8))) return MapRetroArch(plain);
  if (fixedLayout) return FixedLayout(static_cast<std::int64_t>(plain.size()), *fixedLayout);
  return std::nullopt;
}

StateMap MapFixedLayout(std::int64_t fileSize, SaveStateKind kind) { return FixedLayout(fileSize, kind); }

std::string_view FormatName(StateFormat format) {
  switch (format) {
    case StateFormat::Fceux: return "fceux";
    case StateFormat::Mednafen: return "mednafen";
    case StateFormat::RetroArch: return "RetroArch";
    case StateFormat::Zsnes: return "ZSNES";
    case StateFormat::Fusion: return "Kega Fusion";
  }
  return "";
}

std::string WriteConsoleAddress(Console console, std::int64_t address) {
  const std::string padded = PaddedHex(address, console == Console::Nes ? 4 : 6);
  return console == Console::Nes ? "$" + padded : padded;
}

std::vector<Place> DescribeRange(const StateMap& map, const ByteRange& offsets) {
  std::vector<Place> places;
  // One below the largest offset, so that "one past the end" stays representable.
  const std::int64_t end = std::min(offsets.last, std::numeric_limits<std::int64_t>::max() - 1) + 1;
  std::int64_t at = offsets.first;
  while (at < end) {
    Place place;
    const MapSection* section = Innermost(map.sections, at, place.path);
    const std::int64_t last = NextBorder(map.sections, at, end) - 1;
    place.offsets = {at, last};
    if (section) {
      place.offsetInSection = at - section->offset;
      place.memory = section->memory;
      if (section->memory) place.consoleFirst = section->memory->base + place.offsetInSection;
    }
    places.push_back(std::move(place));
    at = last + 1;
  }
  return places;
}

std::string WritePlace(const Place& place, bool useHex) {
  if (place.path.empty()) return "(no section)";
  std::string text = place.path + "+";
  text += useHex ? Hex(place.offsetInSection) : std::to_string(place.offsetInSection);
  if (place.memory && place.consoleFirst) {
    text += " " + WriteConsoleAddress(place.memory->console, *place.consoleFirst);
    if (place.offsets.Length() > 1) {
      text += "-" + WriteConsoleAddress(place.memory->console, *place.consoleFirst + place.offsets.Length() - 1);
    }
  }
  return text;
}

}  // namespace vivedezov::states
