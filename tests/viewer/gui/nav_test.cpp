// Navigation around the tree: an instance shown by its name selects its
// first node, the way to it fetched level by level and nothing beside it.
#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <memory>
#include <set>
#include <sstream>

#include "gui_support.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"
#include "viewer/navigation.h"
#include "viewer/open_pipeline.h"

namespace {

// Instance nodes that were fetched, as "#name=entity" texts.
void CollectFetched(const StpTreeModel& model, const QModelIndex& parent, QStringList& fetched) {
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    if (model.IsBold(index) && model.rowCount(index) > 0) fetched.append(model.data(index).toString());
    CollectFetched(model, index, fetched);
  }
}

QStringList PathTexts(const QModelIndex& index) {
  QStringList texts;
  for (QModelIndex at = index; at.isValid(); at = at.parent()) texts.prepend(at.data().toString());
  return texts;
}

// Expands the whole model in the walk order and compares each instance
// node's repeat mark with whether its instance showed before.
void ExpectRepeatsOfTheWalk(StpTreeModel& model, const QModelIndex& parent, std::set<QString>& seen, int& marked) {
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, StpTreeModel::kTextColumn, parent);
    const QModelIndex mark = model.index(row, StpTreeModel::kRepeatColumn, parent);
    if (model.IsBold(index)) {
      const QString name = index.data().toString().section(QLatin1Char('='), 0, 0);
      const bool repeated = !seen.insert(name).second;
      QVERIFY2(mark.data(StpTreeModel::RepeatRole).toBool() == repeated, qPrintable(PathTexts(index).join(" / ")));
      QCOMPARE(mark.data().toString(), repeated ? QString::fromUtf8(StpTreeModel::kRepeatMark) : QString());
      marked += repeated;
    } else {
      QVERIFY(!mark.data(StpTreeModel::RepeatRole).toBool());
    }
    ExpectRepeatsOfTheWalk(model, index, seen, marked);
    if (QTest::currentTestFailed()) return;
  }
}

}  // namespace

class NavigationTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ViewerSession> session_;
  CViewerApp* App() const { return session_->App(); }
  CChildFrame* frame_ = nullptr;

  void Open(const QString& fixture) {
    QVERIFY(App()->OpenDocumentFile(session_->Scratch().Fixture(fixture)));
    frame_ = qobject_cast<CChildFrame*>(App()->MainWindow()->GetActiveFrame());
    QVERIFY(frame_);
  }

 private slots:
  // With the index and without it, on files with sharing, a cycle and
  // repeated list elements.
  void repeatMarksFollowTheWalkOrder_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("indexed");
    QTest::addColumn<int>("repeats");
    for (bool indexed : {true, false}) {
      const char* how = indexed ? " indexed" : " walked";
      QTest::newRow(qPrintable(QStringLiteral("shared and cyclic") + how))
          << QStringLiteral(STEPNC_FIXTURES "/tree_project.stp") << indexed << 11;
      QTest::newRow(qPrintable(QStringLiteral("ten shared levels") + how))
          << QStringLiteral(STEPNC_FIXTURES "/tree_shared_levels.stp") << indexed << 1013;
      QTest::newRow(qPrintable(QStringLiteral("example") + how))
          << QStringLiteral(STEPNC_EXAMPLES "/pocket_and_holes.stp") << indexed << -1;
    }
  }
  void repeatMarksFollowTheWalkOrder() {
    QFETCH(QString, file);
    QFETCH(bool, indexed);
    QFETCH(int, repeats);
    GuiScratch scratch;
    const QString copy = scratch.Path(QFileInfo(file).fileName());
    QVERIFY(QFile::copy(file, copy));
    StepNcDocument document;
    std::stringstream reports;
    document.SetStreamAfterOpen(reports.rdbuf());
    QVERIFY(document.OpenStepNcFile(QFile::encodeName(copy).constData()));
    InstanceNavigation navigation(document.m_pFileScope);
    StpTreeModel model;
    model.Build(document.m_pFileScope, indexed ? &navigation : nullptr);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::set<QString> seen;
    int marked = 0;
    ExpectRepeatsOfTheWalk(model, QModelIndex(), seen, marked);
    if (repeats >= 0) QCOMPARE(marked, repeats);
    model.Clear();
  }

  void init() {
    session_ = std::make_unique<ViewerSession>();
    QVERIFY(session_->Start());
  }
  void cleanup() {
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
    QVERIFY(frame_->ShowInstance(QStringLiteral(" #11 ")));
    const QModelIndex current = tree->currentIndex();
    QCOMPARE(current.data().toString(), QStringLiteral("#11=workplan"));
    QCOMPARE(frame_->SelectedInstance(), QStringLiteral("11"));
    QCOMPARE(selected.count(), 1);
    QCOMPARE(selected.first().first().toString(), QStringLiteral("11"));
    QStringList way;
    way << QStringLiteral("#1=project") << QStringLiteral("main_workplan");
    for (int level = 2; level <= 11; ++level) {
      way << QStringLiteral("#%1=workplan").arg(level);
      if (level < 11) way << QStringLiteral("its_elements");
    }
    QCOMPARE(PathTexts(current), way);
    for (QModelIndex above = current.parent(); above.isValid(); above = above.parent())
      QVERIFY(tree->isExpanded(above));
    QStringList fetched;
    CollectFetched(*model, QModelIndex(), fetched);
    QStringList expected;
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
    QTest::newRow("empty") << QStringLiteral("#");
    QTest::newRow("leading zero spells another name") << QStringLiteral("011");
  }
  void unknownNamesLeaveTheSelection() {
    QFETCH(QString, name);
    Open(QStringLiteral("tree_shared_levels.stp"));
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
    frame_->TreeView()->expand(project);
    QModelIndex workpieces, workplan;
    for (int row = 0; row < model->rowCount(project); ++row) {
      const QModelIndex label = model->index(row, 0, project);
      if (label.data().toString() == QStringLiteral("its_workpieces")) workpieces = label;
      if (label.data().toString() == QStringLiteral("main_workplan")) workplan = model->index(0, 0, label);
    }
    QVERIFY(workpieces.isValid() && workplan.isValid());
    QCOMPARE(model->rowCount(workpieces), 2);
    QCOMPARE(model->index(0, 0, workpieces).data().toString(), QStringLiteral("#8=workpiece"));
    QVERIFY(!model->IsRepeat(model->index(0, StpTreeModel::kRepeatColumn, workpieces)));
    QCOMPARE(model->index(1, 0, workpieces).data().toString(), QStringLiteral("#7=workpiece"));
    QVERIFY(model->IsRepeat(model->index(1, StpTreeModel::kRepeatColumn, workpieces)));
    QVERIFY(model->canFetchMore(workplan));
  }

  // #9 of tree_project.stp is a second project, which the tree never shows.
  void instanceOutsideTheTreeIsNotShown() {
    Open(QStringLiteral("tree_project.stp"));
    const QString before = frame_->SelectedInstance();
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
  FillSchemaRegistries();
  NavigationTest test;
  return QTest::qExec(&test, argc, argv);
}
#include "nav_test.moc"
