// The codes of the bytes a search found, one row each, with the value each
// sets in a box the player may change before the codes are copied or saved:
// the state's value is where a search for lives stopped (the value after
// losing one), not always the one wanted. A code sets its found bytes to the
// value typed (places/cheat_codes.h: WithFoundValue).
#pragma once

#include <QWidget>
#include <cstddef>
#include <vector>

#include "places/cheat_codes.h"

class QLabel;
class QTableWidget;

namespace vivedezov {

class CheatCodeTable : public QWidget {
  Q_OBJECT

 public:
  explicit CheatCodeTable(QWidget* parent = nullptr);

  // Shows the first `mostShown` codes, each with its value ready to change,
  // and a line for the rest and for the bytes found that no code sets.
  void setCodes(const CheatCodes& codes, std::size_t mostShown);

  // Every code, with the values the player typed; a code not shown, or whose
  // box is left empty, sets the state's value.
  [[nodiscard]] std::vector<CheatCode> codes() const;

 private:
  [[nodiscard]] CheatCode codeOfRow(int row) const;
  void showCode(int row);

  std::vector<CheatCode> codes_;
  QTableWidget* tblCodes = nullptr;
  QLabel* lblHint = nullptr;
  QLabel* lblMore = nullptr;
};

}  // namespace vivedezov
