#include "viewer/tree_builder.h"

#include <cstdio>
#include <cstring>
#include <unordered_set>

#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/instance.h"
#include "runtime/scope.h"

namespace {

constexpr int kProjectEntityID = 3247;

// Values go through printf so that the tree reads like the rest of the
// program's texts; the buffer grows for huge values instead of cutting.
std::string FormatReal(double v) {
  char buf[64];
  int n = std::snprintf(buf, sizeof buf, "%2.4f", v);
  if (n < 0) return std::string();
  if (static_cast<size_t>(n) < sizeof buf) return std::string(buf, static_cast<size_t>(n));
  std::string s(static_cast<size_t>(n), '\0');
  std::snprintf(s.data(), s.size() + 1, "%2.4f", v);
  return s;
}

const char* OrEmpty(const char* text) { return text ? text : ""; }

std::string ValueText(const cct_Type* a, const std::string& label) {
  if (!a || !a->IsSet()) return label + ": Element ist nicht gesetzt!";
  switch (a->TypeKind()) {
    case cct_KIND_INTEGER:
      return label + ": " + std::to_string(a->GetInteger());
    case cct_KIND_REAL:
      return label + ": " + FormatReal(a->GetReal());
    case cct_KIND_STRING:
      return label + ": " + OrEmpty(a->GetString());
    case cct_KIND_ENUMERATION:
    case cct_KIND_BOOLEAN:
      return label + ": ";
    default:
      return label + ": Type? \"" + OrEmpty(a->TypeName()) + "\"";
  }
}

// slot is null where the element cannot be read on its own (the rows of a
// two-dimensional aggregate).
std::string ElementText(int kind, const void* slot) {
  switch (kind) {
    case cct_KIND_REAL: {
      if (!slot) return std::string();
      double v;
      std::memcpy(&v, slot, sizeof v);
      return FormatReal(v);
    }
    case cct_KIND_INTEGER: {
      if (!slot) return std::string();
      int32_t v;
      std::memcpy(&v, slot, sizeof v);
      return std::to_string(v);
    }
    case cct_KIND_STRING: {
      if (!slot) return std::string();
      const char* text;
      std::memcpy(&text, slot, sizeof text);
      return OrEmpty(text);
    }
    case cct_KIND_ENUMERATION:
      return "Enum";
    case cct_KIND_BOOLEAN:
      return "Boolean";
    default:
      return std::string();
  }
}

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
bool EmitInstance(const cct_Type* x, TreeNodeHandle parent, TreeNodeSink& sink, Child& out) {
  const char* name;
  Held held = Resolve(x, &name);
  if (!held.instance) return false;
  std::string text = "#";
  text += name;
  text += '=';
  text += OrEmpty(held.instance->TypeName());
  out.node = sink.InsertNode(parent, text);
  sink.SetNodeBold(out.node);
  out.held = held;
  return true;
}

// The attribute nodes of one instance node, emitted a piece at a time: each
// call runs up to the next instance node it emits and hands that back, so
// the caller decides whether to descend before the remaining attributes
// follow. The full walk and the one-level expansion share it.
class AttributeCursor {
 public:
  AttributeCursor(Held held, TreeNodeHandle node) : held_(held), node_(node) {}
  AttributeCursor(AttributeCursor&& other) noexcept
      : held_(other.held_), node_(other.node_), attribute_(other.attribute_), elements_(other.elements_),
        elementsNode_(other.elementsNode_), element_(other.element_), elementCount_(other.elementCount_) {
    other.held_ = Held();
  }
  AttributeCursor(const AttributeCursor&) = delete;
  AttributeCursor& operator=(const AttributeCursor&) = delete;
  AttributeCursor& operator=(AttributeCursor&&) = delete;
  ~AttributeCursor() { held_.Drop(); }

  const cct_Instance* instance() const { return held_.instance; }

  // False once every attribute of the instance is emitted.
  bool Next(TreeNodeSink& sink, Child& out) {
    cct_Instance* inst = held_.instance;
    if (!inst) return false;
    for (;;) {
      if (elements_ && NextElement(sink, out)) return true;
      if (attribute_ >= inst->AttributeCount()) return false;
      const int i = attribute_++;
      const cct_Type* a = inst->Attribute(i);
      const std::string label = OrEmpty(inst->AttributeName(i));
      const int kind = a ? a->TypeKind() : cct_KIND_EMPTY;
      if (cct_IsAggregateKind(kind)) {
        StartAggregate(a, label, sink.InsertNode(node_, label), sink);
      } else if (kind == cct_KIND_ENTITY) {
        const TreeNodeHandle labelNode = sink.InsertNode(node_, label);
        if (a->IsSet() && EmitInstance(a, labelNode, sink, out)) return true;
      } else {
        sink.InsertNode(node_, ValueText(a, label));
      }
    }
  }

 private:
  // An aggregate that was never set is listed too: it still holds the empty
  // elements of its lower bound.
  void StartAggregate(const cct_Type* a, const std::string& label, TreeNodeHandle labelNode, TreeNodeSink& sink) {
    const auto* aggregate = dynamic_cast<const cct_AggregateType*>(a);
    if (!aggregate) return;
    const int kind = aggregate->descriptor ? aggregate->descriptor[0].elementKind : cct_KIND_EMPTY;
    if (const auto* list = dynamic_cast<const cct_AggregateType_1d*>(aggregate)) {
      int count = 0;
      list->cct_NativeAggregate_1d::Dimensions(&count);
      if (kind == cct_KIND_INSTANCE || kind == cct_KIND_ENTITY) {
        elements_ = list;
        elementsNode_ = labelNode;
        element_ = 0;
        elementCount_ = count;
        return;
      }
      for (int j = 0; j < count; ++j) EmitElement(sink, labelNode, label, j, ElementText(kind, list->Element(j)));
    } else if (const auto* table = dynamic_cast<const cct_AggregateType_2d*>(aggregate)) {
      int rows = 0, columns = 0;
      table->cct_NativeAggregate_2d::Dimensions(&rows, &columns);
      for (int j = 0; j < rows; ++j) EmitElement(sink, labelNode, label, j, ElementText(kind, nullptr));
    }
  }

  static void EmitElement(TreeNodeSink& sink, TreeNodeHandle parent, const std::string& label, int j,
                          const std::string& text) {
    sink.InsertNode(parent, label + " [" + std::to_string(j + 1) + "]: " + text);
  }

  // Empty slots and elements without an instance get no node.
  bool NextElement(TreeNodeSink& sink, Child& out) {
    while (element_ < elementCount_) {
      const void* slot = elements_->Element(element_++);
      cct_Instance* element = nullptr;
      try {
        element = elements_->ElementInstance(slot);
      } catch (const cct_GenericException&) {
      }
      if (!element) continue;
      const bool emitted = element->TypeKind() == cct_KIND_INSTANCE && EmitInstance(element, elementsNode_, sink, out);
      element->Release();
      if (emitted) return true;
    }
    elements_ = nullptr;
    return false;
  }

  Held held_;
  TreeNodeHandle node_;
  int attribute_ = 0;
  const cct_AggregateType_1d* elements_ = nullptr;  // entity aggregate being listed
  TreeNodeHandle elementsNode_ = 0;
  int element_ = 0;
  int elementCount_ = 0;
};

// Depth first with a stack of its own: a chain of references in a bad file
// may be far deeper than the call stack allows. The path set makes the
// cycle test cost the same at any depth.
void WalkBelow(Child root, TreeNodeSink& sink) {
  std::vector<AttributeCursor> path;
  std::unordered_set<const cct_Instance*> onPath;
  onPath.insert(root.held.instance);
  path.emplace_back(root.held, root.node);
  while (!path.empty()) {
    Child child;
    if (path.back().Next(sink, child)) {
      if (onPath.insert(child.held.instance).second) {
        path.emplace_back(child.held, child.node);
      } else {
        child.held.Drop();
      }
    } else {
      onPath.erase(path.back().instance());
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

void BuildInstanceTree(const cct_FileScope* scope, TreeNodeSink& sink) {
  if (const cct_Type* root = FindProjectInstance(scope)) AddInstanceNode(root, 0, sink);
}

TreeNodeHandle AddInstanceNode(const cct_Type* instance, TreeNodeHandle parent, TreeNodeSink& sink) {
  Child root;
  if (!EmitInstance(instance, parent, sink, root)) return 0;
  const TreeNodeHandle node = root.node;
  WalkBelow(root, sink);
  return node;
}

TreeChildNode AddInstanceNodeOnly(const cct_Type* instance, TreeNodeHandle parent, TreeNodeSink& sink) {
  Child child;
  if (!EmitInstance(instance, parent, sink, child)) return {};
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
  std::unordered_set<const cct_Instance*> onPath(ancestors.begin(), ancestors.end());
  onPath.insert(cursor.instance());
  Child child;
  while (cursor.Next(sink, child)) {
    children.push_back({child.node, child.held.instance, onPath.count(child.held.instance) == 0});
    child.held.Drop();
  }
  return children;
}
