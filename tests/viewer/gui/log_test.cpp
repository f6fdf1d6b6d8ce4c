// The log pane and log saving: the pieces the pane reads, plain text, and
// moving the log through the save dialog (same directory, another file
// system, a confirmed replace, cancel, failure, a gone exchange file).
#include <sys/stat.h>

#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QClipboard>
#include <QPushButton>
#include <memory>

#include "gui_support.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/error_view.h"
#include "viewer/gui/log_move.h"
#include "viewer/gui/viewer_app.h"

namespace {

// Chooses name in the file dialog and confirms. A file dialog does not
// write a selected name into its name field while the field has the focus.
void Choose(QFileDialog* dialog, const QString& name) {
  // This is the object name inside Qt's own file dialog; a native platform dialog would have no
  // such child.
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  QVERIFY(field);
  field->clearFocus();
  dialog->selectFile(name);
  QCOMPARE(dialog->selectedFiles().value(0), name);
  // QFileDialog makes accept protected, but it is public in QDialog, and the virtual call still
  // reaches the file dialog's version.
  static_cast<QDialog*>(dialog)->accept();
}

// Chooses name in the next save dialog, after noting what it started with.
void ChooseInSaveDialog(const QString& name, QString* startedWith = nullptr) {
  // Call this before Save, which returns only after the dialog has closed. The variable behind
  // startedWith is written during Save, so it must still exist then.
  WhenModal<QFileDialog>([name, startedWith](QFileDialog* dialog) {
    if (startedWith) *startedWith = dialog->selectedFiles().value(0);
    Choose(dialog, name);
  });
}

// Gives nanoseconds, so 2 s and 5 ns become 2000000005 and even a quick rewrite shows. A file that
// cannot be examined gives -1.
long long ModificationTime(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
}

// Gives 0 when the path cannot be examined.
dev_t DeviceOf(const QString& path) {
  struct stat st {};
  return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_dev : 0;
}

}  // namespace

class LogTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ViewerSession> session_;
  CViewerApp* App() const { return session_->App(); }
  const GuiScratch& Scratch() const { return session_->Scratch(); }
  // Not owned here; init points it at the new session's document each time.
  CDoc* doc_ = nullptr;
  QString file_, log_;
  QByteArray logBytes_;
  long long fileTime_ = 0;

  // The document keeps the path as bytes in the file system's encoding, so it is decoded before
  // being compared with a QString.
  QString LogPath() const { return QFile::decodeName(QByteArray::fromStdString(doc_->m_strLogPath)); }
  // Blocks while dialogs are open, so whatever is to answer them must be set up first.
  void Save() { QVERIFY(App()->MainWindow()->RouteCommand(ID_FILE_SAVE)); }
  // Saving moves the log only: the document keeps its path and title, and the exchange file its
  // modification time.
  void CheckExchangeFileUntouched() {
    QCOMPARE(doc_->GetPathName(), file_);
    QCOMPARE(doc_->GetTitle(), QStringLiteral("tree_project.stp"));
    QCOMPARE(ModificationTime(file_), fileTime_);
  }

 private slots:
  void init() {
    session_ = std::make_unique<ViewerSession>();
    QVERIFY(session_->Start());
    file_ = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    // Taken before the file is opened, so a write during opening would show as well.
    fileTime_ = ModificationTime(file_);
    doc_ = dynamic_cast<CDoc*>(App()->OpenDocumentFile(file_));
    QVERIFY(doc_);
    log_ = file_ + QStringLiteral(".log");
    QCOMPARE(LogPath(), log_);
    logBytes_ = ReadBytes(log_);
    // ReadBytes gives an empty result for a missing file, so an empty log here would let later
    // comparisons pass on nothing.
    QVERIFY(!logBytes_.isEmpty());
  }
  void cleanup() { session_.reset(); }

  void paneReadsPiecesEachWithALineFeed_data() {
    QTest::addColumn<QByteArray>("log");
    QTest::addColumn<QByteArray>("shown");
    // A piece ends after a line feed or at 998 bytes, and one more line feed follows it. So 998 x
    // and a line end make two pieces, the x and the lone line feed, which gives three line feeds
    // in a row. With 1000 x the second piece is "xx" and its line end.
    const QByteArray x998(998, 'x'), x1000(1000, 'x');
    QTest::newRow("three lines") << QByteArray("a\nbb\nccc\n") << QByteArray("a\n\nbb\n\nccc\n\n");
    QTest::newRow("last line open") << QByteArray("a\nb") << QByteArray("a\n\nb\n");
    QTest::newRow("empty lines") << QByteArray("\n\n") << QByteArray("\n\n\n\n");
    QTest::newRow("998 and its line end") << x998 + "\n" << x998 + "\n\n\n";
    QTest::newRow("1000 cut at 998") << x1000 + "\n" << x998 + "\nxx\n\n";
    QTest::newRow("1996 in two pieces") << QByteArray(1996, 'y') << QByteArray(998, 'y') + "\n" + QByteArray(998, 'y') + "\n";
    QTest::newRow("empty file") << QByteArray() << QByteArray();
  }
  void paneReadsPiecesEachWithALineFeed() {
    QFETCH(QByteArray, log);
    const QString path = Scratch().Write(QStringLiteral("pieces.log"), log);
    std::string text;
    QVERIFY(ReadLogForView(QFile::encodeName(path).toStdString(), text));
    QTEST(QByteArray::fromStdString(text), "shown");
  }

  void paneShowsTheLogAsPlainText() {
    auto* child = qobject_cast<CChildFrame*>(App()->MainWindow()->GetActiveFrame());
    QVERIFY(child);
    std::string expected;
    QVERIFY(ReadLogForView(log_.toStdString(), expected));
    QCOMPARE(child->ErrorView()->toPlainText().toStdString(), expected);

    // Markup in the log (quoted from an input file) stays text; umlauts in
    // Latin-1 are shown as such.
    const QString path = Scratch().Write(QStringLiteral("markup.log"), "<b>bold</b> &amp; <i>x</i>\nGr\xf6\xdf" "e\n");
    CDoc document;
    document.m_strLogPath = QFile::encodeName(path).toStdString();
    CErrorView view;
    view.SetDocument(&document);
    view.OnInitialUpdate();
    QCOMPARE(view.toPlainText(), QString::fromUtf8("<b>bold</b> &amp; <i>x</i>\n\nGröße\n\n"));
    // The text can be edited; the log file stays as written.
    const QByteArray before = ReadBytes(path);
    view.SetCursorPosition(view.Text().size());
    QTest::keyClicks(&view, QStringLiteral("edited"));
    QVERIFY(view.Text().endsWith(QStringLiteral("edited")));
    QCOMPARE(ReadBytes(path), before);
    // A missing log leaves the pane empty.
    CDoc missing;
    missing.m_strLogPath = Scratch().Path(QStringLiteral("none.log")).toStdString();
    CErrorView empty;
    empty.SetDocument(&missing);
    empty.OnInitialUpdate();
    QVERIFY(empty.toPlainText().isEmpty());
  }

  void paneRowsAreTheLogsPieces() {
    // A line of 2000 bytes comes as pieces of 998, 998 and 4 characters,
    // each a row; only the piece with the line end gets an empty row after.
    const QByteArray log = "first\n" + QByteArray(2000, 'x') + "\nlast";
    const QString path = Scratch().Write(QStringLiteral("long.log"), log);
    CDoc document;
    document.m_strLogPath = QFile::encodeName(path).toStdString();
    CErrorView view;
    view.SetDocument(&document);
    view.OnInitialUpdate();
    const QStringList rows = {QStringLiteral("first"), {}, QString(998, QLatin1Char('x')),
                              QString(998, QLatin1Char('x')), QStringLiteral("xxxx"), {},
                              QStringLiteral("last"), {}};
    QCOMPARE(view.LineCount(), rows.size());
    for (qsizetype line = 0; line < rows.size(); ++line) QCOMPARE(view.LineText(line), rows[line]);
  }

  void paneKeysAndWindowKeys() {
    // Ctrl+C, shown beside the close command, copies from the log pane and
    // leaves the document open; the window's own keys still reach it.
    auto* child = qobject_cast<CChildFrame*>(App()->MainWindow()->GetActiveFrame());
    QVERIFY(child);
    CErrorView* view = child->ErrorView();
    App()->MainWindow()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(App()->MainWindow()));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
    Settle();
    QCOMPARE(QGuiApplication::clipboard()->text(), view->Text());
    QVERIFY(!view->Text().isEmpty());
    QCOMPARE(App()->MainWindow()->GetActiveFrame(), child);
    // A letter with Alt opens the window's menu instead of typing.
    const QString text = view->Text();
    QTest::keyClick(view, Qt::Key_D, Qt::AltModifier);
    QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
    QCOMPARE(qobject_cast<QMenu*>(QApplication::activePopupWidget())->title(), QStringLiteral("&Datei"));
    QApplication::activePopupWidget()->close();
    QCOMPARE(view->Text(), text);
  }

  void saveMovesTheLogInItsDirectory() {
    const QString target = Scratch().Path(QStringLiteral("moved.log"));
    QString startedWith;
    ChooseInSaveDialog(target, &startedWith);
    Save();
    QCOMPARE(startedWith, log_);
    QVERIFY(!QFile::exists(log_));
    QCOMPARE(ReadBytes(target), logBytes_);
    QCOMPARE(LogPath(), target);
    CheckExchangeFileUntouched();
    // The next save starts from where the log is now.
    const QString again = Scratch().Path(QStringLiteral("again.log"));
    ChooseInSaveDialog(again, &startedWith);
    Save();
    QCOMPARE(startedWith, target);
    QCOMPARE(ReadBytes(again), logBytes_);
  }

  void cancelledSaveChangesNothing() {
    // Rejecting the dialog must leave the log, its recorded path and the exchange file as they
    // were.
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    Save();
    QCOMPARE(ReadBytes(log_), logBytes_);
    QCOMPARE(LogPath(), log_);
    CheckExchangeFileUntouched();
  }

  void confirmedReplaceReplacesTheFile() {
    const QString target = Scratch().Write(QStringLiteral("old.log"), "an older file\n");
    bool asked = false;
    WhenModal<QFileDialog>([target, &asked](QFileDialog* dialog) {
      // The question about replacing appears while the file dialog is being accepted, so its
      // answer is prepared before Choose. The wait passes over the file dialog, which is not a
      // QMessageBox.
      WhenModal<QMessageBox>([&asked](QMessageBox* box) {
        asked = true;
        box->button(QMessageBox::Yes)->click();
      });
      Choose(dialog, target);
    });
    Save();
    // Without this check a silent overwrite would pass the rest of the test.
    QVERIFY(asked);
    QCOMPARE(ReadBytes(target), logBytes_);
    QVERIFY(!QFile::exists(log_));
    QCOMPARE(LogPath(), target);
  }

  void failedMoveSaysSoAndKeepsThePath() {
    // A file's name used as a directory: no one can create a file there.
    const QString target = Scratch().Write(QStringLiteral("plain"), "a file\n") + QStringLiteral("/moved.log");
    QString message;
    WhenModal<QFileDialog>([target, &message](QFileDialog* dialog) {
      WhenModal<QMessageBox>([&message](QMessageBox* box) {
        message = box->text();
        box->accept();
      });
      Choose(dialog, target);
    });
    Save();
    // Only the beginning is compared; the reason after the line break is left open.
    QVERIFY2(message.startsWith(QStringLiteral("Die Protokolldatei \"%1\" konnte nicht nach \"%2\" verschoben werden:\n")
                                    .arg(log_, target)),
             qPrintable(message));
    QCOMPARE(LogPath(), log_);
    // A failed move must leave the source complete, not half moved.
    QCOMPARE(ReadBytes(log_), logBytes_);
    QVERIFY(!QFile::exists(target));
    CheckExchangeFileUntouched();
  }

  void moveToAnotherFileSystem() {
    // A rename cannot cross file systems, so this test needs a second one to make the move copy
    // the bytes.
    if (!QFileInfo(QStringLiteral("/dev/shm")).isDir() || DeviceOf(QStringLiteral("/dev/shm")) == DeviceOf(log_))
      QSKIP("no /dev/shm on a file system of its own");
    // The process number keeps test runs at the same time from sharing a file.
    const QString target = QStringLiteral("/dev/shm/stepnc-viewer-%1.log").arg(QCoreApplication::applicationPid());
    ChooseInSaveDialog(target);
    Save();
    const QByteArray moved = ReadBytes(target);
    // Removed before the comparisons, since a failing QCOMPARE returns at once and would leave the
    // file outside the scratch directory.
    QFile::remove(target);
    QCOMPARE(moved, logBytes_);
    QVERIFY(!QFile::exists(log_));
    QVERIFY(!QFile::exists(target + QStringLiteral(".part")));
    QCOMPARE(LogPath(), target);
  }

  void goneExchangeFileGoesStraightToTheLog() {
    QVERIFY(QFile::remove(file_));
    const QString target = Scratch().Path(QStringLiteral("kept.log"));
    QString startedWith;
    ChooseInSaveDialog(target, &startedWith);
    Save();
    QCOMPARE(startedWith, log_);
    QCOMPARE(ReadBytes(target), logBytes_);
    QCOMPARE(doc_->GetPathName(), file_);
    QCOMPARE(doc_->GetTitle(), QStringLiteral("tree_project.stp"));
    // Saving the log must not bring the exchange file back.
    QVERIFY(!QFile::exists(file_));
  }

  void moveLogFileCases() {
    // Onto itself: nothing happens.
    QCOMPARE(MoveLogFile(log_.toStdString(), log_.toStdString()), std::string());
    QCOMPARE(ReadBytes(log_), logBytes_);
    // A log that is gone cannot be moved.
    const std::string gone = Scratch().Path(QStringLiteral("gone.log")).toStdString();
    QVERIFY(!MoveLogFile(gone, Scratch().Path(QStringLiteral("x.log")).toStdString()).empty());
    // The failed move must not leave an empty target behind.
    QVERIFY(!QFile::exists(Scratch().Path(QStringLiteral("x.log"))));
  }
};

// Supplies main with the QApplication that the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_MAIN(LogTest)
#include "log_test.moc"
