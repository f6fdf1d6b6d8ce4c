// The left pane of a document window: the instance tree of the document's
// file, filled once when the window is first shown, and the "Format"
// command that sets the height of its items through the Appearance dialog.
#pragma once

#include <QTreeView>

#include "viewer/gui/docview.h"

class StpTreeModel;
class ItemHeightDelegate;
class cct_Instance;

class CStpTreeView : public QTreeView, public View {
  Q_OBJECT
 public:
  explicit CStpTreeView(QWidget* parent = nullptr);
  ~CStpTreeView() override;

  void OnInitialUpdate() override;
  void OnDestroy() override;
  void OnFormat();
  QWidget* Widget() override { return this; }

  bool HandlesCommand(int id) const override;
  bool OnCommand(int id) override;

  StpTreeModel* TreeModel() const { return m_pModel; }

  // Selects the first node of the instance named name ("12" or "#12"),
  // expanding the way to it, and scrolls it into view. False, with the
  // selection unchanged, when the document has no such instance or the
  // tree does not show it.
  bool ShowInstance(const QString& name);
  // Selects the node of index, expanding the way to it; false for an
  // invalid index.
  bool ShowIndex(const QModelIndex& index);
  // The name of the instance of the current node (see
  // StpTreeModel::InstanceAt), empty when there is none.
  QString CurrentInstanceName() const;
  // The height of every item in pixels, as the tree uses it now.
  int ItemHeight() const;
  // A height below 1 asks for the default height.
  void SetItemHeight(int height);
  int DefaultItemHeight() const;

  // The width the label column takes: the viewport's, or more when a label
  // shown so far needs more, which the horizontal scroll bar then reaches.
  int LabelColumnWidth() const;

 signals:
  // The current node moved, to a node of the instance name or to one of
  // no instance (an empty name).
  void instanceSelected(const QString& name);

 protected:
  void focusInEvent(QFocusEvent* event) override;
  bool viewportEvent(QEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  // Takes the labels of parent's children, now there to be seen, into the
  // width of the label column.
  void WidenForChildren(const QModelIndex& parent);
  void FitLabelColumn();
  void ScrollToLabel(const QModelIndex& index);
  // The width index's label needs, from the left edge of the column.
  int LabelWidth(const QModelIndex& index) const;

  // The widest label shown so far, from the left edge of the column.
  int m_nWidestLabel = 0;
  StpTreeModel* m_pModel;
  ItemHeightDelegate* m_pDelegate;
  QString m_strCurrentInstance;
};

// The name an instance is registered under, as the tree shows it after
// its "#"; empty for null.
QString InstanceNameOf(const cct_Instance* instance);
// The instance name in a text the user typed: blanks and one "#" in front
// dropped ("  #12 " is "12").
QString InstanceNameInInput(const QString& text);
