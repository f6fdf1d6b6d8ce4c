// The tree pane: the lazy model gives the builder's full walk (texts, order,
// bold marks) one level at a time, under Qt's model checks; labels are not
// edited; the Appearance dialog and the item height it sets.
#include <QAbstractItemModelTester>
#include <QHeaderView>
#include <QScrollBar>
#include <QComboBox>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <climits>
#include <functional>
#include <iostream>
#include <sstream>
#include <memory>

#include "gui_support.h"
#include "viewer/gui/appearance_dlg.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/tree_view.h"
#include "viewer/gui/viewer_app.h"
#include "viewer/open_pipeline.h"
#include "viewer/tree_builder.h"

namespace {

// The full walk as text: two blanks per level, "*" after a bold node.
class TextSink : public TreeNodeSink {
 public:
  // Handles are positions plus one, so that 0 can mean "no parent". The first node gets handle 1
  // and depth 0; a child inserted under 1 reads depths_[0], gets depth 1 and is indented by two
  // blanks. A parent must be inserted before its children, and lines keep the order of insertion,
  // so the text reads as a tree only for a depth-first walk.
  TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string& text) override {
    const size_t depth = parent ? depths_[parent - 1] + 1 : 0;
    depths_.push_back(depth);
    lines_.push_back(std::string(2 * depth, ' ') + text);
    return depths_.size();
  }
  // Appends to the finished line, so marking the same node twice would show two stars.
  void SetNodeBold(TreeNodeHandle node) override { lines_[node - 1] += '*'; }
  std::string Text() const {
    std::string text;
    for (const std::string& line : lines_) text += line + '\n';
    return text;
  }
  size_t Count() const { return lines_.size(); }

 private:
  // Both vectors grow together, one entry per node, and are indexed by handle minus one.
  std::vector<size_t> depths_;
  std::vector<std::string> lines_;
};

// The model expanded level by level the way a view expands it.
void DumpModel(StpTreeModel& model, const QModelIndex& parent, int depth, std::string& text) {
  // Must come before rowCount(): a node that was not fetched yet reports no rows, and its whole
  // branch would be missing from the text.
  if (model.canFetchMore(parent)) model.fetchMore(parent);
  for (int row = 0; row < model.rowCount(parent); ++row) {
    const QModelIndex index = model.index(row, 0, parent);
    text += std::string(2 * depth, ' ') + model.data(index).toString().toStdString();
    // The same mark and indentation as TextSink uses, so the two texts can be compared directly.
    if (model.IsBold(index)) text += '*';
    text += '\n';
    // hasChildren() is already true for a node that has not been fetched, which is what leads the
    // recursion into it.
    if (model.hasChildren(index)) DumpModel(model, index, depth + 1, text);
  }
}

// Removes a star only directly before a line end: "#5=project*" becomes "#5=project", while a star
// inside a label stays.
std::string WithoutBoldMarks(std::string text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '*' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

}  // namespace

// Works on the model and the dialog class without a document window; TreeViewTest below covers the
// view.
class TreeTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<GuiScratch> scratch_;
  // Takes the reports of the loads in CompareWithFullWalk(). The documents there hold only a
  // pointer to its buffer, so it is a member and outlives them.
  std::stringstream reports_;

  // Opens a copy of path and compares the lazy model with the full walk.
  void CompareWithFullWalk(const QString& source, size_t nodeLimit, bool* skipped, bool modelChecks = true) {
    const QString copy = scratch_->Path(QFileInfo(source).fileName());
    // QFile::copy() refuses to overwrite, so a copy of the same name has to go first.
    QFile::remove(copy);
    QVERIFY(QFile::copy(source, copy));
    StepNcDocument document;
    // The walk's retried loads report again; only the texts matter here.
    document.SetStreamAfterOpen(reports_.rdbuf());
    // The temporary byte array lives until the end of the statement, long enough for the call that
    // uses its characters.
    QVERIFY2(document.OpenStepNcFile(QFile::encodeName(copy).constData()), qPrintable(copy));
    TextSink sink;
    BuildInstanceTree(document.m_pFileScope, sink);
    *skipped = sink.Count() > nodeLimit;
    // Leaves before the model is built, so a tree that is too large costs only the full walk. The
    // caller learns of it through skipped.
    if (*skipped) return;
    StpTreeModel model;
    model.Build(document.m_pFileScope);
    // Qt's model checks watch every fetch below; they would fetch within
    // the reset itself if they watched that.
    std::unique_ptr<QAbstractItemModelTester> tester;
    if (modelChecks)
      tester = std::make_unique<QAbstractItemModelTester>(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    std::string text;
    DumpModel(model, QModelIndex(), 0, text);
    QCOMPARE(text, sink.Text());
    // Empties the model while the document it was built from still exists.
    model.Clear();
  }

 private slots:
  void initTestCase() {
    // Done once, before the first test opens a file.
    FillSchemaRegistries();
  }
  void init() { scratch_ = std::make_unique<GuiScratch>(); }
  void cleanup() {
    Settle();
    scratch_.reset();
  }

  void modelStartsWithTheProjectAlone() {
    const QString file = scratch_->Fixture(QStringLiteral("tree_project.stp"));
    StepNcDocument document;
    QVERIFY(document.OpenStepNcFile(QFile::encodeName(file).constData()));
    StpTreeModel model;
    model.Build(document.m_pFileScope);
    QCOMPARE(model.rowCount(), 1);
    const QModelIndex root = model.index(0, 0);
    QCOMPARE(model.data(root).toString(), QStringLiteral("#5=project"));
    QVERIFY(model.IsBold(root));
    QVERIFY(model.data(root, Qt::FontRole).value<QFont>().bold());
    QVERIFY(model.hasChildren(root));
    // The lazy state: the root says it has children but holds no rows until fetchMore() is called.
    QCOMPARE(model.rowCount(root), 0);
    QVERIFY(model.canFetchMore(root));
    model.fetchMore(root);
    // Has to turn false after the fetch; otherwise a view would ask for the same children again.
    QVERIFY(!model.canFetchMore(root));
    QCOMPARE(model.data(model.index(0, 0, root)).toString(), QStringLiteral("its_id: Element ist nicht gesetzt!"));
    QVERIFY(!model.IsBold(model.index(0, 0, root)));
    // The labels cannot be changed.
    QVERIFY(!model.setData(root, QStringLiteral("renamed")));
    QCOMPARE(model.data(root).toString(), QStringLiteral("#5=project"));
  }

  void fixturesEqualTheFullWalkAndStepncTree() {
    bool skipped = false;
    CompareWithFullWalk(QStringLiteral(STEPNC_FIXTURES "/tree_project.stp"), 1000000, &skipped);
    CompareWithFullWalk(QStringLiteral(STEPNC_FIXTURES "/tree_no_project.stp"), 1000000, &skipped);
    CompareWithFullWalk(QStringLiteral(STEPNC_EXAMPLES "/pocket_and_holes.stp"), 1000000, &skipped);
    // And the model's text equals what `stepnc tree` prints for the fixture.
    const QString file = scratch_->Fixture(QStringLiteral("tree_project.stp"));
    StepNcDocument document;
    QVERIFY(document.OpenStepNcFile(QFile::encodeName(file).constData()));
    StpTreeModel model;
    model.Build(document.m_pFileScope);
    std::string text;
    DumpModel(model, QModelIndex(), 0, text);
    // The stored listing has no bold marks, so they are taken out of the model's text first.
    QCOMPARE(WithoutBoldMarks(text), ReadBytes(QStringLiteral(STEPNC_FIXTURES "/tree_project.tree")).toStdString());
  }

  void corpusFilesEqualTheFullWalk() {
    const QDir corpus(QStringLiteral(STEPNC_CORPUS));
    const QStringList files = corpus.entryList({QStringLiteral("*.stp")}, QDir::Files, QDir::Name);
    // QSKIP leaves the function and reports the test as skipped, so a machine without the samples
    // does not fail.
    if (files.isEmpty()) QSKIP("the sample files of " STEPNC_CORPUS " are absent");
    // The largest trees (hundreds of thousands of nodes) would only repeat
    // the same paths at length.
    QStringList skipped;
    for (const QString& name : files) {
      bool tooLarge = false;
      // Qt's checks walk the whole model at each insertion; the fixtures
      // have them.
      CompareWithFullWalk(corpus.filePath(name), 100000, &tooLarge, false);
      // A failed check inside CompareWithFullWalk() returns only from that function. Without this
      // test the loop would go on to the next file.
      if (QTest::currentTestFailed()) return;
      if (tooLarge) skipped.append(name);
    }
    // Names the files left out, so that a pass is not taken for a comparison of all of them.
    if (!skipped.isEmpty()) qInfo("not compared, trees over 100000 nodes: %s", qPrintable(skipped.join(", ")));
  }

  void itemHeightReadsTheLeadingNumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("height");
    QTest::newRow("number") << "33" << 33;
    QTest::newRow("blanks and sign") << "  +7" << 7;
    QTest::newRow("digits then text") << "12px" << 12;
    // Zero and negative numbers give the same -1 as "min" and as text without a leading number;
    // only a positive number is a height.
    QTest::newRow("zero") << "0" << -1;
    QTest::newRow("negative") << "-5" << -1;
    QTest::newRow("min") << "min" << -1;
    QTest::newRow("empty") << "" << -1;
    QTest::newRow("text first") << "x12" << -1;
    // A number beyond the range of int stops at INT_MAX instead of wrapping round to some small or
    // negative height.
    QTest::newRow("too large") << "99999999999" << INT_MAX;
  }
  void itemHeightReadsTheLeadingNumber() {
    QFETCH(QString, text);
    CAppearanceDlg dialog;
    // The field is set directly and the dialog is not shown, so only the conversion of the text is
    // tested.
    dialog.m_strItemHeight = text;
    QTEST(dialog.ItemHeight(), "height");
  }
};

// The view in a real document window.
class TreeViewTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<ViewerSession> session_;
  CViewerApp* App() const { return session_->App(); }
  const GuiScratch& Scratch() const { return session_->Scratch(); }
  // Set by init() to the view of the window opened there, and valid only until cleanup() ends the
  // session.
  CStpTreeView* tree_ = nullptr;

  // Runs "Format"; act works on the dialog while it is shown.
  void Format(std::function<void(CAppearanceDlg*)> act) {
    // Shows that the dialog really came up. Without it, a command that did nothing would pass,
    // because the checks inside act would simply not run.
    bool ran = false;
    // Set up before the command, since the modal dialog holds up RouteCommand(). For the same
    // reason act has to end the dialog itself, by OK or Cancel.
    WhenModal<CAppearanceDlg>([&](CAppearanceDlg* dialog) {
      ran = true;
      act(dialog);
    });
    QVERIFY(App()->MainWindow()->RouteCommand(ID_VIEW_FORMAT));
    QVERIFY(ran);
  }
  // Measured from the laid-out row, as opposed to ItemHeight(), which is what the view reports.
  // The tests compare both.
  int RowHeight() const { return tree_->visualRect(tree_->model()->index(0, 0)).height(); }

 private slots:
  void init() {
    session_ = std::make_unique<ViewerSession>();
    QVERIFY(session_->Start());
    QVERIFY(App()->OpenDocumentFile(Scratch().Fixture(QStringLiteral("tree_project.stp"))));
    auto* child = qobject_cast<CChildFrame*>(App()->MainWindow()->GetActiveFrame());
    QVERIFY(child);
    tree_ = child->TreeView();
    // Row rectangles are only meaningful once the window is on screen and laid out.
    QVERIFY(QTest::qWaitForWindowExposed(App()->MainWindow()));
  }
  void cleanup() { session_.reset(); }

  void treeStartsCollapsed() {
    const QModelIndex root = tree_->model()->index(0, 0);
    QCOMPARE(tree_->model()->rowCount(), 1);
    QVERIFY(!tree_->isExpanded(root));
    tree_->expand(root);
    // Expanding makes the view fetch this one level; before that the root has no rows.
    QVERIFY(tree_->model()->rowCount(root) > 0);
    // Everything below starts collapsed as well.
    for (int row = 0; row < tree_->model()->rowCount(root); ++row)
      QVERIFY(!tree_->isExpanded(tree_->model()->index(row, 0, root)));
  }

  void expandedNodesShowTheirRowsInPlace() {
    // Nodes expanded through the tree, the lower ones first, so that the
    // rows of each go in between rows already shown.
    QAbstractItemModel* model = tree_->model();
    const QModelIndex root = model->index(0, 0);
    const auto shownRows = [&] {
      std::vector<QModelIndex> shown;
      for (QModelIndex at = root; at.isValid(); at = tree_->indexBelow(at)) shown.push_back(at);
      return shown;
    };
    tree_->expand(root);
    for (bool more = true; more;) {
      more = false;
      const std::vector<QModelIndex> shown = shownRows();
      for (auto at = shown.rbegin(); at != shown.rend(); ++at)
        if (model->hasChildren(*at) && !tree_->isExpanded(*at)) {
          tree_->expand(*at);
          more = true;
        }
    }
    // Top to bottom, the tree shows the rows below the expanded nodes in
    // the model's order, one row height apart.
    std::vector<QModelIndex> expected;
    std::function<void(const QModelIndex&)> walk = [&](const QModelIndex& index) {
      expected.push_back(index);
      if (tree_->isExpanded(index))
        for (int row = 0; row < model->rowCount(index); ++row) walk(model->index(row, 0, index));
    };
    walk(root);
    QCOMPARE(expected.size(), size_t(116));
    const std::vector<QModelIndex> shown = shownRows();
    QCOMPARE(shown.size(), expected.size());
    tree_->scrollToTop();
    for (size_t row = 0; row < shown.size(); ++row) {
      QCOMPARE(shown[row], expected[row]);
      QCOMPARE(tree_->visualRect(shown[row]).top(), static_cast<int>(row) * RowHeight());
    }
  }

  // In a narrow window the label column grows past the viewport to the
  // widest label opened, bold ones in their bold width, and the scroll bar
  // reaches its end; the repeat marks stay right after it.
  void longLabelsWidenTheColumn() {
    // Where the labels fit, the column is the room the repeat marks leave.
    const int marks = tree_->header()->sectionSize(StpTreeModel::kRepeatColumn);
    QCOMPARE(tree_->LabelColumnWidth(), tree_->viewport()->width() - marks);
    auto* frame = qobject_cast<CChildFrame*>(App()->MainWindow()->GetActiveFrame());
    frame->resize(300, 300);
    QTRY_VERIFY(tree_->viewport()->width() < 150);
    QAbstractItemModel* model = tree_->model();
    std::function<void(const QModelIndex&)> expandAll = [&](const QModelIndex& index) {
      tree_->expand(index);
      for (int row = 0; row < model->rowCount(index); ++row) expandAll(model->index(row, 0, index));
    };
    expandAll(model->index(0, 0));
    QApplication::processEvents();

    const int column = tree_->LabelColumnWidth();
    QVERIFY2(column > tree_->viewport()->width(), qPrintable(QString::number(column)));
    tree_->horizontalScrollBar()->setValue(0);
    int widest = 0;
    for (QModelIndex at = model->index(0, 0); at.isValid(); at = tree_->indexBelow(at)) {
      QFont font = tree_->font();
      font.setBold(tree_->TreeModel()->IsBold(at));
      const int right = tree_->visualRect(at).left() + QFontMetrics(font).horizontalAdvance(at.data().toString());
      widest = std::max(widest, right);
      QVERIFY2(right < column, qPrintable(at.data().toString()));
    }
    QVERIFY(widest > column - 40);
    QCOMPARE(tree_->header()->sectionPosition(StpTreeModel::kRepeatColumn), column);
    QVERIFY(tree_->horizontalScrollBar()->maximum() + tree_->viewport()->width() >= column + marks);
  }

  void editedLabelIsDiscarded() {
    const QModelIndex root = tree_->model()->index(0, 0);
    tree_->setCurrentIndex(root);
    tree_->edit(root);
    // The editor is a line edit that the item delegate creates as a descendant of the view.
    auto* editor = tree_->findChild<QLineEdit*>();
    QVERIFY(editor);
    editor->setText(QStringLiteral("#5=renamed"));
    QTest::keyClick(editor, Qt::Key_Return);
    // On Return the delegate commits in a queued call, after the key event is over. Checking the
    // label at once would prove nothing, as the new text would not have reached the model yet.
    Settle();
    QCOMPARE(tree_->model()->data(root).toString(), QStringLiteral("#5=project"));
  }

  void appearanceDialogListsTheHeights() {
    const int current = tree_->ItemHeight();
    QCOMPARE(current, RowHeight());
    Format([current](CAppearanceDlg* dialog) {
      QCOMPARE(dialog->windowTitle(), QStringLiteral("Appearance"));
      // The height in force comes first, then "min" and the fixed steps.
      const QStringList expected{QString::number(current), "min", "20", "25", "30", "35", "40", "45", "50"};
      for (QComboBox* box : {dialog->ItemHeightBox(), dialog->FontSizeBox()}) {
        QStringList items;
        for (int i = 0; i < box->count(); ++i) items.append(box->itemText(i));
        QCOMPARE(items, expected);
        QCOMPARE(box->currentIndex(), 0);
        QCOMPARE(box->currentText(), QString::number(current));
        QVERIFY(box->isEditable());
      }
      // These checks run while the dialog is on screen, because isVisible() is false for every
      // widget of a hidden window. The font size row is filled like the other one but stays hidden
      // and disabled.
      QVERIFY(dialog->ItemHeightBox()->isVisible());
      QVERIFY(!dialog->FontSizeBox()->isVisible());
      QVERIFY(!dialog->FontSizeBox()->isEnabled());
      QVERIFY(!dialog->FontSizeLabel()->isVisible());
      QVERIFY(!dialog->FontSizeLabel()->isEnabled());
      QCOMPARE(dialog->FontSizeLabel()->text(), QStringLiteral("Font Size"));
      QStringList labels;
      for (QLabel* label : dialog->findChildren<QLabel*>()) labels.append(label->text());
      QVERIFY(labels.contains(QStringLiteral("Item Hight")));
      QCOMPARE(dialog->OkButton()->text(), QStringLiteral("OK"));
      QVERIFY(dialog->OkButton()->isDefault());
      QCOMPARE(dialog->CancelButton()->text(), QStringLiteral("Abbrechen"));
      dialog->CancelButton()->click();
    });
    QCOMPARE(tree_->ItemHeight(), current);
  }

  void appearanceDialogSetsTheHeight() {
    // The height before any change, which "min" has to bring back at the end.
    const int standard = tree_->ItemHeight();
    Format([](CAppearanceDlg* dialog) {
      // 33 is not among the listed heights, so this takes the path of a typed value.
      dialog->ItemHeightBox()->setEditText(QStringLiteral("33"));
      dialog->OkButton()->click();
    });
    QCOMPARE(tree_->ItemHeight(), 33);
    QCOMPARE(RowHeight(), 33);
    // Cancel leaves it.
    Format([](CAppearanceDlg* dialog) {
      dialog->ItemHeightBox()->setEditText(QStringLiteral("45"));
      dialog->CancelButton()->click();
    });
    QCOMPARE(RowHeight(), 33);
    // A listed height, then "min" for the default.
    Format([](CAppearanceDlg* dialog) {
      // With 33 in force the list is 33, min, 20 and so on up to 50, so findText() gives 8, the
      // last entry.
      dialog->ItemHeightBox()->setCurrentIndex(dialog->ItemHeightBox()->findText(QStringLiteral("50")));
      dialog->OkButton()->click();
    });
    QCOMPARE(RowHeight(), 50);
    Format([](CAppearanceDlg* dialog) {
      // The dialog is filled anew each time it opens, so the height just set is now the first
      // entry.
      QCOMPARE(dialog->ItemHeightBox()->itemText(0), QStringLiteral("50"));
      // Entry 1 is "min", which ItemHeight() turns into -1, and the view goes back to its default
      // height. This time OK is given by the Return key.
      dialog->ItemHeightBox()->setCurrentIndex(1);
      QTest::keyClick(dialog->OkButton(), Qt::Key_Return);
    });
    QCOMPARE(tree_->ItemHeight(), standard);
    QCOMPARE(RowHeight(), standard);
  }
};

// Written out because QTEST_MAIN runs a single class and there are two here, sharing one
// QApplication.
int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // qExec() returns the number of failed tests. Joining the results with "or" keeps a failure of
  // the first class when the second passes: 2 and 0 give 2. Only zero or not zero has a meaning,
  // since 2 and 1 give 3 but 1 and 1 give 1.
  int status = 0;
  {
    // Each test object has its own block, so it is destroyed before the next one starts and before
    // the application goes.
    TreeTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  {
    TreeViewTest test;
    status |= QTest::qExec(&test, argc, argv);
  }
  return status;
}
#include "tree_test.moc"
