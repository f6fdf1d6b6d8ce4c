// The panes of the "A&uswertung" menu: the findings of the open against
// what "stepnc check" finds, sorting and filtering them, a finding leading
// to its node, the statistics against "stepnc info", and the part plot's
// geometry and picture.
#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QDockWidget>
#include <QFileDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProcess>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableView>
#include <algorithm>
#include <map>
#include <memory>
#include <set>

#include "gui_support.h"
#include "viewer/gui/analysis_panes.h"
#include "viewer/gui/command_line.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/findings_pane.h"
#include "viewer/gui/nav_panes.h"
#include "viewer/gui/navigator.h"
#include "viewer/gui/part_geometry.h"
#include "viewer/gui/part_plot.h"
#include "viewer/gui/statistics_pane.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"

namespace {

// Runs the command line tool and returns what it wrote to standard output. The exit code is not
// looked at. A process that cannot start, or that runs for more than two minutes, yields an empty
// array; in the second case the QProcess destructor kills it.
QByteArray RunStepnc(const QStringList& arguments) {
  QProcess process;
  process.start(QStringLiteral(STEPNC_BIN "/stepnc"), arguments);
  if (!process.waitForFinished(120000)) return {};
  return process.readAllStandardOutput();
}

// One finding as the pane's columns show it.
QString FindingRow(const QAbstractItemModel& model, int row) {
  // Reads through the abstract model interface, so the same helper serves the findings model
  // itself and the sorted and filtered model the table shows.
  QStringList cells;
  for (int column = 0; column < FindingsModel::kColumns; ++column)
    cells.append(model.index(row, column).data().toString());
  return cells.join(QStringLiteral(" | "));
}

// Builds from one JSON finding of the checker the text that the overload above reads from the
// model, so the two can be compared as strings. The parts therefore have to follow the order of
// the model's columns, and the severities carry the German words of the pane.
QString FindingRow(const QJsonObject& f) {
  static const std::map<QString, QString> severities = {
      {QStringLiteral("error"), QStringLiteral("Fehler")},
      {QStringLiteral("warning"), QStringLiteral("Warnung")},
      {QStringLiteral("note"), QStringLiteral("Hinweis")}};
  const QString entity = f.value(QStringLiteral("entity")).toString();
  const QString attribute = f.value(QStringLiteral("attribute")).toString();
  // A finding without a line gives 0 here, which becomes an empty cell below, not the text "0".
  const int line = f.value(QStringLiteral("line")).toInt();
  // The lookup uses at, so a severity missing from the map throws and does not pass as an empty
  // cell. An entity with an attribute is joined by a dot; an entity alone stands without one.
  return QStringList{severities.at(f.value(QStringLiteral("severity")).toString()),
                     f.value(QStringLiteral("rule")).toString(),
                     line > 0 ? QString::number(line) : QString(),
                     f.value(QStringLiteral("instance")).toString(),
                     attribute.isEmpty() ? entity : entity + QLatin1Char('.') + attribute,
                     f.value(QStringLiteral("message")).toString()}
      .join(QStringLiteral(" | "));
}

// "name count" of each entity and unknown keyword that "stepnc info" lists.
QStringList InfoCounts(const QByteArray& info) {
  QStringList counts;
  // A row is indentation, a number, exactly two spaces and a name: "   3  cartesian_point" is
  // caught as 3 and cartesian_point, and goes into the list as "cartesian_point 3".
  static const QRegularExpression row(QStringLiteral("^\\s+(\\d+)  (\\S.*)$"));
  bool listing = false;
  for (const QString& line : QString::fromUtf8(info).split(QLatin1Char('\n'))) {
    // Rows count only from the first of these headings on, so numbered lines printed before it are
    // not taken for entities. The flag stays set, since the second heading merely continues the
    // same list.
    if (line == QLatin1String("entities:") || line == QLatin1String("unknown keywords:")) {
      listing = true;
      continue;
    }
    const QRegularExpressionMatch m = row.match(line);
    if (listing && m.hasMatch()) counts.append(m.captured(2) + QLatin1Char(' ') + m.captured(1));
  }
  // Sorted by text, because the caller compares with counts taken from the statistics pane, which
  // may stand in another order.
  counts.sort();
  return counts;
}

// Placements are products of float matrices, so points are compared by distance and not for
// equality.
bool Near(const QVector3D& a, const QVector3D& b) { return (a - b).length() < 1e-4f; }

QString Text(const QVector3D& v) { return QStringLiteral("(%1, %2, %3)").arg(v.x()).arg(v.y()).arg(v.z()); }

// Counts exact matches only: a pixel blended with its neighbours at the edge of a line is not
// counted. The callers therefore compare counts with a margin and do not expect a certain number.
int CountColour(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) ++n;
  return n;
}

}  // namespace

// Drives the viewer through a session that is made new for each test function and each of its data
// rows, so no open document or shown pane carries over. The accessors walk from that session to
// the frame, the panes and the active document at the time of the call. Tests open a fixture, act
// through the panes or commands, and compare with the command line tool or with fixed values.
class AnalysisTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ViewerSession> session_;
  CViewerApp* App() const { return session_->App(); }
  CMainFrame* Frame() const { return static_cast<CMainFrame*>(App()->MainWindow()); }
  CAnalysisPanes* Panes() const { return Frame()->Panes(); }
  // Null when no child frame is active; ActiveDocument passes that on as null. The tests use the
  // result only after an open has been verified.
  CChildFrame* ActiveChild() const { return qobject_cast<CChildFrame*>(Frame()->GetActiveFrame()); }
  CDoc* ActiveDocument() const { return ActiveChild() ? dynamic_cast<CDoc*>(ActiveChild()->GetActiveDocument()) : nullptr; }

 private slots:
  void init() {
    session_ = std::make_unique<ViewerSession>();
    // When this check fails, Qt Test does not run the test function that would follow, so the
    // tests can rely on a started session.
    QVERIFY(session_->Start());
  }
  void cleanup() { session_.reset(); }

  // The pane lists what the checker lists, in its order, and the log the
  // viewer writes while collecting them is the log of a plain open.
  void findingsAreThoseOfTheCheckerAndLeaveTheLogAsItWas() {
    const QString file = session_->Scratch().Fixture(QStringLiteral("check_rules.stp"));
    const QJsonDocument json = QJsonDocument::fromJson(
        RunStepnc({QStringLiteral("check"), QStringLiteral("--format"), QStringLiteral("json"), file}));
    const QJsonArray expected =
        json.object()[QStringLiteral("files")].toArray()[0].toObject()[QStringLiteral("findings")].toArray();
    // The rows are compared one by one further down, which would prove little on a short list.
    QVERIFY(expected.size() > 5);
    RunStepnc({QStringLiteral("open"), file});
    // The tool's log has to be read before the viewer opens the same file. Both write to the same
    // path, so reading it later would compare the viewer's log with itself.
    const QByteArray plainLog = ReadBytes(file + QStringLiteral(".log"));
    QVERIFY(!plainLog.isEmpty());

    QVERIFY(App()->OpenDocumentFile(file));
    QCOMPARE(ReadBytes(file + QStringLiteral(".log")), plainLog);
    FindingsModel* model = Panes()->Findings()->Model();
    // For as long as it lives, the tester checks the model against the rules of QAbstractItemModel
    // and reports a breach as a failure of this test.
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The loop below runs over the expected findings, so only this comparison would notice surplus
    // rows in the model.
    QCOMPARE(model->rowCount(), int(expected.size()));
    for (int i = 0; i < expected.size(); ++i) QCOMPARE(FindingRow(*model, i), FindingRow(expected[i].toObject()));
  }

  // The counts fit together: the fixture has 13 findings, 6 remain without the errors, so 7 are
  // errors. The text matches 4 findings, and 3 once the notes are off, so one of the matches is a
  // note. The box for warnings is left as the pane sets it.
  void findingsSortAndFilter_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<int>("order");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("errors");
    QTest::addColumn<bool>("notes");
    QTest::addColumn<QString>("rule");  // of the first row shown
    QTest::addColumn<QString>("first");  // its instance column
    QTest::addColumn<int>("rows");
    // Lines and instances sort as numbers (#5 before #10), severities by
    // rank; the file-schema finding has no line and no instance.
    QTest::newRow("line") << int(FindingsModel::kLine) << int(Qt::AscendingOrder) << QString() << true << true
                          << "file-schema" << "" << 13;
    QTest::newRow("line down") << int(FindingsModel::kLine) << int(Qt::DescendingOrder) << QString() << true << true
                               << "duplicate-name" << "#4" << 13;
    // In descending order the finding without an instance comes first, so no row has a sort value
    // above its own; in ascending order it belongs at the end. The line column does the reverse:
    // there the finding without a line leads in ascending order.
    QTest::newRow("instance down, none last") << int(FindingsModel::kInstance) << int(Qt::DescendingOrder)
                                              << QString() << true << true << "file-schema" << "" << 13;
    QTest::newRow("severity: errors first") << int(FindingsModel::kSeverity) << int(Qt::AscendingOrder) << QString()
                                            << true << true << "undefined-ref" << "#3" << 13;
    QTest::newRow("severity up, without errors") << int(FindingsModel::kSeverity) << int(Qt::AscendingOrder)
                                                 << QString() << false << true << "file-schema" << "" << 6;
    QTest::newRow("text in any column, any case") << int(FindingsModel::kLine) << int(Qt::AscendingOrder)
                                                  << "MILLING_CUTTING" << true << true << "ref-type" << "#5" << 4;
    QTest::newRow("text and severity") << int(FindingsModel::kLine) << int(Qt::AscendingOrder) << "milling_cutting"
                                       << true << false << "ref-type" << "#5" << 3;
    // With no rows expected, the test returns before it looks at the first row, so rule and
    // instance stay empty here.
    QTest::newRow("nothing matches") << int(FindingsModel::kLine) << int(Qt::AscendingOrder) << "no such text"
                                     << true << true << "" << "" << 0;
  }
  void findingsSortAndFilter() {
    QFETCH(int, column);
    QFETCH(int, order);
    QFETCH(QString, text);
    QFETCH(bool, errors);
    QFETCH(bool, notes);
    QFETCH(QString, rule);
    QFETCH(QString, first);
    QFETCH(int, rows);
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("check_rules.stp"))));
    CFindingsPane* pane = Panes()->Findings();
    // Attached to the filter model before the text and the boxes change, so the removal and
    // reordering of rows is checked too.
    QAbstractItemModelTester tester(pane->Filter(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    pane->FilterField()->setText(text);
    pane->SeverityBox(CheckSeverity::kError)->setChecked(errors);
    pane->SeverityBox(CheckSeverity::kNote)->setChecked(notes);
    pane->Table()->sortByColumn(column, Qt::SortOrder(order));
    const QAbstractItemModel* shown = pane->Table()->model();
    QCOMPARE(shown->rowCount(), rows);
    // There is no first row to read when the filter lets nothing through.
    if (rows == 0) return;
    QCOMPARE(shown->index(0, FindingsModel::kRule).data().toString(), rule);
    QCOMPARE(shown->index(0, FindingsModel::kInstance).data().toString(), first);
  }

  // The pane compares its records, not its cells: each column in each
  // order must show the rows as a stable sort of the cells' sort values
  // would, ties in the order shown before.
  void findingsSortAsTheirCells() {
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("check_rules.stp"))));
    CFindingsPane* pane = Panes()->Findings();
    const FindingsModel* model = pane->Model();
    for (int column = 0; column < FindingsModel::kColumns; ++column) {
      for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
        // Holds the source rows in the order the table shows now. It has to be filled before the
        // table is sorted again, since ties are expected to keep this order, which the previous
        // round of the loop left behind.
        std::vector<int> rows;
        for (int r = 0; r < pane->Filter()->rowCount(); ++r)
          rows.push_back(pane->Filter()->mapToSource(pane->Filter()->index(r, 0)).row());
        auto key = [&](int row) { return model->index(row, column).data(FindingsModel::kSortRole); };
        auto less = [&](int a, int b) {
          const QVariant x = key(a), y = key(b);
          if (x.typeId() == QMetaType::QString) return x.toString() < y.toString();
          return x.toLongLong() < y.toLongLong();
        };
        // Descending swaps the arguments of the comparison and does not reverse the sorted list.
        // Reversing would also turn round rows with equal values, while here two findings of the
        // same severity stay in the order they had.
        std::stable_sort(rows.begin(), rows.end(),
                         [&](int a, int b) { return order == Qt::AscendingOrder ? less(a, b) : less(b, a); });
        pane->Table()->sortByColumn(column, order);
        const QAbstractItemModel* shown = pane->Table()->model();
        QCOMPARE(shown->rowCount(), int(rows.size()));
        // The column number is appended to both sides only so that a failure names the column in
        // its message.
        for (size_t i = 0; i < rows.size(); ++i)
          QCOMPARE(FindingRow(*shown, int(i)) + QStringLiteral(" by column %1").arg(column),
                   FindingRow(*model, rows[i]) + QStringLiteral(" by column %1").arg(column));
      }
    }
  }

  // #4 sits below the project's workpiece, in a tree that shows only the
  // project's node at first; the orphan #5 is in no tree.
  void aFindingLeadsToItsNodeAndTheNodeToItsFindings() {
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("check_rules.stp"))));
    CFindingsPane* pane = Panes()->Findings();
    CStpTreeView* tree = ActiveChild()->TreeView();
    // The project's node has no children in the model yet, so reaching #4 below means the branch
    // has to be filled on the way, not just selected.
    QCOMPARE(tree->TreeModel()->rowCount(tree->TreeModel()->index(0, 0)), 0);
    const QAbstractItemModel* shown = pane->Table()->model();
    // Searches the rows as shown, and returns -1 when no row has both the instance and the rule.
    // An index made from -1 is invalid and has no data.
    auto rowOf = [&](const QString& instance, const QString& rule) {
      for (int r = 0; r < shown->rowCount(); ++r)
        if (shown->index(r, FindingsModel::kInstance).data().toString() == instance &&
            shown->index(r, FindingsModel::kRule).data().toString() == rule)
          return r;
      return -1;
    };
    const int duplicate = rowOf(QStringLiteral("#4"), QStringLiteral("duplicate-name"));
    QVERIFY(duplicate >= 0);
    // Sends the signal that the table gives when a row is activated. The index has to come from
    // the table's own model, because row numbers of the unfiltered model may differ.
    emit pane->Table()->activated(shown->index(duplicate, FindingsModel::kMessage));
    // A plain model index, which is compared again after moving away and back. That works only as
    // long as the tree's rows are not moved or removed in between.
    const QModelIndex current = tree->currentIndex();
    QCOMPARE(current.data().toString(), QStringLiteral("#4=cartesian_point"));
    QCOMPARE(current.parent().data().toString(), QStringLiteral("clamping_positions"));
    QCOMPARE(current.parent().parent().data().toString(), QStringLiteral("#3=workpiece"));

    // The node's findings are lit, the others not.
    for (int r = 0; r < shown->rowCount(); ++r) {
      const bool lit = shown->index(r, FindingsModel::kLine).data(Qt::BackgroundRole).isValid();
      // Checks both directions at once: a row of #4 that is not lit fails, and so does a lit row
      // of another instance.
      QCOMPARE(lit, shown->index(r, FindingsModel::kInstance).data().toString() == QLatin1String("#4"));
    }
    // The view learns of exactly the rows whose light changed: those of #4
    // and of #3.
    QSignalSpy announced(shown, &QAbstractItemModel::dataChanged);
    // Moves the selection two levels up, from #4 past the attribute node to #3. The spy is set up
    // only just before, so the signals of the first selection are not counted.
    tree->setCurrentIndex(current.parent().parent());
    std::set<int> announcedRows, changedRows;
    // Each signal carries the first and last index of a range. The ranges are spread into a set of
    // rows, so it does not matter whether the model announces rows one by one or in blocks, but a
    // range covering an unchanged row would fail.
    for (const QList<QVariant>& signal : announced)
      for (int r = signal[0].toModelIndex().row(); r <= signal[1].toModelIndex().row(); ++r) announcedRows.insert(r);
    for (int r = 0; r < shown->rowCount(); ++r) {
      const QString instance = shown->index(r, FindingsModel::kInstance).data().toString();
      if (instance == QLatin1String("#4") || instance == QLatin1String("#3")) changedRows.insert(r);
    }
    // Without this, two empty sets would count as equal.
    QVERIFY(!changedRows.empty());
    QCOMPARE(announcedRows, changedRows);
    QVERIFY(shown->index(rowOf(QStringLiteral("#3"), QStringLiteral("undefined-ref")), 0)
                .data(Qt::BackgroundRole)
                .isValid());
    QVERIFY(!shown->index(duplicate, 0).data(Qt::BackgroundRole).isValid());

    // As "Gehe zu" would: the details pane shows the instance, and going
    // back returns to where the tree was.
    QCOMPARE(Frame()->Navigator()->Details()->Shown(), QStringLiteral("3"));
    QVERIFY(Frame()->Navigator()->Back());
    QCOMPARE(tree->currentIndex(), current);
    QCOMPARE(Frame()->Navigator()->Details()->Shown(), QStringLiteral("4"));

    // There is no node to go to for the orphan, so activating its finding must leave the tree's
    // selection where it was.
    emit pane->Table()->activated(shown->index(rowOf(QStringLiteral("#5"), QStringLiteral("orphan")), 0));
    QCOMPARE(tree->currentIndex(), current);
  }

  void statisticsCountAsInfoDoes_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("unknown keyword, name defined twice") << QStringLiteral(STEPNC_FIXTURES "/check_rules.stp");
    QTest::newRow("example") << QStringLiteral(STEPNC_EXAMPLES "/pocket_and_holes.stp");
    QTest::newRow("sample with toolpaths") << QStringLiteral(STEPNC_CORPUS "/nist_ex1E_explicit_toolpaths.stp");
  }
  void statisticsCountAsInfoDoes() {
    QFETCH(QString, path);
    if (!QFile::exists(path)) QSKIP(qPrintable(QStringLiteral("the sample file %1 is not here").arg(path)));
    // Works on a copy in the scratch directory, because opening a file writes a log beside it.
    const QString file = session_->Scratch().Path(QFileInfo(path).fileName());
    QVERIFY(QFile::copy(path, file));
    const QStringList info = InfoCounts(RunStepnc({QStringLiteral("info"), file}));
    QVERIFY(!info.isEmpty());
    const QJsonArray findings = QJsonDocument::fromJson(RunStepnc({QStringLiteral("check"), QStringLiteral("--format"),
                                                                   QStringLiteral("json"), file}))
                                    .object()[QStringLiteral("files")]
                                    .toArray()[0]
                                    .toObject()[QStringLiteral("findings")]
                                    .toArray();
    // Counts the checker's findings per entity name. A name seen for the first time starts from
    // zero.
    std::map<QString, qlonglong> findingsOf;
    for (const QJsonValue& f : findings) ++findingsOf[f.toObject()[QStringLiteral("entity")].toString()];

    QVERIFY(App()->OpenDocumentFile(file));
    QVERIFY(Panes()->ShowPane(QStringLiteral("statistics")));
    StatisticsModel* model = Panes()->Statistics()->Model();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QStringList counts;
    for (const EntityCount& c : model->Counts()) {
      counts.append(c.name + QLatin1Char(' ') + QString::number(c.instances));
      // An entity with no findings is missing from the map, so its expected count is 0.
      QCOMPARE(c.findings, findingsOf.count(c.name) ? findingsOf[c.name] : 0);
    }
    // Same form and same sorting as InfoCounts gives, which makes the two lists comparable as a
    // whole. A missing, surplus or wrongly counted entity shows up here.
    counts.sort();
    QCOMPARE(counts, info);
  }

  // The setup turns its frame a quarter about z and moves it by 100 in x;
  // the workpiece setup moves the workpiece by 10 along the setup's x, so
  // the workpiece's x runs along the world's y.
  void plotComposesThePlacements() {
    const QString file = session_->Scratch().Fixture(QStringLiteral("plot_nested.stp"));
    QVERIFY(App()->OpenDocumentFile(file));
    const PartGeometry g = ExtractPartGeometry(ActiveDocument()->m_pFileScope);
    // With the quarter turn and the shift, a point (x, y, z) of the setup lands at (100 - y, x, z)
    // in the world. The upper z of 100 comes from the lone point #70 checked at the end, not from
    // the workpiece.
    QVERIFY2(Near(g.Lower(), QVector3D(80, 0, -10)), qPrintable(Text(g.Lower())));
    QVERIFY2(Near(g.Upper(), QVector3D(100, 50, 100)), qPrintable(Text(g.Upper())));

    QCOMPARE(g.boxes.size(), size_t(1));
    const std::vector<QVector3D> corners = BoxCorners(g.boxes[0].placement, g.boxes[0].size);
    // Corner 0 and corner 7 are opposite ends of the block. They differ by 20 in the world's x, 40
    // in y and 10 in z; since the workpiece's x runs along the world's y, the block measures 40 by
    // 20 by 10 in its own axes.
    QVERIFY2(Near(corners[0], QVector3D(100, 10, -10)), qPrintable(Text(corners[0])));
    QVERIFY2(Near(corners[7], QVector3D(80, 50, 0)), qPrintable(Text(corners[7])));
    // The order of the names matters, but selecting the second one works as well: the selection
    // test below lights this block through #10.
    QCOMPARE(g.boxes[0].instances, (QStringList{QStringLiteral("11"), QStringLiteral("10")}));

    // The face's course at its top and on its depth plane, then the
    // toolpath.
    QCOMPARE(g.lines.size(), size_t(3));
    const PartGeometry::Line& top = g.lines[0];
    const PartGeometry::Line& depth = g.lines[1];
    const PartGeometry::Line& path = g.lines[2];
    QCOMPARE(path.kind, PartGeometry::Line::kToolpath);
    QCOMPARE(path.instances, (QStringList{QStringLiteral("62"), QStringLiteral("61")}));
    // In the setup's frame this is (15, 5, 5): 100 - 5 gives the x of 95, and the setup's x of 15
    // becomes the world's y.
    QVERIFY2(Near(path.points.front(), QVector3D(95, 15, 5)), qPrintable(Text(path.points.front())));
    QVERIFY2(Near(path.points.back(), QVector3D(95, 45, 5)), qPrintable(Text(path.points.back())));
    QCOMPARE(top.kind, PartGeometry::Line::kOutline);
    QCOMPARE(top.instances, QStringList{QStringLiteral("40")});
    QCOMPARE(depth.kind, PartGeometry::Line::kOutline);
    QCOMPARE(depth.instances, (QStringList{QStringLiteral("43"), QStringLiteral("12"), QStringLiteral("40")}));
    QCOMPARE(depth.points.size(), size_t(2));
    // The course starts at the origin of the feature's frame, #40, lowered by 10, and runs 20
    // along that frame's x, which is the world's y: from 30 to 50.
    QVERIFY2(Near(depth.points[0], QVector3D(90, 30, -10)), qPrintable(Text(depth.points[0])));
    QVERIFY2(Near(depth.points[1], QVector3D(90, 50, -10)), qPrintable(Text(depth.points[1])));

    std::map<QString, QMatrix4x4> frames;
    // Keyed by the first instance of each frame, so frames sharing that instance would fall
    // together and the size check below would see too few.
    for (const PartGeometry::Frame& f : g.frames) frames[f.instances.front()] = f.placement;
    QCOMPARE(frames.size(), size_t(3));
    // mapVector applies the rotation alone and map the whole placement, so direction and origin of
    // a frame are checked apart from each other.
    QVERIFY(Near(frames[QStringLiteral("20")].mapVector(QVector3D(1, 0, 0)), QVector3D(0, 1, 0)));
    QVERIFY(Near(frames[QStringLiteral("20")].map(QVector3D()), QVector3D(100, 0, 0)));
    QVERIFY(Near(frames[QStringLiteral("25")].map(QVector3D()), QVector3D(100, 10, 0)));
    // The offsets add up along the chain: the setup puts the workpiece at y = 10, and the feature
    // lies 20 further along the workpiece's x, which gives 30.
    QVERIFY(Near(frames[QStringLiteral("40")].map(QVector3D()), QVector3D(90, 30, 0)));
    QVERIFY(Near(frames[QStringLiteral("40")].mapVector(QVector3D(1, 0, 0)), QVector3D(0, 1, 0)));

    // The clamping position and the point that nothing uses; the points of
    // placements, of the path and of the security plane are not points of
    // their own, and one beyond what can be drawn is left out.
    std::map<QString, QVector3D> points;
    for (const PartGeometry::Point& p : g.points) points[p.instances.front()] = p.at;
    QCOMPARE(points.size(), size_t(2));
    QVERIFY(Near(points[QStringLiteral("15")], QVector3D(80, 50, 0)));
    QVERIFY(Near(points[QStringLiteral("70")], QVector3D(100, 5, 100)));
  }

  // Curves are followed as the file traces them: an arc turns the way its
  // sense says from one trim to the other, a reversed segment runs
  // backwards, angles are degrees, a circle is whole; an end beyond a
  // float and a basis that is no curve add nothing.
  void plotFollowsTheCurves() {
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("plot_curves.stp"))));
    const PartGeometry g = ExtractPartGeometry(ActiveDocument()->m_pFileScope);
    QCOMPARE(g.lines.size(), size_t(3));
    const PartGeometry::Line& outline = g.lines[0];
    const PartGeometry::Line& arc = g.lines[1];
    const PartGeometry::Line& circle = g.lines[2];
    QCOMPARE(outline.instances, QStringList{QStringLiteral("1")});
    // Puts a copy of the one line into an otherwise empty geometry, so that the bounds are those
    // of this line and not of the whole part.
    auto upper = [](const PartGeometry::Line& line) {
      PartGeometry only;
      only.lines.push_back(line);
      return only.Upper();
    };
    auto lower = [](const PartGeometry::Line& line) {
      PartGeometry only;
      only.lines.push_back(line);
      return only.Lower();
    };

    QVERIFY2(Near(outline.points.front(), QVector3D(0, 0, 0)), qPrintable(Text(outline.points.front())));
    QVERIFY2(Near(outline.points.back(), QVector3D(0, 10, 0)), qPrintable(Text(outline.points.back())));
    // The ends of the outline lie at x = 0 and its arc is centred on (10, 5) with radius 5, so 15
    // is reached only when the arc bulges outwards.
    QVERIFY2(Near(upper(outline), QVector3D(15, 10, 0)), qPrintable(Text(upper(outline))));
    // Neighbouring segments share an end point, which has to be added once only.
    for (size_t k = 1; k < outline.points.size(); ++k)
      QVERIFY2(!Near(outline.points[k], outline.points[k - 1]), "a joint is drawn twice");
    // Points past x = 10 belong to the arc and must lie on its circle. The small excess over 10
    // keeps the ends of the straight segments out when they are rounded up.
    for (const QVector3D& p : outline.points)
      if (p.x() > 10.001f) QVERIFY2(std::fabs((p - QVector3D(10, 5, 0)).length() - 5) < 1e-3f, qPrintable(Text(p)));

    QVERIFY2(Near(arc.points.front(), QVector3D(0, 2, 20)), qPrintable(Text(arc.points.front())));
    QVERIFY2(Near(arc.points.back(), QVector3D(-2, 0, 20)), qPrintable(Text(arc.points.back())));
    // The arc goes from the top of a circle of radius 2 to its left side. The short way would stay
    // within x from -2 to 0 and y from 0 to 2; the full bounds show that it takes the long way,
    // three quarters of the circle.
    QVERIFY2(Near(lower(arc), QVector3D(-2, -2, 20)) && Near(upper(arc), QVector3D(2, 2, 20)),
             qPrintable(Text(lower(arc)) + Text(upper(arc))));

    // The bounds are those of a circle about (50, 0, 0) with radius 3.
    QVERIFY2(Near(lower(circle), QVector3D(47, -3, 0)) && Near(upper(circle), QVector3D(53, 3, 0)),
             qPrintable(Text(lower(circle)) + Text(upper(circle))));
    // A whole circle repeats its first point at the end, since otherwise the drawn line would stay
    // open.
    QVERIFY(Near(circle.points.front(), circle.points.back()));
  }

  // A selected line among others that run on it (the passes of a pocket)
  // is drawn over them, whichever comes first.
  void plotDrawsTheSelectionOnTop() {
    // Both lines have the same two points, and the selected "1" is the first in the list. Painting
    // in list order would let "2" cover it entirely.
    PartGeometry g;
    for (const char* name : {"1", "2"})
      g.lines.push_back({{QVector3D(0, 0, 0), QVector3D(10, 0, 0)}, PartGeometry::Line::kToolpath,
                         QStringList{QString::fromLatin1(name)}});
    PlotCamera camera;
    camera.Frame(g);
    QImage image(200, 150, QImage::Format_RGB32);
    QPainter painter(&image);
    PaintPartPlot(painter, image.size(), g, camera, QStringLiteral("1"));
    painter.end();
    // More than the legend's swatch is lit.
    QImage plain(200, 150, QImage::Format_RGB32);
    QPainter plainPainter(&plain);
    // Same geometry and camera as before, only without a selection, so a difference in the colour
    // count can come from the highlight alone.
    PaintPartPlot(plainPainter, plain.size(), g, camera, QString());
    plainPainter.end();
    const QColor highlight(255, 140, 0);
    // The margin of 20 pixels keeps a few stray pixels from passing for a highlighted line.
    QVERIFY(CountColour(image, highlight) > CountColour(plain, highlight) + 20);
  }

  // The selected instance is drawn in the highlight's colour, on whichever
  // surface the platform offers; the PNG is the same picture.
  void plotShowsTheSelectionAndSavesIt() {
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("plot_nested.stp"))));
    QVERIFY(Panes()->ShowPane(QStringLiteral("plot")));
    CPartPlotView* plot = Panes()->Plot();
    QCOMPARE(plot->UsesOpenGL(), CPartPlotView::OpenGLAvailable());
    qInfo("the plot draws on %s", plot->UsesOpenGL() ? "an OpenGL surface" : "a plain widget");
    QVERIFY(!plot->Geometry().IsEmpty());
    const QColor highlight(255, 140, 0);
    const QSize size(400, 300);
    // Only the legend's swatch has the colour while nothing is selected.
    const int swatch = CountColour(plot->RenderImage(size), highlight);
    // The workpiece: its block is lit.
    QVERIFY(ActiveChild()->ShowInstance(QStringLiteral("10")));
    QCOMPARE(plot->Highlighted(), QStringLiteral("10"));
    QVERIFY(CountColour(plot->RenderImage(size), highlight) > swatch + 20);
    // Nothing in the picture belongs to #1, so the count falls back to the legend's swatch, which
    // also shows that the earlier highlight was taken away.
    QVERIFY(ActiveChild()->ShowInstance(QStringLiteral("1")));
    QCOMPARE(CountColour(plot->RenderImage(size), highlight), swatch);

    // Orbit, pan and zoom move the picture; Home gives the first view back.
    const QImage start = plot->RenderImage(size);
    QWidget* surface = plot->findChild<QWidget*>(QStringLiteral("plotSurface"));
    QVERIFY(surface);
    for (int key : {int(Qt::Key_Left), int(Qt::Key_Up), int(Qt::Key_Plus), int(Qt::Key_Minus)}) {
      // Each key is compared with the picture just before it and not with the first view; plus and
      // minus could otherwise cancel each other out unnoticed.
      const QImage before = plot->RenderImage(size);
      QTest::keyClick(surface, Qt::Key(key));
      QVERIFY(plot->RenderImage(size) != before);
    }
    QTest::keyClick(surface, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(surface, Qt::Key_Home);
    // The pictures must be equal pixel by pixel, so Home has to restore the direction, the shift
    // and the zoom completely.
    QCOMPARE(plot->RenderImage(size), start);

    const QString png = session_->Scratch().Path(QStringLiteral("plot.png"));
    Frame()->UpdateMenuState();
    // Set up before the command is sent, because the dialog is modal and has to be answered while
    // the command is still running. The path is captured by value for the same reason: the handler
    // runs later.
    WhenModal<QFileDialog>([png](QFileDialog* dialog) {
      // What the name field holds would win over the chosen file.
      if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) field->clearFocus();
      dialog->selectFile(png);
      // QFileDialog declares accept as protected, while it is public in QDialog. The call is
      // virtual, so the file dialog's own version still runs.
      static_cast<QDialog*>(dialog)->accept();
    });
    QVERIFY(Frame()->RouteCommand(ID_PART_PLOT_SAVE_PNG));
    const QImage saved(png);
    QVERIFY(!saved.isNull());
    // The PNG may load in another pixel format, and images of different formats may not compare as
    // equal, hence the conversion. The view is rendered again at the size of the saved file, which
    // need not be the 400 by 300 used above.
    QCOMPARE(saved.convertToFormat(QImage::Format_ARGB32_Premultiplied), plot->RenderImage(saved.size()));
  }

  // Each pane is shown and hidden by its command; the PNG is offered only
  // with the plot in view, and each pane follows the active document.
  void commandsShowThePanesForTheActiveDocument() {
    const QString plotFile = session_->Scratch().Fixture(QStringLiteral("plot_nested.stp"));
    QVERIFY(App()->OpenDocumentFile(plotFile));
    QVERIFY(!Frame()->RouteHandles(ID_PART_PLOT_SAVE_PNG));
    // The casts give all the pairs the same type, which the braced list needs.
    for (auto [id, dock] : {std::pair{int(ID_VIEW_FINDINGS), Panes()->FindingsDock()},
                            std::pair{int(ID_VIEW_STATISTICS), Panes()->StatisticsDock()},
                            std::pair{int(ID_VIEW_PART_PLOT), Panes()->PlotDock()}}) {
      QVERIFY(dock->isHidden());
      QVERIFY(Frame()->RouteCommand(id));
      QVERIFY(dock->isVisible());
    }
    QVERIFY(Frame()->RouteHandles(ID_PART_PLOT_SAVE_PNG));
    QCOMPARE(Panes()->Findings()->Model()->rowCount(), 16);
    QVERIFY(!Panes()->Plot()->Geometry().IsEmpty());

    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("check_rules.stp"))));
    QCOMPARE(Panes()->Findings()->Model()->rowCount(), 13);
    QCOMPARE(Panes()->Statistics()->Model()->Counts().front().name, QStringLiteral("cartesian_point"));
    // Its one point is a clamping position of a workpiece no setup places.
    QCOMPARE(Panes()->Plot()->Geometry().points.size(), size_t(1));

    // This file is already open, so asking for it again brings its document to the front. No third
    // document appears: two closes below are enough to empty the panes.
    QVERIFY(App()->OpenDocumentFile(plotFile));
    QCOMPARE(Panes()->Findings()->Model()->rowCount(), 16);
    QVERIFY(Frame()->RouteCommand(ID_FILE_CLOSE));
    Settle();
    QVERIFY(Frame()->RouteCommand(ID_FILE_CLOSE));
    Settle();
    QCOMPARE(Panes()->Findings()->Model()->rowCount(), 0);
    QVERIFY(Panes()->Plot()->Geometry().IsEmpty());
    // The same command that showed the pane hides it again, and it still works with no document
    // open.
    QVERIFY(Frame()->RouteCommand(ID_VIEW_FINDINGS));
    QVERIFY(Panes()->FindingsDock()->isHidden());
  }

  // While a file is opened its thread owns the runtime: a pane shown then
  // reads no document, and is filled once the open has ended.
  void panesWaitForTheOpenToEnd() {
    // A first document is open and active before the second open starts, so the empty panes below
    // cannot be explained by there being nothing to show.
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("plot_nested.stp"))));
    // Without a delay the progress signal comes even when the file opens quickly; the lambda below
    // depends on that signal to look at the panes in the middle of an open.
    CDoc::SetProgressDelay(0);
    // Starts at a value that no count can have. If the signal never came, the comparison with 0
    // below would fail.
    qsizetype countsDuringTheOpen = -1;
    bool plotEmptyDuringTheOpen = false;
    auto connection = connect(&OpenProgressNotifier::Instance(), &OpenProgressNotifier::progressShown,
                              [&](QProgressDialog*) {
                                Panes()->ShowPane(QStringLiteral("statistics"));
                                Panes()->ShowPane(QStringLiteral("plot"));
                                countsDuringTheOpen = qsizetype(Panes()->Statistics()->Model()->Counts().size());
                                plotEmptyDuringTheOpen = Panes()->Plot()->Geometry().IsEmpty();
                              });
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(QStringLiteral("check_rules.stp"))));
    // The lambda holds references to local variables of this function, so it must not be connected
    // any longer when they go out of scope.
    disconnect(connection);
    // The delay is set through a static function and not on a session, so it is put back for the
    // tests that follow.
    CDoc::SetProgressDelay(500);
    QCOMPARE(countsDuringTheOpen, qsizetype(0));
    QVERIFY(plotEmptyDuringTheOpen);
    QCOMPARE(Panes()->Findings()->Model()->rowCount(), 13);
    QVERIFY(!Panes()->Statistics()->Model()->Counts().empty());
    QCOMPARE(Panes()->Plot()->Geometry().points.size(), size_t(1));
  }

  void paneOptionOfTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("panes");
    QTest::addColumn<bool>("usageError");
    QTest::newRow("beside the navigation's") << QStringList{"--open", "a.stp", "--panes", "plot,details,findings"}
                                             << QStringList{"plot", "details", "findings"} << false;
    // One unknown name makes the whole command line a usage error, although "plot" in the same
    // list is valid.
    QTest::newRow("unknown pane") << QStringList{"--panes", "plot,details3d"} << QStringList{} << true;
  }
  void paneOptionOfTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, panes);
    QFETCH(bool, usageError);
    const ParsedCommandLine parsed = ParseViewerCommandLine(arguments);
    QCOMPARE(parsed.command == ViewerCommand::kUsageError, usageError);
    // The list is compared in the order given; after a usage error the options are not looked at.
    if (!usageError) QCOMPARE(parsed.options.panes, panes);
  }

  // What the command line names is shown once the files are open; the
  // others stay hidden.
  void panesOfTheCommandLineAreShown() {
    ViewerOptions options;
    options.open = QStringList{session_->Scratch().Fixture(QStringLiteral("plot_nested.stp"))};
    options.panes = QStringList{QStringLiteral("statistics"), QStringLiteral("details")};
    QCOMPARE(App()->RunOptions(options), -1);
    // "details" is a pane of the navigation and "statistics" one of the analysis, so the option is
    // tried across both groups; here only the docks of the analysis are checked.
    QVERIFY(Panes()->StatisticsDock()->isVisible());
    QVERIFY(Panes()->FindingsDock()->isHidden());
    QVERIFY(Panes()->PlotDock()->isHidden());
    QVERIFY(!Panes()->Statistics()->Model()->Counts().empty());
  }
};

// Expands to a main function that creates the application object and runs the private slots. The
// moc output is included below because the class is defined in this source file and not in a
// header; it needs the full class definition before it.
QTEST_MAIN(AnalysisTest)
#include "analysis_test.moc"
