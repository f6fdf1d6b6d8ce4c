// The lazy instance tree model; see tree_model.h.
#include "viewer/gui/tree_model.h"

#include <QFont>
#include <algorithm>

#include "viewer/gui/doc.h"
#include "viewer/gui/text_decode.h"
#include "viewer/first_occurrence.h"
#include "viewer/navigation.h"
#include "viewer/tree_builder.h"

namespace {

using Node = StpTreeModel::Node;

// A handle is the node's address. Nodes are held by unique_ptr, so it stays good when a list grows
// or is moved.
TreeNodeHandle HandleOf(Node* node) { return reinterpret_cast<TreeNodeHandle>(node); }

// Collects what the builder emits below one node, apart from the model,
// so that the new rows are announced before they join it.
class CollectingSink : public TreeNodeSink {
 public:
  explicit CollectingSink(Node* target) : target_(target) {}

  // A null parent or the target itself sends the node to top_, which the model does not show yet;
  // under any other parent it goes straight into that node's children.
  TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string& text) override {
    Node* p = parent ? reinterpret_cast<Node*>(parent) : target_;
    auto node = std::make_unique<Node>();
    node->text = text;
    Node* made = node.get();
    std::vector<std::unique_ptr<Node>>& list = p == target_ ? top_ : p->children;
    made->parent = p;
    // The list size before the push is the node's index: 0 for the first, 2 for the third. The
    // model's parent() relies on it later.
    made->row = static_cast<int>(list.size());
    list.push_back(std::move(node));
    return HandleOf(made);
  }
  void SetNodeBold(TreeNodeHandle node) override { reinterpret_cast<Node*>(node)->bold = true; }

  std::vector<std::unique_ptr<Node>>& Top() { return top_; }

 private:
  Node* target_;
  std::vector<std::unique_ptr<Node>> top_;
};

// An instance that cannot be expanded counts as fetched at once, so it is never asked for
// children. Nodes not passed here keep the default, fetched.
void MarkInstance(const TreeChildNode& child) {
  Node* node = reinterpret_cast<Node*>(child.node);
  node->instance = child.instance;
  node->expandable = child.expandable;
  node->fetched = !child.expandable;
}

}  // namespace

StpTreeModel::StpTreeModel(QObject* parent) : QAbstractItemModel(parent) {}

StpTreeModel::~StpTreeModel() = default;

void StpTreeModel::Clear() {
  beginResetModel();
  m_root.children.clear();
  m_pScope = nullptr;
  m_pNavigation = nullptr;
  endResetModel();
}

void StpTreeModel::Build(const cct_FileScope* scope, InstanceNavigation* navigation) {
  beginResetModel();
  m_root.children.clear();
  m_pScope = scope;
  m_pNavigation = navigation;
  if (const cct_Type* project = FindProjectInstance(scope)) {
    CollectingSink sink(&m_root);
    const TreeChildNode node = AddInstanceNodeOnly(project, 0, sink);
    if (node.node) MarkInstance(node);
    m_root.children = std::move(sink.Top());
  }
  endResetModel();
}

// An invalid index stands for the hidden root, whose address is never put into an index. The cast
// lets const methods share this lookup with fetchMore, which changes the node.
Node* StpTreeModel::NodeOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<Node*>(index.internalPointer()) : const_cast<Node*>(&m_root);
}

QModelIndex StpTreeModel::IndexOf(Node* node) const {
  return node && node != &m_root ? createIndex(node->row, 0, node) : QModelIndex();
}

// Instance nodes hang below the attribute nodes; the first one of the
// instance in row order is the one the walk descends into.
StpTreeModel::Node* StpTreeModel::FirstNodeOf(const Node* owner, const cct_Instance* instance) {
  for (const std::unique_ptr<Node>& attribute : owner->children)
    for (const std::unique_ptr<Node>& child : attribute->children)
      if (child->instance == instance) return child.get();
  return nullptr;
}

QModelIndex StpTreeModel::RevealInstance(const cct_Instance* target) {
  if (!target || CDoc::IsOpening() || m_root.children.empty()) return {};
  const std::vector<const cct_Instance*> path = WayTo(target);
  Node* node = m_root.children.front().get();
  if (path.empty() || node->instance != path.front()) return {};
  for (size_t step = 1; step < path.size(); ++step) {
    const QModelIndex at = IndexOf(node);
    if (canFetchMore(at)) fetchMore(at);
    node = FirstNodeOf(node, path[step]);
    if (!node) return {};
  }
  return IndexOf(node);
}

std::vector<const cct_Instance*> StpTreeModel::WayTo(const cct_Instance* target) const {
  if (m_pNavigation) return m_pNavigation->CachedPathTo(target);
  return PathToFirstOccurrence(m_pScope, target);
}

const char* const StpTreeModel::kRepeatMark = "\u2191";

bool StpTreeModel::IsRepeat(const QModelIndex& index) const {
  return index.isValid() && !CDoc::IsOpening() && NodeRepeats(NodeOf(index));
}

// A node is its instance's first node when its parent instance's node is
// that instance's first, it is the first node of its instance below that
// parent, and the walk reaches its instance nowhere earlier. An instance
// referred to only once passes the last test at once: it shows below its
// one referrer only.
bool StpTreeModel::NodeRepeats(const Node* node) const {
  if (!node || !node->instance || node == &m_root) return false;
  // Instance nodes hang below attribute nodes; the project's has none above.
  auto ownerOf = [this](const Node* n) -> const Node* {
    const Node* owner = n->parent && n->parent != &m_root ? n->parent->parent : nullptr;
    return owner && owner != &m_root && owner->instance ? owner : nullptr;
  };
  // The nodes on the way up that are not decided yet, decided from the top:
  // a deep chain of a bad file is a loop here, not a chain of calls.
  std::vector<const Node*> undecided;
  for (const Node* at = node; at && at->repeat < 0; at = ownerOf(at)) undecided.push_back(at);
  for (auto it = undecided.rbegin(); it != undecided.rend(); ++it) {
    const Node* n = *it;
    const Node* owner = ownerOf(n);
    bool repeats = owner && owner->repeat != 0;
    if (owner && !repeats) {
      repeats = FirstNodeOf(owner, n->instance) != n;
      if (!repeats && !(m_pNavigation && m_pNavigation->ReferrerCount(n->instance) == 1)) {
        const std::vector<const cct_Instance*> way = WayTo(n->instance);
        size_t depth = way.size();
        const Node* at = n;
        for (; at && depth > 0; at = ownerOf(at)) {
          if (way[depth - 1] != at->instance) break;
          --depth;
        }
        repeats = depth != 0 || at;
      }
    }
    n->repeat = repeats ? 1 : 0;
  }
  return node->repeat != 0;
}

const cct_Instance* StpTreeModel::InstanceAt(const QModelIndex& index) const {
  if (!index.isValid()) return nullptr;
  for (const Node* node = NodeOf(index); node && node != &m_root; node = node->parent)
    if (node->instance) return node->instance;
  return nullptr;
}

bool StpTreeModel::IsBold(const QModelIndex& index) const { return index.isValid() && NodeOf(index)->bold; }

std::vector<QModelIndex> StpTreeModel::LongestLabels(const QModelIndex& parent, int few) const {
  std::vector<QModelIndex> longest;
  if (few <= 0 || (parent.isValid() && parent.column() != 0)) return longest;
  const Node* p = NodeOf(parent);
  std::vector<const Node*> nodes;
  for (const auto& child : p->children) {
    if (nodes.size() == size_t(few) && child->text.size() <= nodes.back()->text.size()) continue;
    auto at = std::find_if(nodes.begin(), nodes.end(),
                           [&](const Node* n) { return n->text.size() < child->text.size(); });
    nodes.insert(at, child.get());
    if (nodes.size() > size_t(few)) nodes.pop_back();
  }
  for (const Node* n : nodes) longest.push_back(IndexOf(const_cast<Node*>(n)));
  return longest;
}

QModelIndex StpTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column < 0 || column > kRepeatColumn || row < 0 || (parent.isValid() && parent.column() != 0)) return {};
  Node* p = NodeOf(parent);
  if (row >= static_cast<int>(p->children.size())) return {};
  return createIndex(row, column, p->children[row].get());
}

QModelIndex StpTreeModel::parent(const QModelIndex& index) const {
  if (!index.isValid()) return {};
  Node* p = NodeOf(index)->parent;
  // A top-level node has the hidden root as its parent, which views must see as an invalid index.
  if (!p || p == &m_root) return {};
  return createIndex(p->row, 0, p);
}

// Counts only what is loaded: an unopened instance has 0 rows here although hasChildren says true.
int StpTreeModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return 0;
  return static_cast<int>(NodeOf(parent)->children.size());
}

int StpTreeModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() && parent.column() != 0 ? 0 : kRepeatColumn + 1;
}

bool StpTreeModel::hasChildren(const QModelIndex& parent) const {
  if (parent.isValid() && parent.column() != 0) return false;
  const Node* node = NodeOf(parent);
  // Before the fetch the builder's flag decides, so the view can offer expansion without loading;
  // afterwards the real children do.
  return node->fetched ? !node->children.empty() : node->expandable;
}

QVariant StpTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  const Node* node = NodeOf(index);
  if (index.column() == kRepeatColumn) {
    if (!node->instance || !(role == Qt::DisplayRole || role == Qt::ToolTipRole || role == RepeatRole)) return {};
    const bool repeats = IsRepeat(index);
    if (role == RepeatRole) return repeats;
    if (!repeats) return {};
    if (role == Qt::DisplayRole) return QString::fromUtf8(kRepeatMark);
    return QStringLiteral("Schon weiter oben gezeigt: hier wiederholt");
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
    // The whole label, for one the column is too narrow to show.
    case Qt::ToolTipRole:
      return DecodeText(node->text.data(), static_cast<qsizetype>(node->text.size()));
    case Qt::FontRole:
      if (node->bold) {
        QFont font;
        font.setBold(true);
        return font;
      }
      return {};
    default:
      return {};
  }
}

bool StpTreeModel::setData(const QModelIndex&, const QVariant&, int) { return false; }

Qt::ItemFlags StpTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  if (index.column() == kRepeatColumn) return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

bool StpTreeModel::canFetchMore(const QModelIndex& parent) const {
  if (!parent.isValid() || parent.column() != 0) return false;
  const Node* node = NodeOf(parent);
  return !node->fetched && node->expandable;
}

void StpTreeModel::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // The runtime belongs to an open that is running; the node stays as it
  // is and fetches when it is expanded after that.
  if (CDoc::IsOpening()) return;
  Node* node = NodeOf(parent);
  std::vector<const cct_Instance*> ancestors;
  // Starts above the node, so the node itself is not in the list, and skips nodes without an
  // instance. The walk runs inner to outer; the reversal puts the project first.
  for (Node* above = node->parent; above && above != &m_root; above = above->parent)
    if (above->instance) ancestors.push_back(above->instance);
  std::reverse(ancestors.begin(), ancestors.end());
  CollectingSink sink(node);
  const std::vector<TreeChildNode> children = AddChildNodes(node->instance, HandleOf(node), sink, ancestors);
  for (const TreeChildNode& child : children) MarkInstance(child);
  std::vector<std::unique_ptr<Node>>& rows = sink.Top();
  // Set before the rows are announced, so a view that asks during the insertion does not start a
  // second fetch. With no rows it also turns hasChildren to false.
  node->fetched = true;
  if (rows.empty()) {
    // hasChildren said yes; the view learns that there is nothing after all.
    emit dataChanged(parent, parent);
    return;
  }
  // The last row is inclusive: three rows are announced as 0 to 2. An empty list would give -1,
  // hence the return above. Deeper nodes arrive inside these rows without a notice of their own.
  beginInsertRows(parent, 0, static_cast<int>(rows.size()) - 1);
  node->children = std::move(rows);
  endInsertRows();
}
