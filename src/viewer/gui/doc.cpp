// The viewer's document: the open with its progress, and log saving.
#include "viewer/gui/doc.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>
#include <atomic>
#include <thread>

#include "viewer/gui/log_move.h"

namespace {

// Opens an exchange file on a worker thread while the window's thread keeps painting, and moves
// the log on save. OnOpenDocument lets the base class check that the file can be opened, then
// RunOpen hands the pipeline to the thread and handles events until it ends. The two threads share
// a SharedProgress: the worker writes the phase and counts and reads the cancel flag, which the
// window's thread sets. A count of running opens, shared by all documents, holds back Navigation
// meanwhile.
int g_progressDelay = 500;
std::atomic<int> g_opening{0};

// Written by the thread of the open, read by the window's thread.
class SharedProgress : public OpenProgress {
 public:
  // The phase is stored last, with release, and the readers load it first, with acquire: whoever
  // sees kLoading also sees a total stored for it. A false return passes the user's cancel on to
  // the open.
  bool Continue(Phase p, int64_t d, int64_t t) override {
    total.store(t, std::memory_order_relaxed);
    done.store(d, std::memory_order_relaxed);
    phase.store(p, std::memory_order_release);
    return !cancelled.load(std::memory_order_acquire);
  }
  std::atomic<int> phase{-1};
  std::atomic<int64_t> done{0}, total{0};
  std::atomic<bool> cancelled{false};
};

QString ProgressText(const QString& fileName, const SharedProgress& progress) {
  const int phase = progress.phase.load(std::memory_order_acquire);
  if (phase == OpenProgress::kLoading)
    return QStringLiteral("%1\nInstanz %2 von %3 wird geladen...")
        .arg(fileName)
        .arg(progress.done.load(std::memory_order_relaxed))
        .arg(progress.total.load(std::memory_order_relaxed));
  if (phase == OpenProgress::kScanning) return QStringLiteral("%1\nDatei wird durchsucht...").arg(fileName);
  return QStringLiteral("%1\nDatei wird geöffnet...").arg(fileName);
}

void ShowProgress(QProgressDialog& dialog, const QString& fileName, const SharedProgress& progress) {
  const int phase = progress.phase.load(std::memory_order_acquire);
  const int64_t total = progress.total.load(std::memory_order_relaxed);
  dialog.setLabelText(ProgressText(fileName, progress));
  if (phase == OpenProgress::kLoading && total > 0) {
    // The bar counts in thousandths: int is too small for the largest files.
    dialog.setRange(0, 1000);
    // The product is formed in 64 bits before the division, and the test above keeps total from
    // being zero. With 250 of 2000 instances done the bar stands at 125 of 1000.
    dialog.setValue(static_cast<int>(progress.done.load(std::memory_order_relaxed) * 1000 / total));
  } else {
    // A range of 0 to 0 makes Qt show a busy bar without a percentage.
    dialog.setRange(0, 0);
  }
}

}  // namespace

OpenProgressNotifier& OpenProgressNotifier::Instance() {
  static OpenProgressNotifier notifier;
  return notifier;
}

CDoc::CDoc() = default;
CDoc::~CDoc() = default;

void CDoc::SetProgressDelay(int milliseconds) { g_progressDelay = milliseconds; }

InstanceNavigation* CDoc::Navigation() {
  // Made on first use and kept. While any open runs nothing new is built, since the runtime then
  // belongs to that open's thread; a later call makes it.
  if (!m_pNavigation && m_pFileScope && !IsOpening()) m_pNavigation = std::make_unique<InstanceNavigation>(m_pFileScope);
  return m_pNavigation.get();
}

bool CDoc::IsOpening() { return g_opening.load() > 0; }

void CDoc::Serialize(DocArchive&) {}

std::shared_ptr<const std::vector<CheckFinding>> CDoc::Findings() const {
  if (!m_pCheck) return std::make_shared<const std::vector<CheckFinding>>();
  // The returned pointer points at the findings but shares ownership of the whole FileCheck, so
  // the list stays alive for a caller even after m_pCheck is replaced.
  return {m_pCheck, &m_pCheck->findings};
}

bool CDoc::OnNewDocument() { return Document::OnNewDocument(); }

bool CDoc::OnOpenDocument(const QString& path) {
  // The base class has already reported a file it could not open, so no second message follows.
  if (!Document::OnOpenDocument(path)) return false;
  if (RunOpen(QFile::encodeName(path))) return true;
  // Where the log tells why, or the user cancelled, nothing more is said;
  // a log that could not be made or written needs saying.
  const bool logTells = m_failure == StepNcOpenFailure::kReading || m_failure == StepNcOpenFailure::kInputUnreadable;
  if (!WasCancelled() && !logTells)
    if (DocApplication* app = DocApplication::Instance())
      app->ReportMessage(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.\n%2")
                             .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(m_strFailure.c_str())));
  return false;
}

bool CDoc::RunOpen(const QByteArray& path) {
  const QString fileName = QFileInfo(QFile::decodeName(path)).fileName();
  // Declared before the dialog, so it outlives the dialog's cancel handler, which holds a
  // reference to it.
  SharedProgress progress;
  SetProgress(&progress);
  ++g_opening;

  std::unique_ptr<QProgressDialog> dialog;
  auto showDialog = [&]() {
    DocApplication* app = DocApplication::Instance();
    QWidget* parent = app ? app->MainWindow() : nullptr;
    dialog = std::make_unique<QProgressDialog>(ProgressText(fileName, progress), QStringLiteral("Abbrechen"), 0, 0,
                                               parent);
    dialog->setWindowTitle(QStringLiteral("Öffnen"));
    dialog->setWindowModality(Qt::ApplicationModal);
    // Without these two settings Qt would reset and hide the dialog when the bar reaches its end;
    // it has to stay until the open is over.
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    QObject::connect(dialog.get(), &QProgressDialog::canceled, [&progress]() { progress.cancelled = true; });
    dialog->show();
    emit OpenProgressNotifier::Instance().progressShown(dialog.get());
  };
  if (g_progressDelay <= 0) showDialog();

  // The runtime works on the open's thread alone until it ends; this thread
  // only keeps the windows painted and the dialog current. Before the
  // dialog shows, input waits, so nothing can start a second open.
  std::atomic<bool> finished{false};
  bool opened = false;
  std::thread worker([&]() {
    auto check = std::make_shared<FileCheck>(OpenAndCheck(*this, path.toStdString()));
    opened = check->opened;
    m_pCheck = std::move(check);
    // Stored after opened and m_pCheck, with release: once the window's thread reads true, both
    // results are there for it. The empty call posted next wakes the event loop, which may be
    // waiting.
    finished.store(true, std::memory_order_release);
    QMetaObject::invokeMethod(qApp, []() {}, Qt::QueuedConnection);
  });
  QElapsedTimer clock;
  clock.start();
  QTimer tick;
  // Wakes the loop below every 40 ms even when no other event arrives, so the delay is checked and
  // the bar moves on.
  tick.start(40);
  while (!finished.load(std::memory_order_acquire)) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents |
                                    (dialog ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents));
    if (finished.load(std::memory_order_acquire)) break;
    if (!dialog && clock.elapsed() >= g_progressDelay) showDialog();
    if (dialog && !progress.cancelled) ShowProgress(*dialog, fileName, progress);
  }
  // The thread uses this document and locals of this function, so it has to be joined before the
  // count drops, the progress is detached and the function returns.
  worker.join();
  --g_opening;
  SetProgress(nullptr);
  return opened;
}

bool CDoc::OnSaveDocument(const QString&) {
  DocApplication* app = DocApplication::Instance();
  const QString logPath = QFile::decodeName(QByteArray::fromStdString(m_strLogPath));
  QFileDialog dialog(app ? app->MainWindow() : nullptr, QStringLiteral("Speichern unter"));
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  dialog.setDirectory(QFileInfo(logPath).absolutePath());
  dialog.selectFile(logPath);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return true;
  const QString chosen = dialog.selectedFiles().first();
  const std::string target = QFile::encodeName(chosen).toStdString();
  const std::string failure = MoveLogFile(m_strLogPath, target);
  if (failure.empty()) {
    m_strLogPath = target;
  } else if (app) {
    // The log stays where it is, and the document keeps pointing at it.
    app->ReportMessage(QStringLiteral("Die Protokolldatei \"%1\" konnte nicht nach \"%2\" verschoben werden:\n%3")
                           .arg(QDir::toNativeSeparators(logPath), QDir::toNativeSeparators(chosen),
                                QString::fromLocal8Bit(failure.c_str())));
  }
  return true;
}
