#include "app/exit_prompt.h"

namespace vivedezov {

QString BuildExitPromptText(const QString& backedUpPath) {
  const QString lineBreak = QStringLiteral("\r\n");
  return QStringLiteral("There is an existing backup of ") + lineBreak + QLatin1Char('"') + backedUpPath +
         QLatin1Char('"') + lineBreak + lineBreak +
         QStringLiteral("Would you like to restore the backup of this file before exiting?") + lineBreak + lineBreak +
         QStringLiteral("Press cancel to avoid exiting the program.");
}

bool RunExitLoop(bool backupHeld, bool& restoreFailed, const std::function<ExitAnswer()>& ask,
                 const std::function<void()>& restore) {
  do {
    restoreFailed = false;
    if (backupHeld) {
      switch (ask()) {
        case ExitAnswer::Yes:
          restore();
          break;
        case ExitAnswer::No:
          break;
        case ExitAnswer::Cancel:
          return false;
      }
    }
  } while (restoreFailed);
  return true;
}

}  // namespace vivedezov
