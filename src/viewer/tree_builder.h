// The instance tree of an opened file: the project and everything reachable
// from it, as a tree of texts handed to a node sink.
//
//   #12=project                     (bold)
//     its_id: p1
//     main_workplan                 (reference: the instance hangs below)
//       #13=workplan                (bold)
//         ...
//
// No windowing code here: the tree view, the text dump of the driver and
// the tests all supply their own sink.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/instance.h"

class cct_FileScope;

// A node as the sink knows it. 0 is "no node": as a parent it means the top
// level, as a result it means that nothing was made. A sink must answer
// InsertNode with a handle other than 0.
using TreeNodeHandle = std::uintptr_t;

class TreeNodeSink {
 public:
  virtual ~TreeNodeSink() = default;
  // Appends a node as the last child of parent (or as the last top-level
  // node) and returns it.
  virtual TreeNodeHandle InsertNode(TreeNodeHandle parent, const std::string& text) = 0;
  virtual void SetNodeBold(TreeNodeHandle node) = 0;
};

// The first project instance of the scope in registration order, or null.
const cct_Type* FindProjectInstance(const cct_FileScope* scope);

// Emits the tree of the first project instance as the single top-level
// node; nothing for a null scope or a file without a project.
void BuildInstanceTree(const cct_FileScope* scope, TreeNodeSink& sink);

// Bounds for a walk of the whole tree, each 0 when unbounded.
struct TreeLimits {
  // Levels of nodes shown, the root's being 1: the instance nodes stand on
  // the odd levels, their attributes on the even ones.
  size_t maxDepth = 0;
  // Nodes emitted at most; the walk ends at the first one more.
  size_t maxNodes = 0;
};

// What a bounded walk emitted and what it left out.
struct TreeWalkResult {
  size_t nodes = 0;
  bool cutAtDepth = false;  // some node deeper than maxDepth was left out
  bool cutAtNodes = false;  // the walk ended for maxNodes; later nodes are missing
};

// The same, within limits: sharing repeats whole subtrees, so a small file
// can have a tree of any size.
TreeWalkResult BuildInstanceTree(const cct_FileScope* scope, TreeNodeSink& sink, const TreeLimits& limits);

// Emits the node of one instance and, depth first, everything below it.
// instance is an instance or an entity reference; only its name is used,
// the instance itself is looked up in its scope. An instance that is
// already an ancestor on the current path gets its node but no children,
// so cycles end. Returns the instance node, or 0 when no instance is found.
//
// Nodes arrive in pre-order (each after its parent and after everything
// emitted below its earlier siblings), so a sink may print them as they
// come. The walk holds nothing but the current path, and no reference on
// any instance once it returns.
TreeNodeHandle AddInstanceNode(const cct_Type* instance, TreeNodeHandle parent, TreeNodeSink& sink);

// One instance node emitted by the one-level entry points below.
struct TreeChildNode {
  TreeNodeHandle node = 0;
  // Not owned; valid while the scope lives (registered instances) or while
  // the holder that refers to it does.
  const cct_Instance* instance = nullptr;
  // false when the instance is already an ancestor: expanding it would
  // repeat the path that leads to it.
  bool expandable = false;
};

// Emits only the node of one instance, nothing below it. The node is 0 when
// no instance is found.
TreeChildNode AddInstanceNodeOnly(const cct_Type* instance, TreeNodeHandle parent, TreeNodeSink& sink);

// Emits the attribute nodes of one instance below its node, and the nodes
// of the instances it refers to, without descending into those. ancestors
// are the instances of the nodes above node (the root first); the instance
// itself counts as on the path. Returns the referred instances' nodes in
// the order they were emitted.
std::vector<TreeChildNode> AddChildNodes(const cct_Type* instance, TreeNodeHandle node, TreeNodeSink& sink,
                                         const std::vector<const cct_Instance*>& ancestors);
