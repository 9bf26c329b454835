// "Save Cheat File": writes the codes of a search's result into the cheat
// file of the emulator that made the save-states, with the name and in the
// folder where that emulator looks for it. An existing file is added to by
// default; replacing it is a choice the player makes in the dialog.
#pragma once

#include <QDialog>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "places/cheat_codes.h"
#include "places/cheat_files.h"
#include "places/state_map.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

namespace vivedezov {

class SaveCheatDialog : public QDialog {
  Q_OBJECT

 public:
  struct Context {
    std::vector<CheatCode> codes;
    states::StateMap map;  // the states' map: their emulator and its core
    QString statePath;     // File 1, the state that shows the effect
    QString otherStatePath;  // File 2: its name may carry mednafen's key too
  };

  // Needs a map whose emulator has a cheat format (FormatOfState).
  explicit SaveCheatDialog(Context context, QWidget* parent = nullptr);

 private:
  void buildControls();
  void suggestFile();
  void refreshChoices();
  void browseGame();
  void browseFile();
  void save();
  [[nodiscard]] CheatFormat format() const;
  // mednafen's game from the states' names, or from the game file named.
  [[nodiscard]] std::optional<MednafenGame> game(QString& problem) const;

  Context context_;
  std::optional<MednafenGame> gameFromStates_;

  QComboBox* cboFormat = nullptr;
  QLineEdit* txtName = nullptr;
  QLabel* lblGame = nullptr;
  QLineEdit* txtGame = nullptr;
  QPushButton* cmdBrowseGame = nullptr;
  QLineEdit* txtFile = nullptr;
  QPushButton* cmdBrowseFile = nullptr;
  QRadioButton* optAdd = nullptr;
  QRadioButton* optReplace = nullptr;
  QLabel* lblNote = nullptr;
  QLabel* lblResult = nullptr;
  QPushButton* cmdSave = nullptr;
};

}  // namespace vivedezov
