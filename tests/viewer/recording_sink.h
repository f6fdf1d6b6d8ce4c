// A node sink that keeps what it is given, for comparing whole trees.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer/tree_builder.h"

class RecordingSink : public TreeNodeSink {
 public:
  struct Node {
    TreeNodeHandle parent;
    std::string text;
    bool bold;
    int depth;
  };

  TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string& text) override {
    const int depth = parent ? nodes.at(parent - 1).depth + 1 : 0;
    nodes.push_back({parent, text, false, depth});
    return nodes.size();
  }
  void SetNodeBold(TreeNodeHandle node) override { nodes.at(node - 1).bold = true; }

  // One line per node in emission order, two blanks per level, bold nodes
  // marked with a leading '*'. The driver prints in emission order, so this
  // only shows the tree when every node follows its parent's earlier
  // descendants; TreeOrder() is the check.
  std::string Dump() const {
    std::string out;
    for (const Node& n : nodes) out += std::string(2 * n.depth, ' ') + (n.bold ? "*" : "") + n.text + "\n";
    return out;
  }

  // True when the emission order is a depth-first pre-order of the tree.
  bool TreeOrder() const {
    std::vector<TreeNodeHandle> open;  // the path to the last node
    for (size_t i = 0; i < nodes.size(); ++i) {
      while (!open.empty() && open.back() != nodes[i].parent) open.pop_back();
      if (nodes[i].parent != 0 && open.empty()) return false;
      open.push_back(i + 1);
    }
    return true;
  }

  // The tree parent by parent, whatever the order of emission: each node
  // followed by its children, as Dump() writes them.
  std::vector<std::string> TreeLines() const {
    std::vector<std::vector<size_t>> children(nodes.size() + 1);
    for (size_t i = 0; i < nodes.size(); ++i) children[nodes[i].parent].push_back(i);
    std::vector<std::string> lines;
    std::vector<size_t> pending(children[0].rbegin(), children[0].rend());
    while (!pending.empty()) {
      const Node& n = nodes[pending.back()];
      const size_t handle = pending.back() + 1;
      pending.pop_back();
      lines.push_back(std::string(2 * n.depth, ' ') + (n.bold ? "*" : "") + n.text);
      pending.insert(pending.end(), children[handle].rbegin(), children[handle].rend());
    }
    return lines;
  }

  std::vector<Node> nodes;
};

// Expands the tree of root one level at a time, as the tree view does when
// the user opens each node, down to every node that can be expanded.
inline void ExpandEveryNode(const cct_Type* root, TreeNodeSink& sink) {
  std::vector<const cct_Instance*> ancestors;
  std::function<void(const TreeChildNode&)> expand = [&](const TreeChildNode& node) {
    if (!node.expandable) return;
    const std::vector<TreeChildNode> children = AddChildNodes(node.instance, node.node, sink, ancestors);
    ancestors.push_back(node.instance);
    for (const TreeChildNode& child : children) expand(child);
    ancestors.pop_back();
  };
  if (root) expand(AddInstanceNodeOnly(root, 0, sink));
}
