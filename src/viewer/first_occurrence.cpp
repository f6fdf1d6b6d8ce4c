// The walk that finds an instance's first node in the tree; see
// first_occurrence.h.
#include "viewer/first_occurrence.h"

#include <string>
#include <unordered_set>

#include "viewer/tree_builder.h"

namespace {

// Takes the builder's nodes and keeps none: the search needs only the
// instances the builder hands back, in its order.
class DiscardingSink : public TreeNodeSink {
 public:
  TreeNodeHandle InsertNode(TreeNodeHandle, const std::string&) override { return 1; }
  void SetNodeBold(TreeNodeHandle) override {}
};

struct Frame {
  const cct_Instance* instance;
  std::vector<TreeChildNode> children;
  size_t next = 0;
};

}  // namespace

std::vector<const cct_Instance*> PathToFirstOccurrence(const cct_FileScope* scope, const cct_Instance* target,
                                                       const std::function<bool(const cct_Instance*)>& mayLead) {
  std::vector<const cct_Instance*> path;
  if (!target) return path;
  DiscardingSink sink;
  const TreeChildNode root = AddInstanceNodeOnly(FindProjectInstance(scope), 0, sink);
  if (!root.instance) return path;
  if (root.instance == target) return {root.instance};
  if (mayLead && !mayLead(root.instance)) return path;
  // Each step of a deep chain in a bad file is a frame here, not a call.
  std::vector<Frame> stack;
  std::unordered_set<const cct_Instance*> walked{root.instance};
  stack.push_back({root.instance, AddChildNodes(root.instance, 1, sink, {})});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.children.size()) {
      stack.pop_back();
      continue;
    }
    const cct_Instance* child = top.children[top.next++].instance;
    if (child == target) {
      for (const Frame& frame : stack) path.push_back(frame.instance);
      path.push_back(target);
      return path;
    }
    if (!child || !walked.insert(child).second) continue;
    if (mayLead && !mayLead(child)) continue;
    stack.push_back({child, AddChildNodes(child, 1, sink, {})});
  }
  return path;
}
