// "Find the Bytes": the guided search for the bytes that carry an effect, in
// the window. It is a face of the same engine as `vivedezov-cli bisect`
// (BisectSession) and uses the same state file, so a search begun in one can
// be resumed in the other. Every call into the engine runs on a worker thread:
// the window stays usable while large files are read.
#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "places/cheat_codes.h"
#include "search/bisect_session.h"
#include "search/emulator_reload.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QTimer;
class QVBoxLayout;
class QListWidget;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QThread;

namespace vivedezov {

class ByteStrip;
class CheatCodeTable;

class FindBytesDialog : public QDialog {
  Q_OBJECT

 public:
  // What the dialog needs from the main window.
  struct Context {
    QString sourcePath;
    QString targetPath;
    bool useHex = true;       // the window's numbering, for the ranges shown
    bool startAtZero = true;
    // Backs up the target as "Backup File 2" does; false when that failed
    // (the window has said so).
    std::function<bool(const QString& targetPath)> backUpTarget;
    // Puts a found range into the address boxes.
    std::function<void(const QString& start, const QString& end)> useAsAddresses;
    // Asks where to save fceux's helper script (a file dialog unless set);
    // an empty answer saves nothing.
    std::function<QString(const QString& suggestedPath)> chooseScriptPath;
    // Where fceux's helper script and Vivedezov meet (fceux::ExchangeFolder()
    // unless set).
    QString fceuxFolder;
  };

  explicit FindBytesDialog(Context context, QWidget* parent = nullptr);
  ~FindBytesDialog() override;

  // True from the first candidate written until the search is finished,
  // paused or stopped: the target holds a candidate and must not be copied
  // into by anything else.
  [[nodiscard]] bool holdsTarget() const { return holding_; }
  [[nodiscard]] const QString& targetPath() const { return context_.targetPath; }
  [[nodiscard]] const QString& sourcePath() const { return context_.sourcePath; }
  // True while a worker thread is reading or writing.
  [[nodiscard]] bool busy() const { return worker_ != nullptr; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  enum class Page { Start, Question, Result };

  void buildControls();
  void bindKey(Qt::Key key, QPushButton* button);
  void showPage(Page page);
  void openSession();
  void showPreview();
  void start(bool startOver);
  void startFresh();
  void answer(EffectAnswer answer);
  void finish(BisectSession::Ending ending, bool thenUseAsAddresses);
  void showQuestion();
  void showResult();
  void showProblem(const QString& text);
  void stopQuestions();
  void refreshStrip();

  // Runs `work` on a worker thread, then `then` on this thread. Controls are
  // disabled meanwhile; only one runs at a time.
  void runInBackground(std::function<std::optional<Problem>()> work,
                       std::function<void(const std::optional<Problem>&)> then);
  void setBusy(bool busy);
  [[nodiscard]] ReadProgress progressReporter();
  [[nodiscard]] BisectPaths paths() const;
  [[nodiscard]] QString rangeText(const ByteRange& range) const;
  void fillRangeList(QListWidget& list, const ByteRanges& ranges, bool withPlaces) const;
  // The worker's part of a step, then what follows it there: the next
  // candidate told to the emulator while the search goes on, or, once it is
  // done, the codes of the bytes found, read from File 1 while the session
  // still holds it.
  [[nodiscard]] std::function<std::optional<Problem>()> thenNext(std::function<std::optional<Problem>()> work);
  void showCodes();
  void copyCodes();
  void saveCheatFile();

  // The emulator in the loop: "Load each candidate in:".
  void buildReloadControls(QVBoxLayout& column);
  void chooseReload();
  void showReloadHow();
  [[nodiscard]] std::unique_ptr<EmulatorReload> connectEmulator(QString& problem) const;
  // Work for the worker thread after a candidate was written: tells the
  // emulator, and keeps its report for showReload.
  [[nodiscard]] std::function<void()> announceWork();
  void showReload();
  void loadAgain();
  void takeEmulatorAnswer();
  void saveFceuxScript();

  Context context_;
  std::unique_ptr<BisectSession> session_;
  std::shared_ptr<std::optional<CheatCodes>> codes_ = std::make_shared<std::optional<CheatCodes>>();
  QThread* worker_ = nullptr;
  bool holding_ = false;
  // Closed while a worker runs: a read stops, and the dialog goes when the
  // worker ends. Read by the worker too.
  std::atomic<bool> closing_ = false;

  QLabel* lblFiles = nullptr;
  QLabel* lblSummary = nullptr;
  ByteStrip* strip = nullptr;
  QStackedWidget* pages = nullptr;
  QPushButton* cmdStart = nullptr;
  QPushButton* cmdResume = nullptr;
  QPushButton* cmdStartOver = nullptr;
  QLabel* lblQuestion = nullptr;
  QPushButton* cmdYes = nullptr;
  QPushButton* cmdNo = nullptr;
  QPushButton* cmdCantTell = nullptr;
  QProgressBar* barSteps = nullptr;
  QLabel* lblStep = nullptr;
  QListWidget* lstCandidate = nullptr;
  QLabel* lblResult = nullptr;
  QListWidget* lstFound = nullptr;
  QPushButton* cmdKeep = nullptr;
  QPushButton* cmdPutBack = nullptr;
  QPushButton* cmdUseAsAddresses = nullptr;
  QLabel* lblCodes = nullptr;
  CheatCodeTable* codeTable = nullptr;
  QPushButton* cmdCopyCodes = nullptr;
  QPushButton* cmdSaveCheat = nullptr;
  QLabel* lblMessage = nullptr;
  QProgressBar* barReading = nullptr;

  // The emulator in the loop. `emulator_` is used on the worker thread while
  // one runs, on this thread otherwise.
  std::unique_ptr<EmulatorReload> emulator_;
  std::shared_ptr<ReloadReport> checkReport_;     // what the emulator's check found
  std::shared_ptr<ReloadReport> announceReport_;  // how the last announcement went
  QWidget* reloadRow = nullptr;
  QComboBox* cmbReload = nullptr;
  QLineEdit* edtRetroArch = nullptr;
  QPushButton* cmdSaveScript = nullptr;
  QLabel* lblReloadHow = nullptr;
  QLabel* lblReload = nullptr;
  QPushButton* cmdLoadAgain = nullptr;
  QTimer* emulatorAnswers = nullptr;
};

}  // namespace vivedezov
