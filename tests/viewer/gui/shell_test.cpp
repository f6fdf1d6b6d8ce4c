// The application shell: start-up, the two menus, document windows and
// their split, titles, opening (twice, dropped, failed, cancelled), closing,
// the recently used files and the command line.
#include <QAction>
#include <QImage>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>
#include <memory>

#include "gui_support.h"
#include "viewer/gui/command_line.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/error_view.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"

namespace {

// A menu as text: one line per popup, its items separated by " | ", each
// "text=id", a separator as "-".
QStringList MenuLines(const QList<QMenu*>& menus) {
  // The id is read from the action's data and the text is kept whole, tab and key name included. A
  // popup "&?" holding "&Info" with id 57664 gives "&?: &Info=57664".
  QStringList lines;
  for (QMenu* menu : menus) {
    QStringList items;
    for (QAction* action : menu->actions())
      items.append(action->isSeparator() ? QStringLiteral("-")
                                         : action->text() + QLatin1Char('=') + action->data().toString());
    lines.append(menu->title() + QStringLiteral(": ") + items.join(QStringLiteral(" | ")));
  }
  return lines;
}

// Returns the first match in menu order, or null when no popup has the id. Separators are skipped
// first because data without a number reads as 0. Most callers use the result unchecked, so a
// missing item crashes the test; the check for ID_VIEW_FORMAT after closing relies on the null.
QAction* FindAction(const QList<QMenu*>& menus, int id) {
  for (QMenu* menu : menus)
    for (QAction* action : menu->actions())
      if (!action->isSeparator() && action->data().toInt() == id) return action;
  return nullptr;
}

}  // namespace

// Qt Test runs the private slots as tests, with init before and cleanup after each of them, so no
// test sees the windows or files of another. The helpers below go through session_ and are valid
// only between those two calls.
class ShellTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ViewerSession> session_;
  CViewerApp* App() const { return session_->App(); }
  const GuiScratch& Scratch() const { return session_->Scratch(); }
  // The cast is unchecked: it relies on the main window being a CMainFrame.
  CMainFrame* Frame() const { return static_cast<CMainFrame*>(App()->MainWindow()); }
  int WindowCount() const { return Frame()->MdiArea()->subWindowList().size(); }
  // Gives null when the active frame is not a document window, for instance when none is open.
  CChildFrame* ActiveChild() const { return qobject_cast<CChildFrame*>(Frame()->GetActiveFrame()); }

 private slots:
  // QSignalSpy stores signal arguments as QVariant, so the pointer type must be known to the
  // meta-type system before a spy watches progressShown.
  void initTestCase() { qRegisterMetaType<QProgressDialog*>(); }
  void init() {
    session_ = std::make_unique<ViewerSession>();
    QVERIFY(session_->Start());
    // The delay is static and outlives the session. Two tests set it to 0, so it is put back here;
    // otherwise their value would leak into the tests that follow.
    CDoc::SetProgressDelay(500);
  }
  void cleanup() { session_.reset(); }

  void startsEmptyWithTheMenuOfNoDocument() {
    // A bare file on the command line is not opened.
    const QString file = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    // The parser drops the bare name without an error, so the options carry no file to open.
    const ParsedCommandLine parsed = ParseViewerCommandLine({file});
    QCOMPARE(parsed.command, ViewerCommand::kRun);
    // Here -1 comes back, as against the 0 of a screenshot run.
    QCOMPARE(App()->RunOptions(parsed.options), -1);
    QCOMPARE(WindowCount(), 0);
    // Opening writes a log beside the file, so its absence shows that an open was not even
    // attempted.
    QVERIFY(!QFile::exists(file + QStringLiteral(".log")));

    QCOMPARE(Frame()->windowTitle(), QString::fromUtf8(kMainFrameTitle));
    // The enabled states read below are those this call works out, so it has to come first.
    Frame()->UpdateMenuState();
    // The list stands in its own parentheses because QCOMPARE is a macro, which would take the
    // commas inside the braces as argument separators.
    QCOMPARE(MenuLines(Frame()->CurrentMenus()), (QStringList{
                                                     QString::fromUtf8("&Datei: Ö&ffnen...\tStrg+O=57601 | - | &Beenden=57665"),
                                                     QStringLiteral("&Ansicht: &Symbolleiste=59392 | S&tatusleiste=59393"),
                                                     QStringLiteral("&?: &Info=57664"),
                                                 }));
    QVERIFY(!FindAction(Frame()->CurrentMenus(), ID_APP_ABOUT)->isEnabled());
    QVERIFY(FindAction(Frame()->CurrentMenus(), ID_FILE_OPEN)->isEnabled());
    // The key names are shown, never bound: Strg+C is the log pane's copy key.
    for (QMenu* menu : Frame()->CurrentMenus())
      for (QAction* action : menu->actions()) QVERIFY(action->shortcut().isEmpty());
    // The view menu names a tool bar and a status bar, yet the frame has neither widget.
    QVERIFY(Frame()->findChildren<QToolBar*>().isEmpty());
    QVERIFY(Frame()->findChildren<QStatusBar*>().isEmpty());
  }

  void documentWindowHasItsMenuSplitAndTitle() {
    const QString file = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    QVERIFY(App()->OpenDocumentFile(file));
    QCOMPARE(WindowCount(), 1);
    Frame()->UpdateMenuState();
    // The file, view and help menus as they always were, and the navigation and analysis
    // menus after them.
    const QList<QMenu*> menus = Frame()->CurrentMenus();
    QCOMPARE(MenuLines(menus.mid(0, 3)),
             (QStringList{
                 QString::fromUtf8("&Datei: Ö&ffnen...\tStrg+O=57601 | &Speichern...\tStrg+S=57603 | "
                                   "S&chliessen...\tStrg+C=57602 | - | &Beenden=57665"),
                 QStringLiteral("&Ansicht: &Symbolleiste=59392 | S&tatusleiste=59393 | Format=1011"),
                 QStringLiteral("&?: &Info=57664"),
             }));
    // The counts are fixed as well as the texts: five popups with a document, three without, so an
    // extra menu at the end would be noticed.
    QCOMPARE(menus.size(), 5);
    QCOMPARE(MenuLines(menus.mid(3)),
             (QStringList{
                 QString::fromUtf8(
                     "&Navigation: &Gehe zu #...\tStrg+G=1301 | &Zurück\tAlt+Links=1302 | &Vorwärts\tAlt+Rechts=1303 | "
                     "Zum &ersten Vorkommen\tStrg+E=1304 | - | &Suchen...\tStrg+F=1305 | &Verweise auf...\tStrg+R=1306 | - | "
                     "&Details-Fenster\tStrg+Umschalt+D=1311 | Ve&rweis-Fenster\tStrg+Umschalt+R=1312 | "
                     "S&uch-Fenster\tStrg+Umschalt+F=1313"),
                 QString::fromUtf8("A&uswertung: &Meldungen\tStrg+Umschalt+M=1201 | &Statistik\tStrg+Umschalt+T=1202 | "
                                   "&Werkstück\tStrg+Umschalt+W=1203 | - | "
                                   "Als &PNG speichern...\tStrg+Umschalt+P=1204"),
             }));
    QVERIFY(!FindAction(menus, ID_APP_ABOUT)->isEnabled());
    for (QMenu* menu : menus.mid(0, 3))
      for (QAction* action : menu->actions()) QVERIFY(action->shortcut().isEmpty());
    // Each navigation and analysis item is bound to a key of its own, none
    // of the keys the file, view and help menus name.
    QSet<QKeySequence> keys{QKeySequence(QStringLiteral("Ctrl+O")), QKeySequence(QStringLiteral("Ctrl+S")),
                            QKeySequence(QStringLiteral("Ctrl+C"))};
    // The set begins with the three keys the older menus merely name and grows with each item. An
    // item therefore fails if it takes one of those keys or one that an earlier item already has.
    for (QMenu* menu : menus.mid(3))
      for (QAction* action : menu->actions()) {
        if (action->isSeparator()) continue;
        QVERIFY2(!action->shortcut().isEmpty(), qPrintable(action->text()));
        QVERIFY2(!keys.contains(action->shortcut()), qPrintable(action->text()));
        keys.insert(action->shortcut());
      }

    QCOMPARE(Frame()->windowTitle(), QString::fromUtf8(kMainFrameTitle) + QStringLiteral(" - tree_project.stp"));
    CChildFrame* child = ActiveChild();
    QVERIFY(child);
    // Qt itself adds the title of a maximized subwindow to that of its main window, in the form
    // "main - [child]". The frame already shows the document's name, so it would appear twice if
    // that addition were let through.
    QCOMPARE(child->windowTitle(), QStringLiteral("tree_project.stp"));
    // Maximized or not, the main title has the document's title once.
    child->showMaximized();
    Settle();
    QCOMPARE(Frame()->windowTitle(), QString::fromUtf8(kMainFrameTitle) + QStringLiteral(" - tree_project.stp"));
    child->showNormal();
    // Going back to normal size changes the window state again, so the title is checked a second
    // time after the events have run.
    Settle();
    QCOMPARE(Frame()->windowTitle(), QString::fromUtf8(kMainFrameTitle) + QStringLiteral(" - tree_project.stp"));

    // A third of the width for the tree, the rest for the log.
    QSplitter* splitter = child->Splitter();
    QCOMPARE(splitter->count(), 2);
    QCOMPARE(splitter->widget(0), static_cast<QWidget*>(child->TreeView()));
    QCOMPARE(splitter->widget(1), static_cast<QWidget*>(child->ErrorView()));
    // The sum of the panes leaves out the splitter handle, so the third is taken of the room the
    // two panes share. With 1000 pixels, 1000 / 3 is 333 and 332 to 334 pass.
    const int width = splitter->sizes()[0] + splitter->sizes()[1];
    QVERIFY2(qAbs(splitter->sizes()[0] - width / 3) <= 1,
             qPrintable(QStringLiteral("%1 of %2").arg(splitter->sizes()[0]).arg(width)));

    // After the last document, the menu of no document again.
    QVERIFY(Frame()->RouteCommand(ID_FILE_CLOSE));
    Settle();
    QCOMPARE(WindowCount(), 0);
    QCOMPARE(Frame()->CurrentMenus().size(), 3);
    QVERIFY(!FindAction(Frame()->CurrentMenus(), ID_VIEW_FORMAT));
    QCOMPARE(Frame()->windowTitle(), QString::fromUtf8(kMainFrameTitle));
    // The log stays on disk after its document is closed.
    QVERIFY(QFile::exists(file + QStringLiteral(".log")));
  }

  void formatOnlyWhileTheTreePaneIsActive() {
    QVERIFY(App()->OpenDocumentFile(Scratch().Fixture(QStringLiteral("tree_project.stp"))));
    CChildFrame* child = ActiveChild();
    QVERIFY(child);
    Frame()->UpdateMenuState();
    // The action is looked up once and used after each later update, so UpdateMenuState must
    // change the state of the same QAction and not build a new one.
    QAction* format = FindAction(Frame()->CurrentMenus(), ID_VIEW_FORMAT);
    QVERIFY(format->isEnabled());
    Frame()->activateWindow();
    // Keyboard focus takes effect only in an active window. Without this wait the setFocus calls
    // below might not change the active view.
    QVERIFY(QTest::qWaitForWindowActive(Frame()));
    child->ErrorView()->setFocus();
    // The change of view may need the event loop, so the comparison is retried until it holds or
    // times out. The cast gives both sides the same pointer type, which QCOMPARE needs.
    QTRY_COMPARE(child->GetActiveView(), static_cast<View*>(child->ErrorView()));
    Frame()->UpdateMenuState();
    QVERIFY(!format->isEnabled());
    child->TreeView()->setFocus();
    QTRY_COMPARE(child->GetActiveView(), static_cast<View*>(child->TreeView()));
    Frame()->UpdateMenuState();
    QVERIFY(format->isEnabled());
  }

  void sameFileTwiceGivesOneDocument() {
    const QString file = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    const QString other = Scratch().Write(QStringLiteral("empty.stp"), kEmptyDataFile);
    Document* first = App()->OpenDocumentFile(file);
    QVERIFY(first);
    // Opening the second file makes its window the active one. Without it, the later check that
    // the first document is active would prove nothing.
    QVERIFY(App()->OpenDocumentFile(other));
    QCOMPARE(WindowCount(), 2);
    // Another spelling of the same path finds the open document and
    // activates its window.
    const QString spelled = QFileInfo(file).absolutePath() + QStringLiteral("/./../") +
                            QFileInfo(QFileInfo(file).absolutePath()).fileName() + QStringLiteral("/tree_project.stp");
    // For /tmp/x/tree_project.stp the other spelling is /tmp/x/./../x/tree_project.stp. Getting
    // the same pointer back shows that paths are compared after they are resolved, not as typed.
    QCOMPARE(App()->OpenDocumentFile(spelled), first);
    QCOMPARE(WindowCount(), 2);
    QCOMPARE(ActiveChild()->GetActiveDocument(), first);
  }

  void droppedFilesOpenOneAfterTheOther() {
    const QString a = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    const QString b = Scratch().Write(QStringLiteral("empty.stp"), kEmptyDataFile);
    QSignalSpy opened(App(), &DocApplication::documentOpened);
    QMimeData data;
    // The order of the URLs matters: the last one must end up as the active document.
    data.setUrls({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Frame(), &enter);
    // In a real drag Qt delivers the drop only if the enter event was accepted. Here both events
    // are sent by hand, so this has to be checked separately.
    QVERIFY(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // sendEvent returns after the handler has run, so both files are open when the signals are
    // counted.
    QApplication::sendEvent(Frame(), &drop);
    QCOMPARE(opened.count(), 2);
    QCOMPARE(WindowCount(), 2);
    QCOMPARE(ActiveChild()->GetActiveDocument()->GetTitle(), QStringLiteral("empty.stp"));
  }

  void failedOpenLeavesNoWindowButItsLog() {
    const QString file =
        Scratch().Write(QStringLiteral("broken.stp"), "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(;\nENDSEC;\n");
    // The file exists and can be read but its header is malformed, so the failure comes after the
    // log has been started.
    QVERIFY(!App()->OpenDocumentFile(file));
    Settle();
    QCOMPARE(WindowCount(), 0);
    const std::string log = ReadBytes(file + QStringLiteral(".log")).toStdString();
    const std::string banner = FailureBannerText(file.toStdString());
    // Something must precede the banner in the log. The check also guards the subtraction below:
    // the sizes are unsigned, and a shorter log would wrap round and make substr throw.
    QVERIFY(log.size() > banner.size());
    QCOMPARE(log.substr(log.size() - banner.size()), banner);
    // A file that failed to open does not enter the recent list.
    QVERIFY(App()->RecentFiles().isEmpty());
  }

  void unreadableFileGetsTheMessageAndNoLog() {
    const QString file = Scratch().Path(QStringLiteral("missing.stp"));
    QString message;
    // The handler is set up before the open because the message box is modal: the call to open
    // does not return until the box has been answered.
    WhenModal<QMessageBox>([&message](QMessageBox* box) {
      message = box->text();
      box->accept();
    });
    QVERIFY(!App()->OpenDocumentFile(file));
    QVERIFY(message.startsWith(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.").arg(file)));
    Settle();
    QCOMPARE(WindowCount(), 0);
    QVERIFY(!QFile::exists(file + QStringLiteral(".log")));
  }

  void logThatCannotBeMadeIsSaid() {
    const QString file = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    // A directory that already has the log's name keeps the log from being created, while the
    // input file itself stays readable.
    QVERIFY(QDir().mkdir(file + QStringLiteral(".log")));
    QString message;
    WhenModal<QMessageBox>([&message](QMessageBox* box) {
      message = box->text();
      box->accept();
    });
    QVERIFY(!App()->OpenDocumentFile(file));
    QVERIFY2(message.startsWith(QStringLiteral("Die Datei \"%1\" kann nicht geöffnet werden.\n").arg(file)) &&
                 message.size() > file.size() + 40,
             qPrintable(message));
    Settle();
    QCOMPARE(WindowCount(), 0);
  }

  void cancelledOpenLeavesNoWindow() {
    const QString file = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    // With no delay the dialog appears even for this small file, which gives the test something to
    // cancel.
    CDoc::SetProgressDelay(0);
    QString label;
    // The lambda runs directly inside the signal's emission, so the click on "Abbrechen" lands
    // while the file is still being opened.
    auto connection = connect(&OpenProgressNotifier::Instance(), &OpenProgressNotifier::progressShown,
                              [&label](QProgressDialog* dialog) {
                                label = dialog->labelText();
                                for (QPushButton* button : dialog->findChildren<QPushButton*>())
                                  if (button->text() == QStringLiteral("Abbrechen"))
                                    QTest::mouseClick(button, Qt::LeftButton);
                              });
    QVERIFY(!App()->OpenDocumentFile(file));
    // The lambda holds a reference to the local label and the notifier is shared by all opens, so
    // the connection must end before this function does.
    disconnect(connection);
    Settle();
    QCOMPARE(WindowCount(), 0);
    QVERIFY(label.startsWith(QStringLiteral("tree_project.stp\n")));
    const std::string log = ReadBytes(file + QStringLiteral(".log")).toStdString();
    // The order is part of the check: first the cancel text, then the same banner that a failed
    // open writes, with nothing after it.
    const std::string end = std::string(kOpenCancelledText) + FailureBannerText(file.toStdString());
    QVERIFY(log.size() > end.size());
    QCOMPARE(log.substr(log.size() - end.size()), end);
  }

  void openWithProgressDialogStillOpens() {
    CDoc::SetProgressDelay(0);
    QSignalSpy shown(&OpenProgressNotifier::Instance(), &OpenProgressNotifier::progressShown);
    QVERIFY(App()->OpenDocumentFile(Scratch().Fixture(QStringLiteral("tree_project.stp"))));
    // The signal comes once for an open, not once for each progress step.
    QCOMPARE(shown.count(), 1);
    QCOMPARE(WindowCount(), 1);
    // The dialog must be gone when the open returns, or it would go on blocking the main window.
    QVERIFY(!QApplication::activeModalWidget());
  }

  void recentFilesKeptInTheProfile() {
    QStringList files;
    for (int i = 0; i < 6; ++i)
      files.append(Scratch().Write(QStringLiteral("f%1.stp").arg(i), kEmptyDataFile));
    // The list holds five names, newest first. After f0 to f5 it reads f5, f4, f3, f2, f1, and f0
    // has dropped out.
    for (const QString& file : files) QVERIFY(App()->OpenDocumentFile(file));
    QVERIFY(App()->OpenDocumentFile(files[2]));  // already open: not a new entry
    // Opening f2 again just activates its window, so f2 stays in fourth place and does not move to
    // the front.
    const QStringList expected{files[5], files[4], files[3], files[2], files[1]};
    QCOMPARE(App()->RecentFiles(), expected);
    // Quitting writes the profile, named after the program.
    QVERIFY(Frame()->RouteCommand(ID_APP_EXIT));
    Settle();
    QCOMPARE(App()->ProfilePath(), Scratch().Path(QStringLiteral("config/")) +
                                      QCoreApplication::applicationName() + QStringLiteral(".ini"));
    QSettings profile(App()->ProfilePath(), QSettings::IniFormat);
    // The entries are numbered from 1, with File1 the newest and File5 the oldest.
    QCOMPARE(profile.value(QStringLiteral("Recent File List/File1")).toString(), files[5]);
    QCOMPARE(profile.value(QStringLiteral("Recent File List/File5")).toString(), files[1]);
    QVERIFY(session_->Restart());
    // App() is asked again after the restart, since a pointer kept from before might no longer be
    // valid. The order must survive the trip through the profile.
    QCOMPARE(App()->RecentFiles(), expected);
  }

  void screenshotShowsTheOpenFile() {
    const QString file = Scratch().Fixture(QStringLiteral("tree_project.stp"));
    const QString png = Scratch().Path(QStringLiteral("shot.png"));
    const ParsedCommandLine parsed =
        ParseViewerCommandLine({QStringLiteral("--screenshot"), png, QStringLiteral("--open"), file});
    // The run ends with 0 once the picture is written, and the document's window is still open
    // afterwards.
    QCOMPARE(App()->RunOptions(parsed.options), 0);
    QCOMPARE(WindowCount(), 1);
    QImage image(png);
    // An image that could not be loaded has size 0 by 0, so this also fails when the file is
    // missing or unreadable.
    QCOMPARE(image.size(), Frame()->size());
  }

  void commandLine_data() {
    // The values of each row below must follow the order and types of these columns. The command
    // is held as an int, so the enum needs no meta-type registration.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("command");
    QTest::addColumn<QStringList>("open");
    QTest::addColumn<QString>("screenshot");
    QTest::addColumn<QString>("error");
    const int run = int(ViewerCommand::kRun), usage = int(ViewerCommand::kUsageError);
    QTest::newRow("nothing") << QStringList{} << run << QStringList{} << QString() << QString();
    QTest::newRow("bare file ignored") << QStringList{"a.stp"} << run << QStringList{} << QString() << QString();
    QTest::newRow("open two") << QStringList{"--open", "a.stp", "b.stp"} << run << QStringList{"a.stp", "b.stp"}
                              << QString() << QString();
    // --screenshot ends the list of --open and takes exactly one name, so c.stp is a bare file
    // again and is dropped.
    QTest::newRow("open ends at an option")
        << QStringList{"--open", "a.stp", "--screenshot", "s.png", "c.stp"} << run << QStringList{"a.stp"}
        << QString("s.png") << QString();
    QTest::newRow("screenshot first") << QStringList{"--screenshot", "s.png", "--open", "a.stp"} << run
                                      << QStringList{"a.stp"} << QString("s.png") << QString();
    // The bare x before the option is ignored and does not hide --help.
    QTest::newRow("help") << QStringList{"x", "--help"} << int(ViewerCommand::kHelp) << QStringList{} << QString()
                          << QString();
    QTest::newRow("version") << QStringList{"--version"} << int(ViewerCommand::kVersion) << QStringList{}
                             << QString() << QString();
    QTest::newRow("unknown") << QStringList{"--frobnicate"} << usage << QStringList{} << QString()
                             << QString("unknown option '--frobnicate'");
    // --open with no names is a plain run with nothing to open, whereas --screenshot without a
    // name is a usage error.
    QTest::newRow("open without file") << QStringList{"--open"} << run << QStringList{} << QString() << QString();
    QTest::newRow("screenshot without file") << QStringList{"--screenshot"} << usage << QStringList{} << QString()
                                             << QString("--screenshot needs a file name");
  }
  void commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, command);
    const ParsedCommandLine parsed = ParseViewerCommandLine(arguments);
    QCOMPARE(int(parsed.command), command);
    // After a usage error only the message is compared; the open and screenshot columns of such
    // rows are not looked at.
    if (parsed.command == ViewerCommand::kUsageError) {
      QTEST(parsed.error, "error");
      return;
    }
    // Help and version rows get here too, so their options must be empty. QTEST compares with the
    // named column of the current row.
    QTEST(parsed.options.open, "open");
    QTEST(parsed.options.screenshot, "screenshot");
  }
};

// Supplies main with a QApplication, which the widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ShellTest)
#include "shell_test.moc"
