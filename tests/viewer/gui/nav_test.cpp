// Navigation around the tree: an instance shown by its name selects its
// first node, the way to it fetched level by level and nothing beside it.
#include <QSignalSpy>
#include <memory>

#include "gui_support.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"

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
