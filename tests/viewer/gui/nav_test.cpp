// Navigation around the tree: an instance shown by its name selects its
// first node, the way to it fetched level by level and nothing beside it;
// repeated nodes are marked; the details, references and search panes, go
// to #id, back and forward, and the navigation menu's keys.
#include <QAbstractItemModelTester>
#include <QDockWidget>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextFragment>
#include <QToolButton>
#include <QTreeView>
#include <memory>
#include <set>
#include <sstream>

#include "gui_support.h"
#include "schema/schema.h"
#include "viewer/gui/command_line.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/nav_panes.h"
#include "viewer/gui/navigator.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"
#include "viewer/navigation.h"
#include "viewer/open_pipeline.h"

namespace {

// Instance nodes that were fetched, as "#name=entity" texts.
void CollectFetched(const StpTreeModel& model, const QModelIndex& parent, QStringList& fetched) {
  // Only rowCount, index and data are asked here and fetchMore is not called, so the walk reports
  // what was loaded before it instead of loading more.
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    // Bold marks an instance node. Labels such as its_elements are walked through but not listed,
    // and an instance without rows adds nothing, whether it is unfetched or has no children.
    if (model.IsBold(index) && model.rowCount(index) > 0) fetched.append(model.data(index).toString());
    CollectFetched(model, index, fetched);
  }
}

// Climbs from the node to the root and prepends each text, so the list reads from the root down:
// "#1=project", "main_workplan", "#2=workplan". An invalid index gives an empty list.
QStringList PathTexts(const QModelIndex& index) {
  QStringList texts;
  for (QModelIndex at = index; at.isValid(); at = at.parent()) texts.prepend(at.data().toString());
  return texts;
}

// The text of a details page and its links as "text -> href".
struct Page {
  // Table cells come out as lines of their own, so an expected text can span cells by joining them
  // with a line break.
  QString text;
  // In page order and with duplicates kept: two links to the same instance are two entries.
  QStringList links;
};

// The page is read back through a text document, so checks see decoded characters and not the
// HTML's escapes.
Page ReadPage(const QString& html) {
  QTextDocument document;
  document.setHtml(html);
  Page page{document.toPlainText(), {}};
  // Stepping with next() also enters the blocks inside table cells, so links in a table are
  // collected in reading order too.
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isAnchor())
        page.links.append(it.fragment().text() + QStringLiteral(" -> ") + it.fragment().charFormat().anchorHref());
  return page;
}

// Covers top-level rows only, which is enough for the flat lists of the panes. A row reads like
// "#5=project|its_workpieces|9", and an empty model gives an empty list.
QStringList Rows(const QAbstractItemModel& model) {
  QStringList rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    QStringList cells;
    for (int column = 0; column < model.columnCount(); ++column) cells.append(model.index(row, column).data().toString());
    rows.append(cells.join(QLatin1Char('|')));
  }
  return rows;
}

// Expands the whole model in the walk order and compares each instance
// node's repeat mark with whether its instance showed before.
void ExpectRepeatsOfTheWalk(StpTreeModel& model, const QModelIndex& parent, std::set<QString>& seen, int& marked) {
  // Must come before the row count is read, since an unfetched node may still count no rows and
  // its branch would be skipped.
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, StpTreeModel::kTextColumn, parent);
    const QModelIndex mark = model.index(row, StpTreeModel::kRepeatColumn, parent);
    if (model.IsBold(index)) {
      const QString name = index.data().toString().section(QLatin1Char('='), 0, 0);
      // insert() reports false in second when the name was there already. The node enters the set
      // before the recursion goes below it, so an instance that shows again under itself counts as
      // a repeat.
      const bool repeated = !seen.insert(name).second;
      QVERIFY2(mark.data(StpTreeModel::RepeatRole).toBool() == repeated, qPrintable(PathTexts(index).join(" / ")));
      // The role and the visible text have to agree: the mark's text on a repeat, an empty text on
      // a first showing.
      QCOMPARE(mark.data().toString(), repeated ? QString::fromUtf8(StpTreeModel::kRepeatMark) : QString());
      marked += repeated;
    } else {
      QVERIFY(!mark.data(StpTreeModel::RepeatRole).toBool());
    }
    // Nodes marked as repeats are walked too. There is no depth limit here, so on a cyclic file
    // the walk ends only because the model stops offering rows.
    ExpectRepeatsOfTheWalk(model, index, seen, marked);
    // A failed check returns from its own call only, so each level asks again and the whole
    // recursion unwinds at the first failure.
    if (QTest::currentTestFailed()) return;
  }
}

}  // namespace

// Every test slot, and every data row of one, runs between init() and cleanup() with a session of
// its own. Open() or OpenPath() has to come before any helper that reads the frame or its
// document.
class NavigationTest : public QObject {
  Q_OBJECT

 private:
  // Owns the application under test and the scratch files; ending it ends the windows too.
  std::unique_ptr<ViewerSession> session_;
  CViewerApp* App() const { return session_->App(); }
  // Not owned. Null until a document is opened, then the window that was active right after the
  // last opening.
  CChildFrame* frame_ = nullptr;

  void Open(const QString& fixture) { OpenPath(session_->Scratch().Fixture(fixture)); }
  void OpenPath(const QString& path) {
    QVERIFY(App()->OpenDocumentFile(path));
    frame_ = qobject_cast<CChildFrame*>(App()->MainWindow()->GetActiveFrame());
    QVERIFY(frame_);
  }
  CMainFrame* Main() const { return static_cast<CMainFrame*>(App()->MainWindow()); }
  CNavigator* Navigator() const { return Main()->Navigator(); }
  CDoc* Document() const { return dynamic_cast<CDoc*>(frame_->GetActiveDocument()); }
  QStringList WayToCurrent() const { return PathTexts(frame_->TreeView()->currentIndex()); }
  // The details page of one instance of the open document.
  Page Details(const char* name, bool repeated = false) const {
    // Renders the page straight from the document, without the pane or a selection. The name goes
    // without '#'. An unknown name gives an empty page, the same result as an instance that has no
    // page.
    const cct_Instance* instance = Document()->Navigation()->InstanceNamed(name);
    return instance ? ReadPage(DetailsHtml(*Document(), *instance, repeated)) : Page{};
  }

 private slots:
  // With the index and without it, on files with sharing, a cycle and
  // repeated list elements.
  void repeatMarksFollowTheWalkOrder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<int>("repeats");
    // Both ways of finding repeats run on the same files and must reach the same counts.
    for (bool indexed : {true, false}) {
      const char* how = indexed ? " indexed" : " walked";
      // newRow copies its name, so the temporary string behind qPrintable may end with the
      // statement.
      QTest::newRow(qPrintable(QStringLiteral("shared and cyclic") + how))
          << QStringLiteral(STEPNC_FIXTURES "/tree_project.stp") << indexed << 11;
      // One node of #2, two of #3, four of #4 and so on up to 512 of #11 make 1023; with the
      // project that is 1024 instance nodes. Only 11 instances are distinct, which leaves 1013
      // repeats.
      QTest::newRow(qPrintable(QStringLiteral("ten shared levels") + how))
          << QStringLiteral(STEPNC_FIXTURES "/tree_shared_levels.stp") << indexed << 1013;
      // With -1 the total is not compared; each node's mark still is.
      QTest::newRow(qPrintable(QStringLiteral("example") + how))
          << QStringLiteral(STEPNC_EXAMPLES "/pocket_and_holes.stp") << indexed << -1;
    }
  }
  void repeatMarksFollowTheWalkOrder() {
    QFETCH(QString, file);
    QFETCH(bool, indexed);
    QFETCH(int, repeats);
    GuiScratch scratch;
    // The document is opened from a copy that keeps the file's own name, not from the original.
    const QString copy = scratch.Path(QFileInfo(file).fileName());
    QVERIFY(QFile::copy(file, copy));
    StepNcDocument document;
    std::stringstream reports;
    document.SetStreamAfterOpen(reports.rdbuf());
    QVERIFY(document.OpenStepNcFile(QFile::encodeName(copy).constData()));
    InstanceNavigation navigation(document.m_pFileScope);
    StpTreeModel model;
    // Without a navigation index the model has to find the repeats by itself.
    model.Build(document.m_pFileScope, indexed ? &navigation : nullptr);
    // The tester fetches nodes of its own accord, possibly ahead of the walk. That does no harm
    // here, because the marks must depend on the walk order and not on the order of fetching.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::set<QString> seen;
    int marked = 0;
    ExpectRepeatsOfTheWalk(model, QModelIndex(), seen, marked);
    if (repeats >= 0) QCOMPARE(marked, repeats);
    // Cleared while the tester still watches and the document is still open, so emptying the model
    // is checked as well.
    model.Clear();
  }

  void init() {
    session_ = std::make_unique<ViewerSession>();
    QVERIFY(session_->Start());
  }
  void cleanup() {
    // The frame belongs to the session's main window, so the pointer is dropped before the session
    // goes.
    frame_ = nullptr;
    session_.reset();
  }

  // Ten levels, each listing the next twice: #11 first shows at the end of
  // the first elements, and the second element of every level stays as it
  // was, not fetched.
  void showInstanceFetchesOnlyTheWayToTheFirstNode() {
    Open(QStringLiteral("tree_shared_levels.stp"));
    CStpTreeView* tree = frame_->TreeView();
    StpTreeModel* model = tree->TreeModel();
    // No model tester here: it fetches every node it is shown.
    QSignalSpy selected(frame_, &CChildFrame::instanceSelected);
    // Blanks around the name and the leading '#' are accepted; the plain name "11" comes back
    // below.
    QVERIFY(frame_->ShowInstance(QStringLiteral(" #11 ")));
    const QModelIndex current = tree->currentIndex();
    QCOMPARE(current.data().toString(), QStringLiteral("#11=workplan"));
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("11"));
    // One signal for the whole jump: the nodes fetched and expanded on the way must not be
    // announced as selections.
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().toString(), QStringLiteral("11"));
    QStringList way;
    way << QStringLiteral("#1=project") << QStringLiteral("main_workplan");
    // Ten workplans with a label between each two: 2 + 10 + 9 = 21 texts in all. The last workplan
    // is the target, so no label follows it.
    for (int level = 2; level <= 11; ++level) {
      way << QStringLiteral("#%1=workplan").arg(level);
      if (level < 11) way << QStringLiteral("its_elements");
    }
    QCOMPARE(PathTexts(current), way);
    // Starts at the parent, since the target itself needs no expansion to be visible.
    for (QModelIndex above = current.parent(); above.isValid(); above = above.parent())
      QVERIFY(tree->isExpanded(above));
    QStringList fetched;
    CollectFetched(*model, QModelIndex(), fetched);
    QStringList expected;
    // #11 is missing on purpose: it is selected but has no rows loaded below it.
    for (int level = 1; level <= 10; ++level)
      expected << (level == 1 ? QStringLiteral("#1=project") : QStringLiteral("#%1=workplan").arg(level));
    QCOMPARE(fetched, expected);
    // Each level's second element is still waiting for its first expansion.
    for (QModelIndex at = current.parent(); at.parent().isValid(); at = at.parent().parent()) {
      const QModelIndex second = model->index(1, 0, at);
      if (second.isValid()) QVERIFY(model->canFetchMore(second));
    }
  }

  void unknownNamesLeaveTheSelection_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("never defined") << QStringLiteral("#99");
    // Nothing is left of this name once the '#' is taken off.
    QTest::newRow("empty") << QStringLiteral("#");
    QTest::newRow("leading zero spells another name") << QStringLiteral("011");
  }
  void unknownNamesLeaveTheSelection() {
    QFETCH(QString, name);
    Open(QStringLiteral("tree_shared_levels.stp"));
    // A selection is made first, so that there is one the failed call could lose.
    QVERIFY(frame_->ShowInstance(QStringLiteral("3")));
    QVERIFY(!frame_->ShowInstance(name));
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("3"));
  }

  // The project's own workpiece #7 first shows deep below the workplan;
  // its mark is known with the workplan's branch still unfetched.
  void repeatMarkNeedsNoEarlierBranch() {
    Open(QStringLiteral("tree_project.stp"));
    StpTreeModel* model = frame_->TreeView()->TreeModel();
    const QModelIndex project = model->index(0, 0);
    // Expanding through the view makes it fetch the project's rows, as a user's click would.
    frame_->TreeView()->expand(project);
    QModelIndex workpieces, workplan;
    // The rows below each label are read without fetching the label, so they have to arrive
    // together with the project's own. The labels are found by text, not by position.
    for (int row = 0; row < model->rowCount(project); ++row) {
      const QModelIndex label = model->index(row, 0, project);
      if (label.data().toString() == QStringLiteral("its_workpieces")) workpieces = label;
      if (label.data().toString() == QStringLiteral("main_workplan")) workplan = model->index(0, 0, label);
    }
    QVERIFY(workpieces.isValid() && workplan.isValid());
    QCOMPARE(model->rowCount(workpieces), 2);
    QCOMPARE(model->index(0, 0, workpieces).data().toString(), QStringLiteral("#8=workpiece"));
    // #8 comes first in the list and shows here for the first time; #7 behind it already has an
    // earlier place in the walk.
    QVERIFY(!model->IsRepeat(model->index(0, StpTreeModel::kRepeatColumn, workpieces)));
    QCOMPARE(model->index(1, 0, workpieces).data().toString(), QStringLiteral("#7=workpiece"));
    QVERIFY(model->IsRepeat(model->index(1, StpTreeModel::kRepeatColumn, workpieces)));
    // Checked last: the workplan's branch is still unfetched, so the mark of #7 cannot come from
    // nodes the model had loaded.
    QVERIFY(model->canFetchMore(workplan));
  }

  // One instance of each kind of value: decoded strings, reals with the
  // unit their measure gives, references as links (a name never defined
  // too), selects with their type, booleans, logicals, enumerations, unset
  // values without a unit, a definition over two lines.
  void detailsShowEachKindOfValue_data() {
    QTest::addColumn<QString>("name");
    // Each text only has to occur somewhere on the page, while the links are compared as a whole
    // list, in order.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("links");
    QTest::newRow("string and measure list")
        << "1"
        << QStringList{"#1=cartesian_point", "Zeile 8",
                       "#1=CARTESIAN_POINT('Ma\\S\\_e \\X\\E9 \\X2\\03A903C9\\X0\\ it''s \\\\ /* no comment */',"
                       "(1.0,-2.5,3.0));",
                       QString::fromUtf8("'Maße é Ωω it's \\ /* no comment */'"), "[1:3] OF length_measure",
                       "(1.0, -2.5, 3.0) mm"}
        << QStringList{};
    // #1 is referred to twice, once directly and once inside the list, and each place gets its own
    // link.
    QTest::newRow("references, selects, boolean, enumeration")
        << "2"
        << QStringList{"basis_curve", "#curve", "(parameter_value(0.5), #1=cartesian_point)", "true", ".PARAMETER."}
        << QStringList{"#3=line -> inst:3", "#1=cartesian_point -> inst:1", "#1=cartesian_point -> inst:1"};
    // A name without a definition is still a link; following it is left to whoever handles the
    // click.
    QTest::newRow("undefined reference") << "4" << QStringList{"#99 (undefined)", "2.0 mm"}
                                         << QStringList{"#99 (undefined) -> inst:99"};
    // The attribute is a list of lists, two by two, so the same point is linked four times.
    QTest::newRow("logicals and a table of references")
        << "5" << QStringList{"unknown", "false", "[2:?] OF [2:?] OF #cartesian_point"}
        << QStringList(4, QStringLiteral("#1=cartesian_point -> inst:1"));
    // Name, type and value are neighbouring cells, so the joined text proves that the unset value
    // stands in its_technology's own row and has nothing after it.
    QTest::newRow("select of a type, unset, time")
        << "6" << QStringList{"speed_name(.RAPID.)", ".LIFT.", "1.5 s", "its_technology\n#technology\n$\n"}
        << QStringList{};
    // Neither the semicolon in the string nor the one in the comment may end the definition, and
    // the line break inside it is kept.
    QTest::newRow("definition over two lines")
        << "8" << QStringList{"Zeile 15", "#8=CARTESIAN_POINT('semi;colon, (paren',/* ; ) */(0.0,\n0.5,1.0));",
                              "(0.0, 0.5, 1.0) mm"}
        << QStringList{};
  }
  void detailsShowEachKindOfValue() {
    QFETCH(QString, name);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, links);
    Open(QStringLiteral("show_values.stp"));
    const Page page = Details(name.toUtf8().constData());
    for (const QString& text : texts) QVERIFY2(page.text.contains(text), qPrintable(text + "\n---\n" + page.text));
    QCOMPARE(page.links, links);
    // The link to the first node belongs to repeated nodes only, and these pages are asked for
    // without that flag.
    QVERIFY(!page.text.contains(QStringLiteral("Zum ersten Vorkommen")));
  }

  // A list of 300 workingsteps and a string of 5000 letters: the page
  // links the first 200 and says how many there are, and cuts the string.
  void detailsCutLongValues() {
    // The workplan #2 carries both long values: a name of 5000 letters and the references #10 to
    // #309.
    QByteArray data = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                      "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n"
                      "#1=PROJECT('p',#2,(),$,$,$);\n#2=WORKPLAN('" + QByteArray(5000, 'x') + "',(";
    for (int i = 0; i < 300; ++i) data += (i ? ",#" : "#") + QByteArray::number(10 + i);
    data += "),$,$,$);\n";
    for (int i = 0; i < 300; ++i) data += "#" + QByteArray::number(10 + i) + "=PROGRAM_STOP('s');\n";
    data += "ENDSEC;\nEND-ISO-10303-21;\n";
    OpenPath(session_->Scratch().Write(QStringLiteral("long.stp"), data));
    const Page page = Details("2");
    QCOMPARE(page.links.size(), 200);
    // The first link is #10, so the 200th is #209.
    QCOMPARE(page.links.last(), QStringLiteral("#209=program_stop -> inst:209"));
    QVERIFY(page.text.contains(QString::fromUtf8("\u2026 (300 Verweise)")));
    // The opening quote and 3999 letters make 4000 characters before the cut.
    QVERIFY(page.text.contains(QStringLiteral("'") + QString(3999, QLatin1Char('x')) + QString::fromUtf8(" \u2026")));
    // Looks through the whole page, so the definition's own text has to be cut as well and not
    // only the decoded value.
    QVERIFY(!page.text.contains(QString(4100, QLatin1Char('x'))));
  }

  // Lengths, angles and times carry their unit; speeds, spindle speeds,
  // pressures and ratios show bare, since writers differ in theirs. The page
  // puts each unit after its value, also through a select, and none after an
  // unset one.
  void measuresCarryTheUnitsWritersAgreeOn() {
    // The table ends with a row whose id is zero.
    for (const cct_RegistryRow* row = SchemaTypeRows(); row->id; ++row) {
      const std::string name = row->name;
      if (!name.ends_with("_measure")) continue;
      // The schema's own names decide what is expected, and the comparison works both ways: a
      // measure that lacks its unit fails, and so does a bare one that gains a unit.
      const bool bare = name.find("ratio") != std::string::npos || name.find("speed") != std::string::npos ||
                        name.find("pressure") != std::string::npos;
      QVERIFY2(UnitOfType(name).isEmpty() == bare, row->name);
    }
    // A list takes the unit of its elements.
    QCOMPARE(UnitOfType("[1:3] OF length_measure"), QStringLiteral("mm"));

    const QByteArray data =
        "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
        "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n"
        "#1=MILLING_TECHNOLOGY(0.04,.TCP.,$,-20.0,0.1,.F.,.F.,.F.,$);\n"
        "#2=MILLING_MACHINE_FUNCTIONS(.T.,2.5E5,$,.F.,$,(),.T.,$,$,());\n"
        "#3=DRILLING_TYPE_STRATEGY(0.5,$,$,$,$,$);\n"
        "ENDSEC;\nEND-ISO-10303-21;\n";
    OpenPath(session_->Scratch().Write(QStringLiteral("units.stp"), data));
    const QString technology = Details("1").text;
    // The line break straight after a number shows that no unit follows it.
    for (const char* text : {"0.04\n", "-20.0\n", "0.1 mm"})
      QVERIFY2(technology.contains(QString::fromUtf8(text)), qPrintable(QString::fromUtf8(text) + "\n---\n" + technology));
    QVERIFY2(technology.contains(QStringLiteral("speed_measure\n$\n")), qPrintable(technology));
    // The exponent form 2.5E5 of the file is written out on the page.
    QVERIFY(Details("2").text.contains(QStringLiteral("250000.0\n")));
    QVERIFY(Details("3").text.contains(QStringLiteral("0.5\n")));
  }

  // An entity the schema lacks has no values to show; the pane empties.
  void detailsOfAnInstanceWithoutValuesAreEmpty() {
    Open(QStringLiteral("show_values.stp"));
    QVERIFY(Details("7").text.isEmpty());
    CDetailsPane* pane = Navigator()->Details();
    // The pane is filled with #1 first, so that finding it empty afterwards shows that the second
    // call cleared it.
    pane->ShowDetails(Document(), QStringLiteral("1"), false);
    QVERIFY(!pane->Browser()->toPlainText().isEmpty());
    pane->ShowDetails(Document(), QStringLiteral("7"), false);
    QVERIFY(pane->Browser()->toPlainText().isEmpty());
  }

  // The pane follows the tree's selection; a link goes to its instance, a
  // repeated node's page to the first node.
  void detailsFollowTheSelectionAndTheirLinks() {
    Open(QStringLiteral("tree_project.stp"));
    CDetailsPane* pane = Navigator()->Details();
    QVERIFY(Navigator()->DetailsDock()->isVisible());
    QVERIFY(frame_->ShowInstance(QStringLiteral("12")));
    QCOMPARE(pane->Shown(), QStringLiteral("12"));
    QVERIFY(pane->Browser()->toPlainText().contains(QStringLiteral("#12=region")));
    // Sends the browser's own signal in place of a mouse click; the part after "inst:" is the
    // instance's name.
    emit pane->Browser()->anchorClicked(QUrl(QStringLiteral("inst:7")));
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("7"));
    // Kept for the end of the test: #7 has several nodes, so its name alone cannot tell which one
    // is selected.
    const QStringList first = WayToCurrent();
    QVERIFY(!pane->Browser()->toPlainText().contains(QStringLiteral("Zum ersten Vorkommen")));

    // The project's own node of #7 repeats it.
    StpTreeModel* model = frame_->TreeView()->TreeModel();
    const QModelIndex project = model->index(0, 0);
    QModelIndex repeated;
    for (int row = 0; row < model->rowCount(project); ++row)
      if (model->index(row, 0, project).data().toString() == QStringLiteral("its_workpieces"))
        repeated = model->index(1, 0, model->index(row, 0, project));
    QCOMPARE(repeated.data().toString(), QStringLiteral("#7=workpiece"));
    // Chosen as a node and not by name, because ShowInstance would lead to the first node.
    frame_->TreeView()->setCurrentIndex(repeated);
    QVERIFY(pane->Browser()->toPlainText().contains(QStringLiteral("Zum ersten Vorkommen")));
    // The instance stays #7 and only the node changes, so the comparison is made on the whole way.
    emit pane->Browser()->anchorClicked(QUrl(QStringLiteral("first:7")));
    QCOMPARE(WayToCurrent(), first);
    QVERIFY(!pane->Browser()->toPlainText().contains(QStringLiteral("Zum ersten Vorkommen")));
  }

  // Without the mouse: the pane's key puts the keys into its page, Tab
  // reaches a link and Enter follows it, Escape returns to the tree.
  void detailsLinksByKeyboard() {
    Open(QStringLiteral("tree_project.stp"));
    QVERIFY(QTest::qWaitForWindowExposed(Main()));
    Main()->activateWindow();
    // Key focus needs an active window, so the test waits for it before any key is sent.
    QVERIFY(QTest::qWaitForWindowActive(Main()));
    QVERIFY(frame_->ShowInstance(QStringLiteral("12")));
    frame_->TreeView()->setFocus();
    QTextBrowser* browser = Navigator()->Details()->Browser();
    // The pane is visible at the start, so the first press hides it and only the second one shows
    // it and moves the focus.
    QTest::keyClick(frame_->TreeView(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(!Navigator()->DetailsDock()->isVisible());
    QTest::keyClick(frame_->TreeView(), Qt::Key_D, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY(Navigator()->DetailsDock()->isVisible());
    // The focus may arrive with a later event, so this is polled and not checked once.
    QTRY_VERIFY(browser->hasFocus());
    QTest::keyClick(browser, Qt::Key_Tab);
    QVERIFY(browser->textCursor().charFormat().isAnchor() || browser->textCursor().hasSelection());
    const QString link = browser->textCursor().charFormat().anchorHref();
    // Which link comes first is left open; the test reads its target and compares against that.
    QVERIFY2(link.startsWith(QStringLiteral("inst:")), qPrintable(link));
    QTest::keyClick(browser, Qt::Key_Return);
    // Skips the five characters of "inst:".
    QCOMPARE(frame_->SelectedInstance(), link.mid(5));
    QTest::keyClick(browser, Qt::Key_Escape);
    QVERIFY(frame_->TreeView()->hasFocus());
  }

  // The field and the dialog go to an instance; what cannot be shown is
  // said in the pane, the selection kept.
  void goToByFieldAndDialog() {
    Open(QStringLiteral("tree_project.stp"));
    CDetailsPane* pane = Navigator()->Details();
    pane->GoToField()->setText(QStringLiteral("#41"));
    QTest::keyClick(pane->GoToField(), Qt::Key_Return);
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("41"));
    QVERIFY(pane->Status()->isHidden());

    // Proves that the dialog really opened; otherwise the checks inside the callback could be
    // passed over unnoticed.
    bool ran = false;
    // Has to be set up before the command, which does not return until the modal dialog is closed.
    WhenModal<CGoToDialog>([&](CGoToDialog* dialog) {
      ran = true;
      // The dialog opens with #41, at this point both the selected instance and the last text of
      // the pane's field.
      QCOMPARE(dialog->Field()->text(), QStringLiteral("#41"));
      dialog->Field()->setText(QStringLiteral(" #20"));
      dialog->accept();
    });
    QVERIFY(Main()->RouteCommand(ID_NAV_GOTO));
    QVERIFY(ran);
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("20"));

    // Two different failures: #99 is defined nowhere, while #9 exists but has no node in the tree.
    // Each has its own message and both keep #20 selected.
    QVERIFY(!Navigator()->GoTo(QStringLiteral("#99")));
    QCOMPARE(pane->Status()->text(), QStringLiteral("Keine Instanz #99 in der Datei"));
    QVERIFY(!Navigator()->GoTo(QStringLiteral("9")));
    QCOMPARE(pane->Status()->text(), QStringLiteral("#9 steht nicht im Baum des Projekts"));
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("20"));
    QVERIFY(Navigator()->GoTo(QStringLiteral("5")));
    // The next success takes the old message away.
    QVERIFY(pane->Status()->isHidden());
  }

  // The same referrers as `stepnc refs` lists for the shared workpiece; a
  // row goes to its referrer.
  void referencesListTheReferrers() {
    Open(QStringLiteral("tree_project.stp"));
    CReferencesPane* pane = Navigator()->References();
    QAbstractItemModelTester tester(pane->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(frame_->ShowInstance(QStringLiteral("7")));
    // #7 is among its own referrers, because its its_rawpiece points back to itself.
    QCOMPARE(Rows(*pane->Model()), (QStringList{"#5=project|its_workpieces|9", "#7=workpiece|its_rawpiece|11",
                                                "#12=region|its_workpiece|16", "#13=region|its_workpiece|17"}));
    QCOMPARE(pane->Title()->text(), QStringLiteral("Verweise auf #7: 4"));
    // Row 3 is the fourth one, #13.
    emit pane->List()->activated(pane->Model()->index(3, 0));
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("13"));
    // Going to a referrer is a selection like any other, so the list now shows who refers to #13.
    QCOMPARE(Rows(*pane->Model()), (QStringList{"#11=machining_workingstep|its_feature|15"}));
    QVERIFY(frame_->ShowInstance(QStringLiteral("5")));
    // Nothing refers to the project; the old rows must go and the title has to say so.
    QVERIFY(Rows(*pane->Model()).isEmpty());
    QCOMPARE(pane->Title()->text(), QStringLiteral("Keine Verweise auf #5"));
  }

  void searchFindsNamesEntitiesAndStrings_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("entity, any case")
        << "WorkPiece"
        << QStringList{QString::fromUtf8("#7=workpiece|Entität|workpiece"), QString::fromUtf8("#8=workpiece|Entität|workpiece")};
    // A part of a string is enough: "hare" is found inside "shared".
    QTest::newRow("string value") << "hare"
                                  << QStringList{"#7=workpiece|its_id|shared"};
    // With '#' the whole name has to match; the blanks around it are ignored.
    QTest::newRow("instance name, exactly") << " #12 "
                                            << QStringList{"#12=region|Instanz|#12"};
    // One row for each place found, so #6 appears twice, by its entity and by its its_id. "plane"
    // matches because entity names are searched by parts too.
    QTest::newRow("entity and string") << "plan"
                                       << QStringList{QString::fromUtf8("#6=workplan|Entität|workplan"),
                                                      "#6=workplan|its_id|plan", QString::fromUtf8("#40=plane|Entität|plane")};
    QTest::newRow("nothing") << "gear" << QStringList{};
    // Blanks alone count as no text and find nothing, instead of matching everything.
    QTest::newRow("empty") << "  " << QStringList{};
  }
  void searchFindsNamesEntitiesAndStrings() {
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    Open(QStringLiteral("tree_project.stp"));
    CSearchPane* pane = Navigator()->Search();
    QAbstractItemModelTester tester(pane->Model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    QVERIFY(!Navigator()->SearchDock()->isVisible());
    QVERIFY(Main()->RouteCommand(ID_NAV_SEARCH));
    QVERIFY(Navigator()->SearchDock()->isVisible());
    pane->Field()->setText(text);
    QTest::keyClick(pane->Field(), Qt::Key_Return);
    QCOMPARE(Rows(*pane->Model()), rows);
    QCOMPARE(pane->Count()->text(),
             rows.isEmpty() ? QStringLiteral("Nichts gefunden") : QStringLiteral("%1 Fundstellen").arg(rows.size()));
    // Without hits there is no row to activate.
    if (rows.isEmpty()) return;
    // The last row is taken, so that a list which always goes to its first hit fails wherever
    // there are several.
    emit pane->List()->activated(pane->Model()->index(rows.size() - 1, 0));
    QCOMPARE(frame_->SelectedInstance(), pane->Model()->NameAt(rows.size() - 1));
  }

  // More hits than the list holds: the first ones, and the count says so.
  void searchStopsAtItsLimit() {
    QByteArray data = "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION((''),'2;1');\n"
                      "FILE_NAME('','',(''),(''),'','','');\nFILE_SCHEMA(('MACHINING_SCHEMA'));\nENDSEC;\nDATA;\n";
    // Points only and no project: the search has to go through the file's instances, not through
    // nodes of the tree.
    for (int i = 1; i <= 1200; ++i) data += "#" + QByteArray::number(i) + "=CARTESIAN_POINT('p',(0.0,0.0,0.0));\n";
    data += "ENDSEC;\nEND-ISO-10303-21;\n";
    OpenPath(session_->Scratch().Write(QStringLiteral("points.stp"), data));
    CSearchPane* pane = Navigator()->Search();
    pane->Field()->setText(QStringLiteral("point"));
    // Called directly with the document, without showing the pane.
    pane->Search(Document());
    QCOMPARE(pane->Model()->rowCount(), int(CSearchPane::kHitLimit));
    QCOMPARE(pane->Count()->text(), QStringLiteral("Die ersten 1000 Fundstellen"));
    // Row 999 holding #1000 shows that the hits kept are the first ones in the file, without gaps.
    QCOMPARE(pane->Model()->NameAt(999), QStringLiteral("1000"));
  }

  // Back and forward through what was shown, by the menu's commands, the
  // pane's buttons and the keys; a new visit drops the way forward.
  void backAndForward() {
    Open(QStringLiteral("tree_project.stp"));
    QVERIFY(QTest::qWaitForWindowExposed(Main()));
    // The menu state is refreshed before each question, so the answer belongs to the present
    // history and not to an earlier one.
    auto enabled = [this](int id) {
      Main()->UpdateMenuState();
      return Main()->RouteHandles(id);
    };
    QVERIFY(!enabled(ID_NAV_FORWARD));
    // Leaves 10, 40, 41 in the history with 41 as the current entry; the steps below move within
    // these three.
    for (const char* name : {"10", "40", "41"}) QVERIFY(frame_->ShowInstance(QString::fromLatin1(name)));
    QVERIFY(enabled(ID_NAV_BACK));
    QVERIFY(Main()->RouteCommand(ID_NAV_BACK));
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("40"));
    // The pane's button moves through the same history as the menu command, so this second step
    // back reaches #10.
    emit Navigator()->Details()->BackButton()->clicked();
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("10"));
    QVERIFY(enabled(ID_NAV_FORWARD));
    QVERIFY(Navigator()->Details()->ForwardButton()->isEnabled());
    Main()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Main()));
    frame_->TreeView()->setFocus();
    QTest::keyClick(frame_->TreeView(), Qt::Key_Right, Qt::AltModifier);
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("40"));
    QTest::keyClick(frame_->TreeView(), Qt::Key_Left, Qt::AltModifier);
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("10"));
    // Visited while 40 and 41 still lie ahead, so both are dropped and #12 takes their place.
    QVERIFY(frame_->ShowInstance(QStringLiteral("12")));
    QVERIFY(!enabled(ID_NAV_FORWARD));
    QVERIFY(!Navigator()->Details()->ForwardButton()->isEnabled());
    // One step back from #12 is #10, where the new visit began, and not one of the dropped
    // entries.
    QVERIFY(Navigator()->Back());
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("10"));
  }

  // The panes stand beside document windows only; a toggle is kept for
  // the next window.
  void panesShowWithDocumentWindows() {
    QVERIFY(!Navigator()->DetailsDock()->isVisible());
    Open(QStringLiteral("tree_project.stp"));
    QVERIFY(Navigator()->DetailsDock()->isVisible());
    QVERIFY(Navigator()->ReferencesDock()->isVisible());
    QVERIFY(!Navigator()->SearchDock()->isVisible());
    // The window was made in the room the panes leave.
    QVERIFY(frame_->geometry().right() < Main()->MdiArea()->viewport()->width());
    // The command is a toggle, so it hides the pane that was just seen visible.
    QVERIFY(Main()->RouteCommand(ID_VIEW_REFERENCES_PANE));
    QVERIFY(!Navigator()->ReferencesDock()->isVisible());
    QVERIFY(Main()->RouteCommand(ID_FILE_CLOSE));
    Settle();
    QVERIFY(!Navigator()->DetailsDock()->isVisible());
    Open(QStringLiteral("tree_shared_levels.stp"));
    QVERIFY(Navigator()->DetailsDock()->isVisible());
    // The details pane comes back with the new window, but the references pane stays hidden as it
    // was left.
    QVERIFY(!Navigator()->ReferencesDock()->isVisible());
  }

  // --select, --search and --panes, as a screenshot of the panes is made.
  void commandLineSelectsAndChoosesPanes() {
    const QString file = session_->Scratch().Fixture(QStringLiteral("tree_project.stp"));
    const QString png = session_->Scratch().Path(QStringLiteral("shot.png"));
    // Parsing only fills the options; nothing is opened or shown until RunOptions is called with
    // them.
    const ParsedCommandLine parsed = ParseViewerCommandLine(
        {"--open", file, "--select", "#41", "--search", "workpiece", "--panes", "details", "--screenshot", png});
    QCOMPARE(parsed.command, ViewerCommand::kRun);
    QCOMPARE(parsed.options.select, QStringLiteral("#41"));
    QCOMPARE(parsed.options.search, QStringLiteral("workpiece"));
    QCOMPARE(parsed.options.panes, QStringList{"details"});
    QCOMPARE(App()->RunOptions(parsed.options), 0);
    // The document was opened by the options and not by Open(), so the frame has to be picked up
    // here.
    frame_ = qobject_cast<CChildFrame*>(Main()->GetActiveFrame());
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("41"));
    QVERIFY(Navigator()->DetailsDock()->isVisible());
    QVERIFY(!Navigator()->ReferencesDock()->isVisible());
    // The search pane shows although --panes names only the details: --search brings its own pane
    // along.
    QVERIFY(Navigator()->SearchDock()->isVisible());
    QCOMPARE(Navigator()->Search()->Field()->text(), QStringLiteral("workpiece"));
    QVERIFY(Navigator()->Search()->Model()->rowCount() > 0);
    QVERIFY(QFile::exists(png));
    // A wrong pane name and a missing value are both reported by the parser, before anything runs.
    QCOMPARE(ParseViewerCommandLine({"--panes", "preview"}).error, QStringLiteral("unknown pane 'preview'"));
    QCOMPARE(ParseViewerCommandLine({"--select"}).error, QStringLiteral("--select needs a value"));
  }

  // #9 of tree_project.stp is a second project, which the tree never shows.
  void instanceOutsideTheTreeIsNotShown() {
    Open(QStringLiteral("tree_project.stp"));
    const QString before = frame_->SelectedInstance();
    // The instance is defined in the file, but no way leads to it from the project shown.
    QVERIFY(!frame_->ShowInstance(QStringLiteral("9")));
    QCOMPARE(frame_->SelectedInstance(), before);
    // The shared workpiece first shows below the first workingstep's
    // feature, not as the project's own workpiece further down.
    QVERIFY(frame_->ShowInstance(QStringLiteral("7")));
    QCOMPARE(PathTexts(frame_->TreeView()->currentIndex()),
             (QStringList{"#5=project", "main_workplan", "#6=workplan", "its_elements", "#10=machining_workingstep",
                          "its_feature", "#12=region", "its_workpiece", "#7=workpiece"}));
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Done once, before the first test opens a document or reads the schema's type rows.
  FillSchemaRegistries();
  NavigationTest test;
  // The exit code is zero only when no test failed.
  return QTest::qExec(&test, argc, argv);
}
#include "nav_test.moc"
