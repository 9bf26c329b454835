// The main window's controls: kind, name, caption, place, size and tab index,
// in twips (1/1440 inch; 15 twips are one pixel at 96 dots per inch), measured
// from the top left of the client area below the menu bar.
#pragma once

#include <Qt>
#include <array>
#include <string_view>

namespace vivedezov {

inline constexpr int kTwipsPerPixel = 15;

[[nodiscard]] constexpr int PixelsFromTwips(int twips) { return twips / kTwipsPerPixel; }

enum class ControlKind { Label, Drives, Directories, Files, TextBox, Button, CheckBox };

struct ControlLayout {
  std::string_view name;
  ControlKind kind;
  std::string_view caption;  // a label's, button's or check box's starting text
  int left;
  int top;
  int width;
  int height;
  int tabIndex;  // focus order; labels take no focus
  Qt::AlignmentFlag alignment = Qt::AlignLeft;  // of a label's text
};

inline constexpr int kClientWidthTwips = 6615;
inline constexpr int kClientHeightTwips = 7215;

// Row by row from the top, left to right.
inline constexpr auto kForm1Controls = [] {
  using enum ControlKind;
  return std::array{
      ControlLayout{"Label5", Label, "Copy From:", 120, 120, 1095, 255, 22},
      ControlLayout{"Label4", Label, "Copy To:", 3480, 120, 975, 255, 21},
      ControlLayout{"Drive1", Drives, "", 120, 360, 3015, 315, 0},
      ControlLayout{"Drive2", Drives, "", 3480, 360, 3015, 315, 1},
      ControlLayout{"Dir1", Directories, "", 120, 720, 3015, 1440, 2},
      ControlLayout{"Dir2", Directories, "", 3480, 720, 3015, 1440, 3},
      ControlLayout{"File1", Files, "", 120, 2160, 3015, 2820, 4},
      ControlLayout{"File2", Files, "", 3480, 2160, 3015, 2820, 5},
      ControlLayout{"Label1", Label, "Start Address:", 120, 5040, 1095, 255, 18},
      ControlLayout{"Label2", Label, "End Address:", 3480, 5040, 975, 255, 19},
      ControlLayout{"txtStartAddress", TextBox, "", 120, 5280, 3015, 375, 6},
      ControlLayout{"txtEndAddress", TextBox, "", 3480, 5280, 3015, 375, 7},
      ControlLayout{"Label3", Label, "File Size:", 120, 5760, 735, 255, 20},
      ControlLayout{"lblLOF1", Label, "", 1080, 5760, 1095, 255, 9},
      ControlLayout{"lblStatus", Label, "Waiting", 2760, 5760, 1095, 255, 16, Qt::AlignHCenter},
      ControlLayout{"lblLOF2", Label, "", 4440, 5760, 1095, 255, 10},
      ControlLayout{"lblFile1", Label, "", 120, 6240, 2415, 375, 13, Qt::AlignRight},
      ControlLayout{"cmdCopyData", Button, "Copy Data", 2640, 6240, 1335, 375, 8},
      ControlLayout{"lblFile2", Label, "", 4080, 6240, 2415, 375, 14, Qt::AlignRight},
      ControlLayout{"chkMatchPath", CheckBox, "Make Paths Match", 120, 6720, 1695, 375, 15},
      ControlLayout{"cmdBackupFile", Button, "Backup File 2", 1800, 6720, 1335, 375, 11},
      ControlLayout{"cmdRestoreFile", Button, "Restore File 2", 3480, 6720, 1335, 375, 12},
      ControlLayout{"chkScrollMatch", CheckBox, "Match Scrolling", 4920, 6720, 1455, 375, 17},
  };
}();

// Every place and size is a whole number of pixels.
static_assert([] {
  for (const ControlLayout& c : kForm1Controls) {
    for (int twips : {c.left, c.top, c.width, c.height}) {
      if (twips % kTwipsPerPixel != 0) return false;
    }
  }
  return kClientWidthTwips % kTwipsPerPixel == 0 && kClientHeightTwips % kTwipsPerPixel == 0;
}());

}  // namespace vivedezov
