// The instance tree as a lazy item model: the project's node at first, and
// the nodes below an instance only when the view asks for them (its first
// expansion), one level of the tree builder at a time. The texts, order and
// bold marks are those of the builder's full walk; the model never holds
// more than the parts of the tree that were opened.
#pragma once

#include <QAbstractItemModel>
#include <memory>
#include <string>
#include <vector>

class cct_FileScope;
class cct_Instance;
class InstanceNavigation;

class StpTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit StpTreeModel(QObject* parent = nullptr);
  ~StpTreeModel() override;

  // The project's node of scope, nothing below it yet; an empty tree for a
  // null scope or a file without a project. navigation (not owned, of the
  // same scope) finds the way to an instance and tells repeated nodes;
  // without it both are found by walking the tree.
  void Build(const cct_FileScope* scope, InstanceNavigation* navigation = nullptr);

  // Column 0 holds the builder's texts; column 1 marks an instance node
  // whose instance showed before in the walk order (kRepeatMark, with
  // RepeatRole true), so that a shared instance is seen to be one.
  enum Column { kTextColumn = 0, kRepeatColumn = 1 };
  static constexpr int RepeatRole = Qt::UserRole + 1;
  static const char* const kRepeatMark;
  // True for an instance node that is not its instance's first node.
  bool IsRepeat(const QModelIndex& index) const;
  void Clear();
  bool IsBold(const QModelIndex& index) const;
  // Among parent's children that are there, the few with the longest
  // labels in bytes, the longest first: the widest label is among them
  // without any label of the rest being decoded or measured.
  std::vector<QModelIndex> LongestLabels(const QModelIndex& parent, int few) const;

  // The node of target's first occurrence in the builder's walk order, the
  // levels on the way fetched as expanding them would; the branches beside
  // the way stay as they are. Invalid when the tree does not show target or
  // an open is running.
  QModelIndex RevealInstance(const cct_Instance* target);
  // The instance of index's node, or of the nearest instance node above an
  // attribute's node; null for an invalid index.
  const cct_Instance* InstanceAt(const QModelIndex& index) const;

  QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex parent(const QModelIndex& index) const override;
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  bool hasChildren(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  // Labels may be edited, but no edit is taken.
  bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;

  struct Node {
    Node* parent = nullptr;
    int row = 0;
    bool bold = false;
    // Only instance nodes wait for their children; every other node gets
    // its children together with itself.
    bool fetched = true;
    bool expandable = false;
    const cct_Instance* instance = nullptr;
    // -1 until asked, then whether the node repeats an earlier one.
    mutable signed char repeat = -1;
    std::string text;
    std::vector<std::unique_ptr<Node>> children;
  };

 private:
  Node* NodeOf(const QModelIndex& index) const;
  QModelIndex IndexOf(Node* node) const;
  bool NodeRepeats(const Node* node) const;
  static Node* FirstNodeOf(const Node* owner, const cct_Instance* instance);
  std::vector<const cct_Instance*> WayTo(const cct_Instance* target) const;

  Node m_root;
  const cct_FileScope* m_pScope = nullptr;
  InstanceNavigation* m_pNavigation = nullptr;
};
