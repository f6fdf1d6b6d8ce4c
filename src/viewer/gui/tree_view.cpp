// The tree pane and its "Format" command; see tree_view.h.
#include "viewer/gui/tree_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QScrollBar>
#include <QToolTip>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>
#include <algorithm>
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
  // The labels take the width, and more when a deep or long label needs it
  // (the docks beside a document window make it narrow); the repeat marks
  // a narrow column after them.
  header()->setStretchLastSection(false);
  header()->setSectionResizeMode(StpTreeModel::kTextColumn, QHeaderView::Fixed);
  header()->setSectionResizeMode(StpTreeModel::kRepeatColumn, QHeaderView::Fixed);
  header()->resizeSection(StpTreeModel::kRepeatColumn,
                          fontMetrics().horizontalAdvance(QString::fromUtf8(StpTreeModel::kRepeatMark)) + 12);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  connect(this, &QTreeView::expanded, this, &CStpTreeView::WidenForChildren);
  connect(m_pModel, &QAbstractItemModel::modelReset, this, [this]() {
    m_nWidestLabel = 0;
    WidenForChildren(QModelIndex());
  });
  FitLabelColumn();
}

// PERF: viewer_tree_bench: only the few longest labels of an expansion are
// decoded and measured, not each of its rows (tree_expansion_max_ms 3.9 ms,
// 221 ms measuring all 24,998 rows of the widest);
// TreeViewTest::longLabelsWidenTheColumn holds the width.
constexpr int kLabelsMeasured = 4;

int CStpTreeView::LabelWidth(const QModelIndex& index) const {
  int depth = 0;
  for (QModelIndex above = index.parent(); above.isValid(); above = above.parent()) ++depth;
  QFont font = this->font();
  font.setBold(m_pModel->IsBold(index));
  const int text = QFontMetrics(font).horizontalAdvance(index.data().toString());
  // The branch's indentation, the decoration, and the item's margins.
  const int margins = 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 8;
  return (depth + (rootIsDecorated() ? 1 : 0)) * indentation() + text + margins;
}

void CStpTreeView::WidenForChildren(const QModelIndex& parent) {
  int widest = m_nWidestLabel;
  for (const QModelIndex& index : m_pModel->LongestLabels(parent, kLabelsMeasured))
    widest = std::max(widest, LabelWidth(index));
  if (widest == m_nWidestLabel) return;
  m_nWidestLabel = widest;
  FitLabelColumn();
}

int CStpTreeView::LabelColumnWidth() const { return header()->sectionSize(StpTreeModel::kTextColumn); }

void CStpTreeView::FitLabelColumn() {
  const int room = viewport()->width() - header()->sectionSize(StpTreeModel::kRepeatColumn);
  const int width = std::max(room, m_nWidestLabel);
  if (width != LabelColumnWidth()) header()->resizeSection(StpTreeModel::kTextColumn, width);
}

bool CStpTreeView::viewportEvent(QEvent* event) {
  // The viewport also narrows when the vertical scroll bar comes, without
  // the tree being resized.
  if (event->type() == QEvent::Resize) {
    const bool handled = QTreeView::viewportEvent(event);
    FitLabelColumn();
    return handled;
  }
  // The whole label as a tool tip only where the column cuts it.
  if (event->type() == QEvent::ToolTip) {
    const QModelIndex index = indexAt(static_cast<QHelpEvent*>(event)->pos());
    const int left = index.isValid() ? header()->sectionViewportPosition(StpTreeModel::kTextColumn) : 0;
    if (index.isValid() && index.column() == StpTreeModel::kTextColumn && left >= 0 &&
        LabelWidth(index) <= std::min(LabelColumnWidth(), viewport()->width() - left)) {
      QToolTip::hideText();
      event->ignore();
      return true;
    }
  }
  return QTreeView::viewportEvent(event);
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
  ScrollToLabel(index);
  // A wider label on the way may bring the horizontal scroll bar, which
  // takes its height from the viewport only once the events are handled.
  QTimer::singleShot(0, this, [this, shown = QPersistentModelIndex(index)]() {
    if (shown.isValid() && shown == currentIndex()) ScrollToLabel(shown);
  });
  return true;
}

void CStpTreeView::ScrollToLabel(const QModelIndex& index) {
  scrollTo(index);
  // The tree scrolls to the row, not sideways to a deep label: just far
  // enough to show it whole, its branch line kept in sight to its left.
  const int start = horizontalOffset() + visualRect(index).left() - indentation();
  const int end = LabelWidth(index);
  if (start < horizontalOffset())
    horizontalScrollBar()->setValue(std::max(0, start));
  else if (end > horizontalOffset() + viewport()->width())
    horizontalScrollBar()->setValue(std::max(0, std::min(start, end - viewport()->width())));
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
    WidenForChildren(parent);
    return;
  }
  QTreeView::rowsInserted(parent, start, end);
  if (!parent.isValid() || isExpanded(parent)) WidenForChildren(parent);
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
