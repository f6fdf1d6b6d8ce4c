// The walk that finds an instance's first node in the tree; see
// first_occurrence.h.
#include "viewer/first_occurrence.h"

#include <unordered_set>

#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/tree_builder.h"

namespace {

// The instance an entity attribute leads to, found by name as the builder
// finds it; counted (released by the caller) when found through a scope.
cct_Instance* ReferredInstance(const cct_Type* attribute, bool* counted) {
  *counted = false;
  const auto* ref = cct_As<cct_EntityType>(attribute);
  if (!ref || !ref->IsSet()) return nullptr;
  const char* name = ref->ReferencedName();
  if (!name) return nullptr;
  try {
    *counted = true;
    if (cct_Scope* scope = ref->ReferencedScope()) return scope->Instance(name, 1);
    return ref->Instance(1);
  } catch (const cct_GenericException&) {
  }
  *counted = false;
  return nullptr;
}

// The instances whose nodes the builder hangs below instance's node, in its
// order: what an entity attribute refers to, and the instance elements of
// a one-dimensional entity list. Two-dimensional lists and selects get no
// nodes below them.
// PERF: navigation_bench, "go to #id" on the generated project (a list of
// 250,000 workingsteps): median 65 ms with the builder's AddChildNodes,
// 23 ms without the texts of the nodes; FirstOccurrence.FollowsTheWalkOn*
// hold it to the builder's walk.
template <class Visit>
void ForEachTreeChild(const cct_Instance* instance, Visit&& visit) {
  for (int i = 0; i < instance->AttributeCount(); ++i) {
    const cct_Type* a = instance->Attribute(i);
    const int kind = a ? a->TypeKind() : cct_KIND_EMPTY;
    if (kind == cct_KIND_ENTITY) {
      bool counted;
      cct_Instance* child = ReferredInstance(a, &counted);
      if (!child) continue;
      visit(static_cast<const cct_Instance*>(child));
      if (counted) child->Release();
    } else if (cct_IsAggregateKind(kind)) {
      const auto* list = cct_As<cct_AggregateType_1d>(a);
      if (!list || !list->Descriptor()) continue;
      const int elementKind = list->Descriptor()[0].elementKind;
      if (elementKind != cct_KIND_INSTANCE && elementKind != cct_KIND_ENTITY) continue;
      int count = 0;
      list->cct_NativeAggregate_1d::Dimensions(&count);
      for (int j = 0; j < count; ++j) {
        cct_Instance* element = nullptr;
        try {
          element = list->ElementInstance(list->Element(j));
        } catch (const cct_GenericException&) {
        }
        if (!element) continue;
        if (element->TypeKind() == cct_KIND_INSTANCE) visit(static_cast<const cct_Instance*>(element));
        element->Release();
      }
    }
  }
}

struct Frame {
  const cct_Instance* instance;
  std::vector<const cct_Instance*> children;  // those that may lead on
  size_t next = 0;
};

}  // namespace

std::vector<const cct_Instance*> PathToFirstOccurrence(const cct_FileScope* scope, const cct_Instance* target,
                                                       const std::function<bool(const cct_Instance*)>& mayLead) {
  return PathToFirstOccurrence(FindProjectInstance(scope), target, mayLead);
}

std::vector<const cct_Instance*> PathToFirstOccurrence(const cct_Type* root, const cct_Instance* target,
                                                       const std::function<bool(const cct_Instance*)>& mayLead) {
  std::vector<const cct_Instance*> path;
  if (!root || !target || root->TypeKind() != cct_KIND_INSTANCE) return path;
  const auto* top = static_cast<const cct_Instance*>(root);
  if (top == target) return {top};
  if (mayLead && !mayLead(top)) return path;
  std::unordered_set<const cct_Instance*> walked{top};
  // Only the children that may lead on are kept: a list of many thousand
  // elements keeps the few that matter.
  auto framed = [&](const cct_Instance* instance) {
    Frame frame{instance, {}};
    ForEachTreeChild(instance, [&](const cct_Instance* child) {
      if (child == target || !mayLead || mayLead(child)) frame.children.push_back(child);
    });
    return frame;
  };
  // Each step of a deep chain in a bad file is a frame here, not a call.
  std::vector<Frame> stack;
  stack.push_back(framed(top));
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.children.size()) {
      stack.pop_back();
      continue;
    }
    const cct_Instance* child = frame.children[frame.next++];
    if (child == target) {
      for (const Frame& on : stack) path.push_back(on.instance);
      path.push_back(target);
      return path;
    }
    if (!walked.insert(child).second) continue;
    stack.push_back(framed(child));
  }
  return path;
}
