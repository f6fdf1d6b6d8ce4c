// The left pane of a document window: the instance tree of the document's
// file, filled once when the window is first shown, and the "Format"
// command that sets the height of its items through the Appearance dialog.
#pragma once

#include <QTreeView>

#include "viewer/gui/docview.h"

class StpTreeModel;
class ItemHeightDelegate;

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
  // The height of every item in pixels, as the tree uses it now.
  int ItemHeight() const;
  // A height below 1 asks for the default height.
  void SetItemHeight(int height);
  int DefaultItemHeight() const;

 protected:
  void focusInEvent(QFocusEvent* event) override;
  void rowsInserted(const QModelIndex& parent, int start, int end) override;

 private:
  StpTreeModel* m_pModel;
  ItemHeightDelegate* m_pDelegate;
};
