#include "find_bytes_dialog.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QStackedWidget>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "byte_strip.h"
#include "cheat_code_table.h"
#include "save_cheat_dialog.h"
#include "places/par_address.h"
#include "ranges/range_text.h"
#include "places/state_places.h"

namespace vivedezov {
namespace {

// A list of thousands of ranges tells a player nothing and is slow to fill;
// the strip shows them all.
constexpr int kListedRanges = 200;

// Codes for every one of thousands of bytes are of no use in a list; the
// command line writes them all.
constexpr std::size_t kListedCodes = 64;

QString FromStd(const std::string& text) { return QString::fromStdString(text); }

QString Count(std::int64_t count, const char* one, const char* many) {
  return QString("%1 %2").arg(count).arg(count == 1 ? one : many);
}

QPushButton* Button(const QString& caption, const char* name) {
  auto* button = new QPushButton(caption);
  button->setObjectName(name);
  button->setAutoDefault(false);
  return button;
}

QLabel* WrappingLabel(const char* name) {
  auto* label = new QLabel;
  label->setObjectName(name);
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);  // file names may hold '<'
  return label;
}

}  // namespace

FindBytesDialog::FindBytesDialog(Context context, QWidget* parent) : QDialog(parent), context_(std::move(context)) {
  setObjectName("FindBytesDialog");
  setWindowTitle("Find the Bytes");
  setAttribute(Qt::WA_DeleteOnClose);
  setModal(false);
  buildControls();
  openSession();
}

FindBytesDialog::~FindBytesDialog() {
  // Only when the window itself goes while a read runs: the session must not
  // be destroyed under the worker.
  if (worker_ != nullptr) worker_->wait();
}

void FindBytesDialog::buildControls() {
  lblFiles = WrappingLabel("lblFiles");
  lblFiles->setText(QString("File 1 (source): %1\nFile 2 (target): %2")
                        .arg(QFileInfo(context_.sourcePath).fileName(), QFileInfo(context_.targetPath).fileName()));
  lblSummary = WrappingLabel("lblSummary");
  strip = new ByteStrip;
  strip->setObjectName("strip");
  strip->setToolTip("The whole save-state, first byte on the left");
  auto* legend = WrappingLabel("lblLegend");
  legend->setTextFormat(Qt::RichText);  // fixed text of the program's own
  legend->setText("<span style='color:#969696'>&#9632;</span> differing bytes &nbsp; "
                  "<span style='color:#286edc'>&#9632;</span> in File 2 now &nbsp; "
                  "<span style='color:#d72828'>&#9632;</span> found");
  barReading = new QProgressBar;
  barReading->setObjectName("barReading");
  barReading->setTextVisible(false);
  barReading->hide();

  // Before the search: Start, or Resume and Start Over for a stored one.
  auto* startPage = new QWidget;
  auto* startRow = new QHBoxLayout(startPage);
  cmdStart = Button("Start", "cmdStart");
  cmdResume = Button("Resume", "cmdResume");
  cmdStartOver = Button("Start Over", "cmdStartOver");
  startRow->addStretch();
  for (QPushButton* button : {cmdStart, cmdResume, cmdStartOver}) {
    button->hide();
    startRow->addWidget(button);
  }
  connect(cmdStart, &QPushButton::clicked, this, [this] { start(false); });
  connect(cmdResume, &QPushButton::clicked, this, [this] { start(false); });
  connect(cmdStartOver, &QPushButton::clicked, this, [this] { start(true); });

  // Each step: the question, its three answers, where the search stands.
  auto* questionPage = new QWidget;
  auto* questionColumn = new QVBoxLayout(questionPage);
  questionColumn->setContentsMargins(0, 0, 0, 0);
  lblQuestion = WrappingLabel("lblQuestion");
  auto* answers = new QHBoxLayout;
  cmdYes = Button("Yes", "cmdYes");
  cmdNo = Button("No", "cmdNo");
  cmdCantTell = Button("Can't Tell", "cmdCantTell");
  answers->addStretch();
  for (QPushButton* button : {cmdYes, cmdNo, cmdCantTell}) answers->addWidget(button);
  connect(cmdYes, &QPushButton::clicked, this, [this] { answer(EffectAnswer::Present); });
  connect(cmdNo, &QPushButton::clicked, this, [this] { answer(EffectAnswer::Absent); });
  connect(cmdCantTell, &QPushButton::clicked, this, [this] { answer(EffectAnswer::Unknown); });
  barSteps = new QProgressBar;
  barSteps->setObjectName("barSteps");
  barSteps->setTextVisible(false);
  lblStep = WrappingLabel("lblStep");
  lstCandidate = new QListWidget;
  lstCandidate->setObjectName("lstCandidate");
  // The line that says what a check is wraps within the dialog's width
  // instead of running under a horizontal scroll bar.
  lstCandidate->setWordWrap(true);
  lstCandidate->setResizeMode(QListView::Adjust);
  lstCandidate->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  questionColumn->addWidget(lblQuestion);
  questionColumn->addLayout(answers);
  questionColumn->addWidget(barSteps);
  questionColumn->addWidget(lblStep);
  questionColumn->addWidget(lstCandidate);

  // The end: the bytes found and what becomes of File 2.
  auto* resultPage = new QWidget;
  auto* resultColumn = new QVBoxLayout(resultPage);
  resultColumn->setContentsMargins(0, 0, 0, 0);
  lblResult = WrappingLabel("lblResult");
  lstFound = new QListWidget;
  lstFound->setObjectName("lstFound");
  auto* endings = new QHBoxLayout;
  cmdKeep = Button("Keep in File 2", "cmdKeep");
  cmdPutBack = Button("Put File 2 Back", "cmdPutBack");
  cmdUseAsAddresses = Button("Use as Addresses", "cmdUseAsAddresses");
  endings->addStretch();
  for (QPushButton* button : {cmdKeep, cmdPutBack, cmdUseAsAddresses}) endings->addWidget(button);
  connect(cmdKeep, &QPushButton::clicked, this, [this] { finish(BisectSession::Ending::KeepFound, false); });
  connect(cmdPutBack, &QPushButton::clicked, this, [this] { finish(BisectSession::Ending::PutBack, false); });
  connect(cmdUseAsAddresses, &QPushButton::clicked, this, [this] { finish(BisectSession::Ending::PutBack, true); });
  lblCodes = WrappingLabel("lblCodes");
  codeTable = new CheatCodeTable;
  codeTable->setObjectName("codeTable");
  auto* codeButtons = new QHBoxLayout;
  cmdCopyCodes = Button("Copy Codes", "cmdCopyCodes");
  cmdSaveCheat = Button("Save Cheat File...", "cmdSaveCheat");
  codeButtons->addStretch();
  codeButtons->addWidget(cmdCopyCodes);
  codeButtons->addWidget(cmdSaveCheat);
  connect(cmdCopyCodes, &QPushButton::clicked, this, [this] { copyCodes(); });
  connect(cmdSaveCheat, &QPushButton::clicked, this, [this] { saveCheatFile(); });
  resultColumn->addWidget(lblResult);
  resultColumn->addWidget(lstFound);
  resultColumn->addWidget(lblCodes);
  resultColumn->addWidget(codeTable);
  resultColumn->addLayout(codeButtons);
  resultColumn->addLayout(endings);

  pages = new QStackedWidget;
  pages->setObjectName("pages");
  pages->addWidget(startPage);
  pages->addWidget(questionPage);
  pages->addWidget(resultPage);

  lblMessage = WrappingLabel("lblMessage");
  lblMessage->hide();

  auto* column = new QVBoxLayout(this);
  column->addWidget(lblFiles);
  column->addWidget(lblSummary);
  column->addWidget(strip);
  column->addWidget(legend);
  buildReloadControls(*column);
  column->addWidget(barReading);
  column->addWidget(pages, 1);
  column->addWidget(lblReload);
  column->addWidget(lblMessage);
  resize(480, 560);

  bindKey(Qt::Key_Y, cmdYes);
  bindKey(Qt::Key_N, cmdNo);
  bindKey(Qt::Key_U, cmdCantTell);
  bindKey(Qt::Key_K, cmdKeep);
  bindKey(Qt::Key_P, cmdPutBack);
}

// A plain letter answers, wherever the focus is in the dialog. The button's
// own shortcut would click it only after a short animation; this clicks at
// once, and only a button that is on show and enabled.
void FindBytesDialog::bindKey(Qt::Key key, QPushButton* button) {
  auto* shortcut = new QShortcut(QKeySequence(key), this);
  connect(shortcut, &QShortcut::activated, button, [button] {
    if (button->isVisible() && button->isEnabled()) button->click();
  });
}

void FindBytesDialog::showPage(Page page) { pages->setCurrentIndex(static_cast<int>(page)); }

BisectPaths FindBytesDialog::paths() const {
  const std::string target = context_.targetPath.toStdString();
  return BisectPaths{context_.sourcePath.toStdString(), target, DefaultStatePath(target)};
}

void FindBytesDialog::openSession() {
  showPage(Page::Start);
  lblSummary->setText("Comparing the two files...");
  session_ = std::make_unique<BisectSession>(paths());
  runInBackground([session = session_.get(), progress = progressReporter()] { return session->Open(progress); },
                  [this](const std::optional<Problem>& problem) {
                    if (problem) {
                      lblSummary->setText("The search cannot start.");
                      showProblem(FromStd(problem->message));
                      session_.reset();
                      return;
                    }
                    showPreview();
                  });
}

void FindBytesDialog::showPreview() {
  const BisectPreview& preview = session_->Preview();
  const auto named = [](const QString& path, const std::string& container) {
    const QString name = QFileInfo(path).fileName();
    return container == "plain" ? name : QString("%1 (%2)").arg(name, FromStd(container));
  };
  lblFiles->setText(QString("File 1 (source): %1\nFile 2 (target): %2")
                        .arg(named(context_.sourcePath, preview.sourceContainer),
                             named(context_.targetPath, preview.targetContainer)));
  QString text = QString("%1 %2 in %3. The search takes %4; each step is one load of File 2 in the emulator.")
                     .arg(Count(preview.differingBytes, "byte", "bytes"), preview.differingBytes == 1 ? "differs" : "differ",
                          Count(static_cast<std::int64_t>(preview.differing.size()), "range", "ranges"),
                          FromStd(session_->EstimateText()));
  if (preview.stored) {
    text += QString("\nA search of these files is stored after %1: resume it, or start over.")
                .arg(Count(preview.storedAnswers, "answer", "answers"));
  }
  lblSummary->setText(text);
  strip->setFileSize(preview.fileSize);
  strip->setRanges(ByteStrip::Layer::Differing, preview.differing);
  cmdStart->setVisible(!preview.stored);
  cmdResume->setVisible(preview.stored);
  cmdStartOver->setVisible(preview.stored);
  QPushButton* enter = preview.stored ? cmdResume : cmdStart;
  enter->setDefault(true);
  enter->setFocus();
}

void FindBytesDialog::start(bool startOver) {
  if (!session_) return;
  if (startOver) {
    // The stored search ends first (File 2 gets its original bytes back), so
    // that the backup taken for the new search holds the original.
    runInBackground(
        [this] {
          session_->Pause();
          std::string done;
          return BisectSession::Reset(paths(), false, done);
        },
        [this](const std::optional<Problem>& problem) {
          if (problem) return showProblem(FromStd(problem->message));
          startFresh();
        });
    return;
  }
  if (!session_->Preview().stored && !context_.backUpTarget(context_.targetPath)) return;
  runInBackground(thenNext([session = session_.get(), progress = progressReporter()] {
                    return session->Start(false, progress);
                  }),
                  [this](const std::optional<Problem>& problem) {
                    if (problem) return showProblem(FromStd(problem->message));
                    holding_ = true;
                    session_->Done() ? showResult() : showQuestion();
                  });
}

void FindBytesDialog::startFresh() {
  if (!context_.backUpTarget(context_.targetPath)) return;
  session_ = std::make_unique<BisectSession>(paths());
  runInBackground(
      thenNext([session = session_.get(), progress = progressReporter()]() -> std::optional<Problem> {
        if (auto problem = session->Open(progress)) return problem;
        return session->Start(false, progress);
      }),
      [this](const std::optional<Problem>& problem) {
        if (problem) return showProblem(FromStd(problem->message));
        holding_ = true;
        showQuestion();
      });
}

void FindBytesDialog::answer(EffectAnswer answer) {
  if (!session_ || session_->Done() || busy()) return;
  runInBackground(thenNext([session = session_.get(), answer] { return session->Answer(answer); }),
                  [this](const std::optional<Problem>& problem) {
                    if (problem) {
                      // A failed check, a run of "can't tell" or a changed
                      // File 2: the engine has stopped; it says why.
                      stopQuestions();
                      return showProblem(FromStd(problem->message));
                    }
                    session_->Done() ? showResult() : showQuestion();
                  });
}

void FindBytesDialog::showQuestion() {
  showPage(Page::Question);
  const QString target = QFileInfo(context_.targetPath).fileName();
  if (announceReport_ && announceReport_->loaded) {
    lblQuestion->setText(QString("%1 has loaded %2. Is the effect there?").arg(cmbReload->currentText(), target));
  } else {
    lblQuestion->setText(QString("Load %1 in the emulator. Is the effect there?").arg(target));
  }
  QString step = QString("Step %1 of about %2").arg(session_->Step()).arg(session_->ExpectedSteps());
  if (const std::string note = session_->EstimateNote(); !note.empty()) step += QString(" (%1)").arg(FromStd(note));
  lblStep->setText(step);
  showReload();
  barSteps->setMaximum(static_cast<int>(session_->ExpectedSteps()));
  barSteps->setValue(static_cast<int>(session_->AnsweredSteps()));
  lstCandidate->clear();
  switch (session_->Question()) {
    case BisectQuestion::WithoutAny:
      lstCandidate->addItem("A check: File 2 as it is, without any byte of File 1. The effect must be absent.");
      break;
    case BisectQuestion::WithAll:
      lstCandidate->addItem(QString("A check: File 2 with all %1 from File 1. The effect must be there.")
                                .arg(Count(CountBytes(session_->Differing()), "differing byte", "differing bytes")));
      break;
    default: {
      const ByteRanges candidate = session_->Candidate();
      lstCandidate->addItem(QString("File 2 holds %1 from File 1 (of %2 still in question):")
                                .arg(Count(CountBytes(candidate), "byte", "bytes"),
                                     Count(CountBytes(session_->Undecided()), "byte", "bytes")));
      fillRangeList(*lstCandidate, JoinTouching(candidate), false);
    }
  }
  refreshStrip();
  cmdYes->setFocus();
}

void FindBytesDialog::showResult() {
  showPage(Page::Result);
  const ByteRanges& found = session_->Found();
  lblResult->setText(QString("Found after %1: the effect needs %2.")
                         .arg(Count(session_->AnsweredSteps(), "step", "steps"),
                              Count(CountBytes(found), "byte", "bytes")));
  lstFound->clear();
  fillRangeList(*lstFound, JoinTouching(found), true);
  showCodes();
  barSteps->setValue(barSteps->maximum());
  refreshStrip();
  cmdPutBack->setDefault(true);
  cmdPutBack->setFocus();
}

void FindBytesDialog::finish(BisectSession::Ending ending, bool thenUseAsAddresses) {
  if (!session_ || !session_->Done() || busy()) return;
  runInBackground([session = session_.get(), ending] { return session->Finish(ending); },
                  [this, ending, thenUseAsAddresses](const std::optional<Problem>& problem) {
                    if (problem) return showProblem(FromStd(problem->message));
                    holding_ = false;
                    for (QPushButton* button : {cmdKeep, cmdPutBack, cmdUseAsAddresses}) button->setEnabled(false);
                    const ByteRanges found = JoinTouching(session_->Found());
                    if (thenUseAsAddresses && !found.empty()) {
                      const auto address = [this](std::int64_t offset) {
                        std::string text;
                        AppendAddress(text, offset + (context_.startAtZero ? 0 : 1), context_.useHex);
                        return FromStd(text);
                      };
                      context_.useAsAddresses(address(found.front().first), address(found.front().last));
                      close();
                      return;
                    }
                    lblMessage->setText(ending == BisectSession::Ending::KeepFound
                                            ? "File 2 keeps exactly the bytes found from File 1."
                                            : "File 2 has its original bytes back.");
                    lblMessage->show();
                  });
}

std::function<std::optional<Problem>()> FindBytesDialog::thenNext(std::function<std::optional<Problem>()> work) {
  return [work = std::move(work), codes = codes_, session = session_.get(), announce = announceWork(),
          kind = GuessSaveStateKind(context_.targetPath.toStdString())]() -> std::optional<Problem> {
    auto problem = work();
    if (problem) return problem;
    if (session->Done()) {
      *codes = session->FoundCodes(kind);
    } else {
      announce();
    }
    return problem;
  };
}

void FindBytesDialog::showCodes() {
  const std::optional<CheatCodes>& codes = *codes_;
  if (!codes || codes->codes.empty()) {
    lblCodes->setText(codes ? "No codes: the bytes found are not in the console's memory."
                            : "No codes: the format of the files does not tell where the console's memory lies.");
  } else {
    lblCodes->setText("Codes that set them to File 1's values:");
  }
  codeTable->setCodes(codes.value_or(CheatCodes{}), kListedCodes);
  const bool any = codes && !codes->codes.empty();
  cmdCopyCodes->setEnabled(any);
  const states::StateMap* map = session_ ? session_->Map() : nullptr;
  cmdSaveCheat->setEnabled(any && map != nullptr && FormatOfState(*map).has_value());
}

void FindBytesDialog::copyCodes() {
  if (!codes_->has_value()) return;
  QString text;
  // The codes alone, as an emulator's code box takes them; the notes stay in
  // the list.
  for (const CheatCode& code : codeTable->codes()) text += FromStd(WriteCode(code)) + '\n';
  QGuiApplication::clipboard()->setText(text);
  lblMessage->setText(QString("%1 copied.").arg(Count(static_cast<std::int64_t>((*codes_)->codes.size()), "code", "codes")));
  lblMessage->show();
}

void FindBytesDialog::saveCheatFile() {
  const states::StateMap* map = session_ ? session_->Map() : nullptr;
  if (!codes_->has_value() || map == nullptr) return;
  auto* dialog = new SaveCheatDialog({codeTable->codes(), *map, context_.sourcePath, context_.targetPath}, this);
  dialog->setModal(true);
  dialog->show();
}

void FindBytesDialog::showProblem(const QString& text) {
  lblMessage->setText(text);
  lblMessage->show();
}

void FindBytesDialog::stopQuestions() {
  holding_ = false;
  for (QPushButton* button : {cmdYes, cmdNo, cmdCantTell}) button->setEnabled(false);
}

void FindBytesDialog::refreshStrip() {
  if (!session_) return;
  strip->setRanges(ByteStrip::Layer::Differing, session_->Differing());
  const bool done = session_->Done();
  strip->setRanges(ByteStrip::Layer::Candidate, done ? ByteRanges{} : session_->Candidate());
  strip->setRanges(ByteStrip::Layer::Found, done ? session_->Found() : ByteRanges{});
}

QString FindBytesDialog::rangeText(const ByteRange& range) const {
  std::string text;
  AppendRangeText(text, range, context_.useHex, context_.startAtZero);
  return FromStd(text);
}

void FindBytesDialog::fillRangeList(QListWidget& list, const ByteRanges& ranges, bool withPlaces) const {
  const auto kind = GuessSaveStateKind(context_.targetPath.toStdString());
  const states::StateMap* map = withPlaces && session_ ? session_->Map() : nullptr;
  int listed = 0;
  for (const ByteRange& range : ranges) {
    if (listed++ == kListedRanges) {
      list.addItem(QString("... and %1 more").arg(Count(static_cast<std::int64_t>(ranges.size()) - kListedRanges,
                                                        "range", "ranges")));
      break;
    }
    // A found range that crosses sections is one line per section, as bisect
    // writes it, with the console address where it lies in the console's RAM.
    for (const PlacedRange& piece : PlaceRange(range, map, context_.useHex)) {
      QString line = rangeText(piece.offsets);
      if (!piece.place.empty()) line += ' ' + FromStd(piece.place);
      if (withPlaces && kind) line += FromStd(ParAddressesText(piece.offsets, *kind));
      list.addItem(line);
    }
  }
}

void FindBytesDialog::runInBackground(std::function<std::optional<Problem>()> work,
                                      std::function<void(const std::optional<Problem>&)> then) {
  if (busy()) return;
  auto result = std::make_shared<std::optional<Problem>>();
  worker_ = QThread::create([work = std::move(work), result] { *result = work(); });
  connect(worker_, &QThread::finished, this, [this, result, then = std::move(then)] {
    worker_->deleteLater();
    worker_ = nullptr;
    setBusy(false);
    if (closing_) {
      // Closed while the worker ran: pause now (the state file stays).
      if (session_) session_->Pause();
      deleteLater();
      return;
    }
    then(*result);
  });
  setBusy(true);
  worker_->start();
}

void FindBytesDialog::setBusy(bool busy) {
  barReading->setVisible(busy);
  barReading->setRange(0, 0);  // moving until the first progress report
  pages->setEnabled(!busy);
  reloadRow->setEnabled(!busy);  // the worker may be using the emulator's link
}

// Called on the worker thread. The dialog outlives every worker it starts
// (it waits for it, or deletes itself only after it ends), so posting to it
// is safe.
ReadProgress FindBytesDialog::progressReporter() {
  auto lastPercent = std::make_shared<int>(-1);
  return [this, lastPercent](std::int64_t done, std::int64_t total) {
    // Closing the dialog stops a long read instead of waiting for it.
    if (closing_.load()) return false;
    const int percent = total > 0 ? static_cast<int>(done * 100 / total) : 100;
    if (percent == *lastPercent) return true;
    *lastPercent = percent;
    QMetaObject::invokeMethod(
        this,
        [this, percent] {
          barReading->setRange(0, 100);
          barReading->setValue(percent);
        },
        Qt::QueuedConnection);
    return true;
  };
}

void FindBytesDialog::closeEvent(QCloseEvent* event) {
  if (busy()) {
    // The worker cannot be stopped half-way; the dialog goes when it ends.
    closing_ = true;
    hide();
    event->ignore();
    return;
  }
  if (session_) session_->Pause();  // the state file stays for Resume
  holding_ = false;
  event->accept();
}

// Esc closes the dialog like its frame: a pause.
void FindBytesDialog::reject() { close(); }

// --- The emulator in the loop: "Load each candidate in:" ---------------------

namespace {

enum ReloadIndex { kByHand = 0, kRetroArch = 1, kFceux = 2 };

}  // namespace

void FindBytesDialog::buildReloadControls(QVBoxLayout& column) {
  reloadRow = new QWidget;
  reloadRow->setObjectName("reloadRow");
  auto* row = new QHBoxLayout(reloadRow);
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel("Load each candidate in:");
  cmbReload = new QComboBox;
  cmbReload->setObjectName("cmbReload");
  cmbReload->addItems({"(by hand)", "RetroArch", "fceux"});
  label->setBuddy(cmbReload);
  edtRetroArch = new QLineEdit(QString("127.0.0.1:%1").arg(retroarch::kDefaultPort));
  edtRetroArch->setObjectName("edtRetroArch");
  edtRetroArch->setToolTip("Where RetroArch listens for network commands (host:port)");
  cmdSaveScript = Button("Save Script...", "cmdSaveScript");
  cmdSaveScript->setToolTip(QString("Saves %1, the script that makes fceux load each candidate")
                                .arg(FromStd(std::string(fceux::kScriptName))));
  cmdLoadAgain = Button("Load Again", "cmdLoadAgain");
  cmdLoadAgain->setToolTip("Asks the emulator once more to load File 2 as it is now");
  row->addWidget(label);
  row->addWidget(cmbReload);
  row->addWidget(edtRetroArch, 1);
  row->addWidget(cmdSaveScript);
  row->addWidget(cmdLoadAgain);
  row->addStretch();
  lblReloadHow = WrappingLabel("lblReloadHow");
  lblReload = WrappingLabel("lblReload");
  lblReload->hide();
  column.addWidget(reloadRow);
  column.addWidget(lblReloadHow);

  connect(cmbReload, &QComboBox::currentIndexChanged, this, [this] { chooseReload(); });
  connect(edtRetroArch, &QLineEdit::editingFinished, this, [this] {
    if (cmbReload->currentIndex() == kRetroArch) chooseReload();
  });
  connect(cmdSaveScript, &QPushButton::clicked, this, [this] { saveFceuxScript(); });
  connect(cmdLoadAgain, &QPushButton::clicked, this, [this] { loadAgain(); });
  // Answers given in fceux arrive as a file: looked for while a question is shown.
  emulatorAnswers = new QTimer(this);
  emulatorAnswers->setInterval(50);
  connect(emulatorAnswers, &QTimer::timeout, this, [this] { takeEmulatorAnswer(); });
  showReloadHow();
}

void FindBytesDialog::showReloadHow() {
  const int way = cmbReload->currentIndex();
  edtRetroArch->setVisible(way == kRetroArch);
  cmdSaveScript->setVisible(way == kFceux);
  cmdLoadAgain->setVisible(way != kByHand);
  switch (way) {
    case kRetroArch:
      lblReloadHow->setText(
          "RetroArch loads File 2 by itself at each step and shows the step over the game when Settings > Network > "
          "Network Commands is on, File 2 is the slot file it loads, and Settings > User Interface > Pause Content "
          "When Not Active is off (so it runs while you answer here, with the two windows side by side).");
      break;
    case kFceux:
      lblReloadHow->setText(QString("Save the script, then in fceux choose File > Load Lua Script (on Windows "
                                    "File > Lua > New Lua Script Window), Browse to %1 and Start (Run): fceux "
                                    "loads each candidate by itself, and Y, N and U answer there too.")
                                .arg(FromStd(std::string(fceux::kScriptName))));
      break;
    default:
      lblReloadHow->setText("Load File 2 in the emulator yourself at each step; with mednafen, which takes no "
                            "commands from outside, this is the only way.");
  }
  if (way == kFceux) {
    emulatorAnswers->start();
  } else {
    emulatorAnswers->stop();
  }
}

std::unique_ptr<EmulatorReload> FindBytesDialog::connectEmulator(QString& problem) const {
  switch (cmbReload->currentIndex()) {
    case kRetroArch: {
      std::string host;
      std::uint16_t port = 0;
      if (!retroarch::ParseHostPort(edtRetroArch->text().trimmed().toStdString(), host, port)) {
        problem = QString("\"%1\" is not a host and port for RetroArch, such as 127.0.0.1:55355.").arg(edtRetroArch->text());
        return nullptr;
      }
      std::string error;
      auto emulator = ConnectRetroArch(host, port, error);
      if (!emulator) problem = QString("RetroArch cannot be reached: %1.").arg(FromStd(error));
      return emulator;
    }
    case kFceux:
      return ConnectFceux(context_.fceuxFolder.isEmpty() ? fceux::ExchangeFolder()
                                                         : context_.fceuxFolder.toStdString());
    default:
      return nullptr;
  }
}

// A new choice: the old link goes, the new one is checked at once, and a
// candidate already in File 2 is announced to it.
void FindBytesDialog::chooseReload() {
  if (busy()) return;
  showReloadHow();
  QString problem;
  emulator_ = connectEmulator(problem);
  checkReport_.reset();
  announceReport_.reset();
  if (!emulator_) {
    if (!problem.isEmpty()) checkReport_ = std::make_shared<ReloadReport>(ReloadReport{false, problem.toStdString()});
    showReload();
    return;
  }
  auto check = std::make_shared<ReloadReport>();
  checkReport_ = check;
  const bool candidateShown = session_ && holding_ && !session_->Done() && pages->currentIndex() == int(Page::Question);
  std::function<void()> announce = candidateShown ? announceWork() : std::function<void()>([] {});
  runInBackground(
      [emulator = emulator_.get(), target = context_.targetPath.toStdString(), check, announce] {
        *check = emulator->Check(target);
        announce();
        return std::optional<Problem>();
      },
      [this, candidateShown](const std::optional<Problem>&) { candidateShown ? showQuestion() : showReload(); });
}

std::function<void()> FindBytesDialog::announceWork() {
  announceReport_.reset();
  if (!emulator_ || !session_) return [] {};
  auto report = std::make_shared<ReloadReport>();
  announceReport_ = report;
  return [emulator = emulator_.get(), session = session_.get(), target = context_.targetPath.toStdString(), report] {
    *report = emulator->Announce(target, StepMessage(session->Step(), session->ExpectedSteps()));
  };
}

void FindBytesDialog::showReload() {
  QStringList lines;
  // What the check found stays on show while it is a problem; good news only
  // until the first candidate is loaded.
  // An emulator that gave no reply at all is named once, by the line of the
  // candidate it did not take.
  const bool saidAgain = checkReport_ && checkReport_->unanswered && announceReport_ && announceReport_->unanswered;
  if (checkReport_ && !checkReport_->line.empty() && (!checkReport_->loaded || !announceReport_) && !saidAgain) {
    lines << FromStd(checkReport_->line);
  }
  if (announceReport_ && !announceReport_->loaded) lines << FromStd(announceReport_->line);
  lblReload->setText(lines.join('\n'));
  lblReload->setVisible(!lines.isEmpty() && cmbReload->currentIndex() != kByHand);
  cmdLoadAgain->setEnabled(emulator_ && session_ && holding_ && !session_->Done());
}

void FindBytesDialog::loadAgain() {
  if (busy() || !emulator_ || !session_ || session_->Done() || !holding_) return;
  runInBackground(
      [announce = announceWork()] {
        announce();
        return std::optional<Problem>();
      },
      [this](const std::optional<Problem>&) { showQuestion(); });
}

void FindBytesDialog::takeEmulatorAnswer() {
  if (busy() || !emulator_ || !session_ || session_->Done() || !holding_ || !cmdYes->isEnabled() ||
      pages->currentIndex() != int(Page::Question)) {
    return;
  }
  if (const auto given = emulator_->TakeAnswer()) answer(*given);
}

void FindBytesDialog::saveFceuxScript() {
  const QString suggested = QDir::home().filePath(FromStd(std::string(fceux::kScriptName)));
  const QString path = context_.chooseScriptPath
                           ? context_.chooseScriptPath(suggested)
                           : QFileDialog::getSaveFileName(this, "Save the fceux Script", suggested, "Lua scripts (*.lua)");
  if (path.isEmpty()) return;
  const std::string_view script = fceux::HelperScript();
  QSaveFile file(path);
  const bool written = file.open(QIODevice::WriteOnly) &&
                       file.write(script.data(), static_cast<qint64>(script.size())) == static_cast<qint64>(script.size());
  if (!written) file.cancelWriting();  // a short write must not replace the file
  if (!written || !file.commit()) {
    showProblem(QString("The script cannot be saved as %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    return;
  }
  showProblem(QString("Saved %1.").arg(QDir::toNativeSeparators(path)));
}

// --- end of the emulator in the loop ---------------------------------------

}  // namespace vivedezov
