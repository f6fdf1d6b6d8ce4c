// The tree pane and its "Format" command; see tree_view.h.
#include "viewer/gui/tree_view.h"

#include <QHeaderView>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <cstdint>

#include "viewer/gui/appearance_dlg.h"
#include "viewer/gui/doc.h"
#include "viewer/gui/tree_model.h"
#include "viewer/gui/viewer_app.h"
#include "runtime/instance.h"
#include "runtime/scope.h"

// Gives every item the chosen height, or its own when none is chosen.
class ItemHeightDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QSize size = QStyledItemDelegate::sizeHint(option, index);
    if (height > 0) size.setHeight(height);
    return size;
  }
  int height = -1;
};

CStpTreeView::CStpTreeView(QWidget* parent) : QTreeView(parent) {
  m_pModel = new StpTreeModel(this);
  m_pDelegate = new ItemHeightDelegate(this);
  setItemDelegate(m_pDelegate);
  setModel(m_pModel);
  setHeaderHidden(true);
  setFrameShape(QFrame::StyledPanel);
  setRootIsDecorated(true);
  setItemsExpandable(true);
  // Labels go into editing as in a tree control (a click on the selected
  // item, or F2); the model takes no edit, so the label stays.
  setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  // PERF: viewer_tree_bench, expanding a list of 50,000 workingsteps: rows
  // of one height are laid out without asking each item for its size;
  // TreeViewTest::appearanceDialogSetsTheHeight keeps the height applied.
  setUniformRowHeights(true);
  // The labels take the width; the repeat marks a narrow column after them.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(StpTreeModel::kTextColumn, QHeaderView::Stretch);
  header()->setSectionResizeMode(StpTreeModel::kRepeatColumn, QHeaderView::Fixed);
  header()->resizeSection(StpTreeModel::kRepeatColumn,
                          fontMetrics().horizontalAdvance(QString::fromUtf8(StpTreeModel::kRepeatMark)) + 12);
}

CStpTreeView::~CStpTreeView() = default;

void CStpTreeView::OnInitialUpdate() {
  CDoc* document = dynamic_cast<CDoc*>(GetDocument());
  m_pModel->Build(document ? document->m_pFileScope : nullptr, document ? document->Navigation() : nullptr);
  viewport()->update();
  // The repeat marks ask the index of references; it is made once the tree
  // is shown rather than inside the first expansion that paints a mark.
  // PERF: viewer_tree_bench on 100,000 instances: tree_expansion_max_ms
  // 10.5 ms when the first mark made it (expanding main_workplan), 4.1 ms
  // this way, tree_shown_ms 0.8 ms then and 11.6 ms now; NavigationTest's
  // repeatMarks* hold the marks.
  QTimer::singleShot(0, this, [this]() {
    if (CDoc* shown = dynamic_cast<CDoc*>(GetDocument()); shown && !CDoc::IsOpening())
      if (InstanceNavigation* navigation = shown->Navigation()) navigation->References();
  });
}

void CStpTreeView::OnDestroy() {
  m_pModel->Clear();
  m_strCurrentInstance.clear();
}

QString InstanceNameOf(const cct_Instance* instance) {
  const char* name = instance ? instance->InstanceName() : nullptr;
  return name ? QString::fromUtf8(name) : QString();
}

QString InstanceNameInInput(const QString& text) {
  QString name = text.trimmed();
  if (name.startsWith(QLatin1Char('#'))) name = name.mid(1).trimmed();
  return name;
}

bool CStpTreeView::ShowInstance(const QString& name) {
  const CDoc* document = dynamic_cast<const CDoc*>(GetDocument());
  const QString wanted = InstanceNameInInput(name);
  if (!document || !document->m_pFileScope || wanted.isEmpty() || CDoc::IsOpening()) return false;
  const cct_ScopeEntry* entry = document->m_pFileScope->Lookup(wanted.toUtf8().constData(), 0);
  if (!entry || !entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) return false;
  return ShowIndex(m_pModel->RevealInstance(static_cast<const cct_Instance*>(entry->instance)));
}

bool CStpTreeView::ShowIndex(const QModelIndex& index) {
  if (!index.isValid()) return false;
  for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) expand(above);
  setCurrentIndex(index);
  scrollTo(index);
  return true;
}

QString CStpTreeView::CurrentInstanceName() const { return m_strCurrentInstance; }

void CStpTreeView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
  QTreeView::currentChanged(current, previous);
  m_strCurrentInstance = InstanceNameOf(m_pModel->InstanceAt(current));
  emit instanceSelected(m_strCurrentInstance);
}

bool CStpTreeView::HandlesCommand(int id) const { return id == ID_VIEW_FORMAT; }

bool CStpTreeView::OnCommand(int id) {
  if (id != ID_VIEW_FORMAT) return false;
  OnFormat();
  return true;
}

void CStpTreeView::focusInEvent(QFocusEvent* event) {
  QTreeView::focusInEvent(event);
  MdiChildWindow::NoteViewFocused(this, this);
}

void CStpTreeView::rowsInserted(const QModelIndex& parent, int start, int end) {
  // PERF: viewer_tree_bench (tree_expansion_max_ms): a node's first
  // children arrive while the tree is expanding it, and rows that arrive
  // under an expanded node make the tree lay out every row it shows again,
  // which grows with all that was opened before. Laid out as a node that
  // is opened with its rows already there, only the new rows are placed.
  // TreeViewTest::expandedNodesShowTheirRowsInPlace holds the rows.
  if (parent.isValid() && start == 0 && model()->rowCount(parent) == end + 1 && isExpanded(parent)) {
    {
      const QSignalBlocker quiet(this);
      collapse(parent);
      expand(parent);
    }
    QAbstractItemView::rowsInserted(parent, start, end);
    return;
  }
  QTreeView::rowsInserted(parent, start, end);
}

int CStpTreeView::DefaultItemHeight() const {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.features |= QStyleOptionViewItem::HasDisplay;
  option.text = QStringLiteral("#1=Xg");
  return style()->sizeFromContents(QStyle::CT_ItemViewItem, &option, QSize(), this).height();
}

int CStpTreeView::ItemHeight() const { return m_pDelegate->height > 0 ? m_pDelegate->height : DefaultItemHeight(); }

void CStpTreeView::SetItemHeight(int height) {
  m_pDelegate->height = height > 0 ? height : -1;
  doItemsLayout();
  viewport()->update();
}

void CStpTreeView::OnFormat() {
  CAppearanceDlg dialog(this);
  const QString current = QString::number(static_cast<int16_t>(ItemHeight()));
  dialog.m_strFontSize = current;
  dialog.m_strItemHeight = current;
  if (dialog.DoModal() == IDOK) SetItemHeight(static_cast<int16_t>(dialog.ItemHeight()));
}
