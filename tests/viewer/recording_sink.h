// A node sink that keeps what it is given, for comparing whole trees.
#pragma once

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

  std::vector<Node> nodes;
};
