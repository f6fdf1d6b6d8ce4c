// The inverse of a file's references, built in one walk over the loaded
// instances.
#include "viewer/reference_index.h"

#include <algorithm>
#include <cstring>

#include "runtime/aggregate.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/scope.h"

namespace {

// pointer is what a select or an entity aggregate stores: an entry when
// the owner is flagged so, else an instance (registered or not).
const cct_ScopeEntry* StoredEntry(const cct_Type* owner, const void* pointer) {
  if (!pointer) return nullptr;
  if (owner->HasFlag(cct_BY_ENTRY)) return static_cast<const cct_ScopeEntry*>(pointer);
  return static_cast<const cct_Instance*>(pointer)->Entry();
}

// Only these kinds store pointers that can lead to instances.
bool HoldsPointers(int kind, int elementSize) {
  // VisitSlot copies a whole pointer out of the slot, so an element of another size must be
  // refused here or the copy would read the wrong bytes.
  return (kind == cct_KIND_ENTITY || kind == cct_KIND_SELECT || kind == cct_KIND_EMPTY) &&
         elementSize == static_cast<int>(sizeof(void*));
}

// The index pack lets one body serve lists (j) and tables (i, j). An entity slot is resolved to
// its entry at once; a slot of the other kinds is taken as a holder of its own and goes back to
// ForEachReferencedEntry, which is how nested aggregates and selects are reached.
template <class Aggregate, class... Index>
void VisitSlot(const Aggregate& aggregate, int kind, const std::function<void(const cct_ScopeEntry*)>& found,
               Index... index) {
  const void* slot = aggregate.Element(index...);
  void* pointer;
  std::memcpy(&pointer, slot, sizeof pointer);
  if (kind == cct_KIND_ENTITY) {
    if (const cct_ScopeEntry* entry = StoredEntry(&aggregate, pointer)) found(entry);
  } else {
    ForEachReferencedEntry(static_cast<const cct_Type*>(pointer), found);
  }
}

}  // namespace

void ForEachReferencedEntry(const cct_Type* holder, const std::function<void(const cct_ScopeEntry*)>& found) {
  if (!holder || !holder->IsSet()) return;
  if (const auto* ref = cct_As<cct_EntityType>(holder)) {
    const cct_ScopeEntry* entry = ref->Entry();
    if (!entry) {
      // Without an entry of its own the reference may still hold an instance directly. That
      // instance can lack an entry too, and then nothing is reported.
      const cct_Instance* direct = ref->DirectInstance(1);
      entry = direct ? direct->Entry() : nullptr;
    }
    if (entry) found(entry);
  } else if (const auto* select = cct_As<cct_SelectType>(holder)) {
    if (select->memberKind != cct_KIND_INSTANCE) return;
    if (const cct_ScopeEntry* entry = StoredEntry(select, select->value.pointer)) found(entry);
  } else if (const auto* list = cct_As<cct_AggregateType_1d>(holder)) {
    // Kind and element size belong to the aggregate, so one check before the loop covers its
    // elements.
    const int kind = list->InnerDescriptor()->elementKind;
    if (!HoldsPointers(kind, list->elementSize)) return;
    for (int j = 0; j < list->Count(); ++j) VisitSlot(*list, kind, found, j);
  } else if (const auto* table = cct_As<cct_AggregateType_2d>(holder)) {
    const int kind = table->InnerDescriptor()->elementKind;
    if (!HoldsPointers(kind, table->elementSize)) return;
    int rows = 0, columns = 0;
    table->cct_NativeAggregate_2d::Dimensions(&rows, &columns);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) VisitSlot(*table, kind, found, i, j);
  }
}

ReferenceIndex::ReferenceIndex(const cct_FileScope& scope) {
  cct_Scope::Iterator it;
  scope.Begin(it);
  while (const cct_ScopeEntry* entry = scope.List(it)) {
    // An entry without an instance cannot be a source, but it can still turn up as a target,
    // because targets come from the references and not from this loop.
    if (!entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) continue;
    const auto* instance = static_cast<const cct_Instance*>(entry->instance);
    for (int i = 0; i < instance->AttributeCount(); ++i)
      ForEachReferencedEntry(instance->Attribute(i),
                             [&](const cct_ScopeEntry* target) { references_.push_back({target, entry, i}); });
  }
  // Sorting by address only brings equal targets together. Stability matters: if #12 and then #20
  // refer to #13, their records stay in that walk order, which ReferencesTo promises.
  std::stable_sort(references_.begin(), references_.end(),
                   [](const ReferenceFrom& a, const ReferenceFrom& b) { return a.target < b.target; });
}

std::span<const ReferenceFrom> ReferenceIndex::ReferencesTo(const cct_ScopeEntry* target) const {
  auto less = [](const ReferenceFrom& r, const cct_ScopeEntry* t) { return r.target < t; };
  // The search lands on the first record not below target, and the scan then passes over the equal
  // ones. An unknown target gives an empty span. The span points into references_, so it must not
  // outlive the index.
  auto first = std::lower_bound(references_.begin(), references_.end(), target, less);
  auto last = first;
  while (last != references_.end() && last->target == target) ++last;
  return {first, last};
}
