// The save-state ranges that map onto cheat-device (PAR) code addresses, one
// row a block, in the order the Conversion Formulas text lists them. Both the
// formulas text and address conversion read this one table.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace vivedezov {

enum class SaveStateKind { Zsnes, Fusion };

struct FormulaBlock {
  SaveStateKind kind;
  std::string_view heading;       // the line before the block, empty if none
  std::string_view rangeLiteral;  // opens the block's first line; fixed hex text
  std::int32_t firstFileOffset;   // zero-based offset in the save-state file
  std::int32_t lastFileOffset;    // inclusive
  std::int32_t parBase;           // the PAR address of the block's first byte
};

inline constexpr std::array<FormulaBlock, 4> kFormulaBlocks{{
    {SaveStateKind::Zsnes, "SNES: ZSNES *.ZS? Files",
     "For 7E0000 to 7FFFFF PAR codes(Address needs to be greater than or equal to ", 0xC13, 0x20C12, 0x7E0000},
    {SaveStateKind::Zsnes, "", "For 400000 to 407FFF PAR codes(Address needs to be greater than or equal to ",
     0x41D34, 0x49D33, 0x400000},
    {SaveStateKind::Zsnes, "", "For 303000 to 3037FF PAR codes(Address needs to be greater than or equal to ",
     0x41533, 0x41D32, 0x303000},
    {SaveStateKind::Fusion, "Genesis: Fusion *.GS? Files",
     "For FF0000 to FFFFFF PAR codes(Address needs to be greater than or equal to ", 0x2478, 0x12477, 0xFF0000},
}};

}  // namespace vivedezov
