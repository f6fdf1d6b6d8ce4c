#include "viewer/tree_builder.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_set>

#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/instance.h"
#include "runtime/scope.h"

namespace {

constexpr int kProjectEntityID = 3247;

// The "%2.4f" text: four decimals, exactly rounded. A double needs at most
// 309 digits before the point, so the buffer always suffices.
void AppendReal(std::string& out, double v) {
  char buf[400];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 4);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}

template <class Integer>
void AppendInteger(std::string& out, Integer v) {
  char buf[24];
  const std::to_chars_result r = std::to_chars(buf, buf + sizeof buf, v);
  if (r.ec == std::errc()) out.append(buf, r.ptr);
}

// The text after "label: " of a scalar attribute.
void AppendValueText(std::string& out, const cct_Type* a) {
  if (!a || !a->IsSet()) {
    out += "Element ist nicht gesetzt!";
    return;
  }
  switch (a->TypeKind()) {
    case cct_KIND_INTEGER:
      AppendInteger(out, a->GetInteger());
      break;
    case cct_KIND_REAL:
      AppendReal(out, a->GetReal());
      break;
    case cct_KIND_STRING:
      out += cct_OrEmpty(a->GetString());
      break;
    case cct_KIND_ENUMERATION:
    case cct_KIND_BOOLEAN:
      break;
    default:
      out += "Type? \"";
      out += cct_OrEmpty(a->TypeName());
      out += '"';
  }
}

template <class T>
T SlotValue(const void* slot) {
  T v;
  std::memcpy(&v, slot, sizeof v);
  return v;
}

// slot is null where the element cannot be read on its own (the rows of a
// two-dimensional aggregate).
void AppendElementText(std::string& out, int kind, const void* slot) {
  switch (kind) {
    case cct_KIND_REAL:
      if (slot) AppendReal(out, SlotValue<double>(slot));
      break;
    case cct_KIND_INTEGER:
      if (slot) AppendInteger(out, SlotValue<int32_t>(slot));
      break;
    case cct_KIND_STRING:
      if (slot) out += cct_OrEmpty(SlotValue<const char*>(slot));
      break;
    case cct_KIND_ENUMERATION:
      out += "Enum";
      break;
    case cct_KIND_BOOLEAN:
      out += "Boolean";
      break;
    default:
      break;
  }
}

// Where the nodes go, with one text buffer for all of them. Once the node
// budget is spent, the next node is refused and the walk stops.
struct Emitter {
  TreeNodeSink& sink;
  std::string text;
  size_t maxNodes = std::numeric_limits<size_t>::max();
  size_t nodes = 0;
  bool stopped = false;    // a node was refused for the budget
  bool depthCut = false;   // nodes were left out below the deepest level

  TreeNodeHandle Insert(TreeNodeHandle parent) {
    if (nodes == maxNodes) {
      stopped = true;
      return 0;
    }
    ++nodes;
    return sink.InsertNode(parent, text);
  }
};

// The instances on the current path. Paths are short in sound files, and a
// scan of a few pointers beats hashing; a deep chain in a bad file switches
// to a hash set so that each step stays cheap at any depth.
class PathSet {
 public:
  bool Contains(const cct_Instance* instance) const {
    if (hashed_) return set_.count(instance) != 0;
    return std::find(path_.begin(), path_.end(), instance) != path_.end();
  }
  void Push(const cct_Instance* instance) {
    path_.push_back(instance);
    if (hashed_) {
      set_.insert(instance);
    } else if (path_.size() > kScanLimit) {
      hashed_ = true;
      set_.insert(path_.begin(), path_.end());
    }
  }
  void Pop() {
    if (hashed_) set_.erase(path_.back());
    path_.pop_back();
  }

 private:
  static constexpr size_t kScanLimit = 32;
  std::vector<const cct_Instance*> path_;
  std::unordered_set<const cct_Instance*> set_;
  bool hashed_ = false;
};

// An instance the builder works on. Looked up through a scope it carries one
// reference of ours; an instance without a scope cannot be looked up and is
// only borrowed, since dropping a count we never added could delete it.
struct Held {
  cct_Instance* instance = nullptr;
  bool counted = false;

  void Drop() {
    if (instance && counted) instance->Release();
    instance = nullptr;
    counted = false;
  }
};

// Finds the instance of x by name, as the scope knows it. A load that
// raises is a name without an instance, like one that yields nothing.
Held Resolve(const cct_Type* x, const char** name) {
  *name = nullptr;
  if (!x) return {};
  const int kind = x->TypeKind();
  const cct_EntityType* ref = nullptr;
  const cct_Instance* direct = nullptr;
  cct_Scope* scope = nullptr;
  if (kind == cct_KIND_ENTITY) {
    ref = dynamic_cast<const cct_EntityType*>(x);
    if (!ref) return {};
    *name = ref->ReferencedName();
    scope = ref->ReferencedScope();
  } else if (kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER) {
    direct = dynamic_cast<const cct_Instance*>(x);
    if (!direct) return {};
    *name = direct->InstanceName();
    scope = direct->OwningScope();
  } else {
    return {};
  }
  if (!*name) return {};
  try {
    if (scope) return {scope->Instance(*name, 1), true};
    if (ref) return {ref->Instance(1), true};
    if (kind == cct_KIND_INSTANCE) return {const_cast<cct_Instance*>(direct), false};
  } catch (const cct_GenericException&) {
  }
  return {};
}

struct Child {
  Held held;
  TreeNodeHandle node = 0;
};

// Emits the bold node "#name=entity" for x; false when x has no instance.
bool EmitInstance(const cct_Type* x, TreeNodeHandle parent, Emitter& emit, Child& out) {
  const char* name;
  Held held = Resolve(x, &name);
  if (!held.instance) return false;
  emit.text.assign(1, '#');
  emit.text += name;
  emit.text += '=';
  emit.text += cct_OrEmpty(held.instance->TypeName());
  out.node = emit.Insert(parent);
  if (emit.stopped) {
    held.Drop();
    return false;
  }
  emit.sink.SetNodeBold(out.node);
  out.held = held;
  return true;
}

// The attribute nodes of one instance node, emitted a piece at a time: each
// call runs up to the next instance node it emits and hands that back, so
// the caller decides whether to descend before the remaining attributes
// follow. The full walk and the one-level expansion share it.
class AttributeCursor {
 public:
  // With leavesOnly the attribute nodes come without anything below them
  // (the deepest level a bounded walk shows).
  AttributeCursor(Held held, TreeNodeHandle node, bool leavesOnly = false)
      : held_(held), node_(node), leavesOnly_(leavesOnly) {}
  AttributeCursor(AttributeCursor&& other) noexcept
      : held_(other.held_), node_(other.node_), leavesOnly_(other.leavesOnly_), attribute_(other.attribute_),
        elements_(other.elements_), elementsNode_(other.elementsNode_), element_(other.element_),
        elementCount_(other.elementCount_) {
    other.held_ = Held();
  }
  AttributeCursor(const AttributeCursor&) = delete;
  AttributeCursor& operator=(const AttributeCursor&) = delete;
  AttributeCursor& operator=(AttributeCursor&&) = delete;
  ~AttributeCursor() { held_.Drop(); }

  const cct_Instance* instance() const { return held_.instance; }

  // False once every attribute of the instance is emitted.
  bool Next(Emitter& emit, Child& out) {
    cct_Instance* inst = held_.instance;
    if (!inst) return false;
    for (;;) {
      if (elements_ && NextElement(emit, out)) return true;
      if (emit.stopped || attribute_ >= inst->AttributeCount()) return false;
      const int i = attribute_++;
      const cct_Type* a = inst->Attribute(i);
      const char* label = cct_OrEmpty(inst->AttributeName(i));
      const int kind = a ? a->TypeKind() : cct_KIND_EMPTY;
      emit.text.assign(label);
      if (cct_IsAggregateKind(kind)) {
        StartAggregate(a, label, emit.Insert(node_), emit);
      } else if (kind == cct_KIND_ENTITY) {
        const TreeNodeHandle labelNode = emit.Insert(node_);
        if (leavesOnly_ || emit.stopped) {
          emit.depthCut |= leavesOnly_ && a->IsSet();
          continue;
        }
        if (a->IsSet() && EmitInstance(a, labelNode, emit, out)) return true;
      } else {
        emit.text += ": ";
        AppendValueText(emit.text, a);
        emit.Insert(node_);
      }
    }
  }

 private:
  // An aggregate that was never set is listed too: it still holds the empty
  // elements of its lower bound.
  void StartAggregate(const cct_Type* a, const char* label, TreeNodeHandle labelNode, Emitter& emit) {
    // PERF(tree_bench): by family, which tells the two aggregate classes
    // apart exactly with one comparison, where a cast walks the class
    // hierarchy (about 9% of the walk's instructions under callgrind). Held
    // by TreeBuilderTest.AggregateElementTexts, which lists both classes,
    // and InstanceListsHangDirectlyBelowTheirLabelInListOrder.
    const auto* list = cct_As<cct_AggregateType_1d>(a);
    const auto* table = cct_As<cct_AggregateType_2d>(a);
    const cct_AggregateType* aggregate = list ? static_cast<const cct_AggregateType*>(list) : table;
    if (!aggregate || emit.stopped) return;
    const int kind = aggregate->Descriptor() ? aggregate->Descriptor()[0].elementKind : cct_KIND_EMPTY;
    if (list) {
      int count = 0;
      list->cct_NativeAggregate_1d::Dimensions(&count);
      if (leavesOnly_) {
        emit.depthCut |= count > 0;
        return;
      }
      if (kind == cct_KIND_INSTANCE || kind == cct_KIND_ENTITY) {
        elements_ = list;
        elementsNode_ = labelNode;
        element_ = 0;
        elementCount_ = count;
        return;
      }
      for (int j = 0; j < count && !emit.stopped; ++j) EmitElement(emit, labelNode, label, j, kind, list->Element(j));
    } else {
      int rows = 0, columns = 0;
      table->cct_NativeAggregate_2d::Dimensions(&rows, &columns);
      if (leavesOnly_) {
        emit.depthCut |= rows > 0;
        return;
      }
      for (int j = 0; j < rows && !emit.stopped; ++j) EmitElement(emit, labelNode, label, j, kind, nullptr);
    }
  }

  static void EmitElement(Emitter& emit, TreeNodeHandle parent, const char* label, int j, int kind,
                          const void* slot) {
    emit.text.assign(label);
    emit.text += " [";
    AppendInteger(emit.text, j + 1);
    emit.text += "]: ";
    AppendElementText(emit.text, kind, slot);
    emit.Insert(parent);
  }

  // Empty slots and elements without an instance get no node.
  bool NextElement(Emitter& emit, Child& out) {
    while (element_ < elementCount_ && !emit.stopped) {
      const void* slot = elements_->Element(element_++);
      cct_Instance* element = nullptr;
      try {
        element = elements_->ElementInstance(slot);
      } catch (const cct_GenericException&) {
      }
      if (!element) continue;
      const bool emitted = element->TypeKind() == cct_KIND_INSTANCE && EmitInstance(element, elementsNode_, emit, out);
      element->Release();
      if (emitted) return true;
    }
    elements_ = nullptr;
    return false;
  }

  Held held_;
  TreeNodeHandle node_;
  bool leavesOnly_;
  int attribute_ = 0;
  const cct_AggregateType_1d* elements_ = nullptr;  // entity aggregate being listed
  TreeNodeHandle elementsNode_ = 0;
  int element_ = 0;
  int elementCount_ = 0;
};

// Depth first with a stack of its own: a chain of references in a bad file
// may be far deeper than the call stack allows. The instance node at path
// index i stands on level 2i + 1, its attributes on the level below and the
// instances they refer to on the one below that; maxDepth 0 is unbounded.
void WalkBelow(Child root, Emitter& emit, size_t maxDepth) {
  std::vector<AttributeCursor> path;
  PathSet onPath;
  // Starts the walk below the instance node of x at path index i, as deep
  // as the bound allows.
  auto descend = [&](Held held, TreeNodeHandle node, size_t i) {
    const size_t level = 2 * i + 1;
    if (maxDepth != 0 && level + 1 > maxDepth) {
      emit.depthCut |= held.instance->AttributeCount() > 0;
      held.Drop();
      return;
    }
    onPath.Push(held.instance);
    path.emplace_back(held, node, maxDepth != 0 && level + 2 > maxDepth);
  };
  descend(root.held, root.node, 0);
  while (!path.empty() && !emit.stopped) {
    Child child;
    if (path.back().Next(emit, child)) {
      if (onPath.Contains(child.held.instance))
        child.held.Drop();
      else
        descend(child.held, child.node, path.size());
    } else {
      onPath.Pop();
      path.pop_back();
    }
  }
}

}  // namespace

const cct_Type* FindProjectInstance(const cct_FileScope* scope) {
  if (!scope) return nullptr;
  cct_Scope::Iterator it;
  scope->Begin(it);
  while (const cct_ScopeEntry* entry = scope->List(it)) {
    if (entry->instance && entry->instance->TypeID() == kProjectEntityID) return entry->instance;
  }
  return nullptr;
}

void BuildInstanceTree(const cct_FileScope* scope, TreeNodeSink& sink) { BuildInstanceTree(scope, sink, {}); }

TreeWalkResult BuildInstanceTree(const cct_FileScope* scope, TreeNodeSink& sink, const TreeLimits& limits) {
  TreeWalkResult result;
  const cct_Type* root = FindProjectInstance(scope);
  if (!root) return result;
  Emitter emit{sink, {}};
  if (limits.maxNodes != 0) emit.maxNodes = limits.maxNodes;
  Child top;
  if (EmitInstance(root, 0, emit, top)) WalkBelow(top, emit, limits.maxDepth);
  result.nodes = emit.nodes;
  result.cutAtNodes = emit.stopped;
  result.cutAtDepth = emit.depthCut;
  return result;
}

TreeNodeHandle AddInstanceNode(const cct_Type* instance, TreeNodeHandle parent, TreeNodeSink& sink) {
  Emitter emit{sink, {}};
  Child root;
  if (!EmitInstance(instance, parent, emit, root)) return 0;
  const TreeNodeHandle node = root.node;
  WalkBelow(root, emit, 0);
  return node;
}

TreeChildNode AddInstanceNodeOnly(const cct_Type* instance, TreeNodeHandle parent, TreeNodeSink& sink) {
  Emitter emit{sink, {}};
  Child child;
  if (!EmitInstance(instance, parent, emit, child)) return {};
  TreeChildNode result{child.node, child.held.instance, true};
  child.held.Drop();
  return result;
}

std::vector<TreeChildNode> AddChildNodes(const cct_Type* instance, TreeNodeHandle node, TreeNodeSink& sink,
                                         const std::vector<const cct_Instance*>& ancestors) {
  std::vector<TreeChildNode> children;
  const char* name;
  AttributeCursor cursor(Resolve(instance, &name), node);
  if (!cursor.instance()) return children;
  // One level is expanded per user action: a scan of the ancestors is cheaper
  // than building a set for them.
  auto onPath = [&](const cct_Instance* i) {
    return i == cursor.instance() || std::find(ancestors.begin(), ancestors.end(), i) != ancestors.end();
  };
  Emitter emit{sink, {}};
  Child child;
  while (cursor.Next(emit, child)) {
    children.push_back({child.node, child.held.instance, !onPath(child.held.instance)});
    child.held.Drop();
  }
  return children;
}
