// The inverse of a file's references, built in one walk over the loaded
// instances.
#include "viewer/reference_index.h"

#include <algorithm>
#include <cstring>
#include <functional>

#include "runtime/aggregate.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/scope.h"

namespace {

// pointer is what a select or an entity aggregate stores: an entry when
// the owner is flagged so, else an instance (registered or not).
const cct_ScopeEntry* StoredEntry(const cct_Type* owner, const void* pointer) {
  // Null means an empty slot here, and an instance that was never registered may yield a null
  // entry too, so callers test the result before passing it on.
  if (!pointer) return nullptr;
  // The bare pointer does not say which of the two it points at; the owner's flag alone decides
  // the cast.
  if (owner->HasFlag(cct_BY_ENTRY)) return static_cast<const cct_ScopeEntry*>(pointer);
  return static_cast<const cct_Instance*>(pointer)->Entry();
}

// Only these kinds store pointers that can lead to instances.
bool HoldsPointers(int kind, int elementSize) {
  // The size test protects VisitSlot, which copies sizeof(void*) bytes out of the slot whatever
  // the element is.
  return (kind == cct_KIND_ENTITY || kind == cct_KIND_SELECT || kind == cct_KIND_EMPTY) &&
         elementSize == static_cast<int>(sizeof(void*));
}

// Serves both aggregate classes: the index pack is one number for a list, two for a table. Entity
// slots are resolved here; select and empty slots point at a further holder and go back through
// ForEachReferencedEntry, which is how nested aggregates are reached at any depth.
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
    // A reference may carry its instance directly instead of an entry; the instance's own entry
    // then stands in for it, if it has one.
    if (!entry) {
      const cct_Instance* direct = ref->DirectInstance(1);
      entry = direct ? direct->Entry() : nullptr;
    }
    if (entry) found(entry);
  } else if (const auto* select = cct_As<cct_SelectType>(holder)) {
    // value.pointer is read as an instance pointer, so the member kind has to be checked first.
    if (select->memberKind != cct_KIND_INSTANCE) return;
    if (const cct_ScopeEntry* entry = StoredEntry(select, select->value.pointer)) found(entry);
  } else if (const auto* list = cct_As<cct_AggregateType_1d>(holder)) {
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

namespace {

// The attributes of a loaded instance that lead to other entries, each
// with the attribute's index. Attributes past what an index can hold are
// left out; no schema entity comes near.
template <class Found>
void ForEachReferenceOf(const cct_ScopeEntry* entry, Found&& found) {
  // An entry without an instance is no source, but it still has an ordinal and can be a target.
  if (!entry->name || !entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) return;
  const auto* instance = static_cast<const cct_Instance*>(entry->instance);
  const int count = std::min(instance->AttributeCount(), static_cast<int>(UINT16_MAX) + 1);
  for (int i = 0; i < count; ++i)
    ForEachReferencedEntry(instance->Attribute(i), [&](const cct_ScopeEntry* target) { found(target, i); });
}

}  // namespace

// The scope is kept by reference and asked again by At, so it must outlive the index. Entries
// registered later are not covered.
ReferenceIndex::ReferenceIndex(const cct_FileScope& scope) : scope_(scope) {
  // Ordinals are 32-bit: entries beyond are neither sources nor targets.
  const int64_t entries = std::min<int64_t>(scope.Count(), UINT32_MAX - 1);
  for (int64_t k = 0; k < entries; ++k) {
    const auto at = reinterpret_cast<std::uintptr_t>(scope.EntryAt(k));
    // Only the last run is tried, because a run must be consecutive in ordinals as well as in
    // memory. If an entry took 40 bytes, entries at 1000, 1040 and 5000 would give the runs {1000,
    // 2, 0} and {5000, 1, 2}.
    if (!runs_.empty() && runs_.back().first + runs_.back().count * sizeof(cct_ScopeEntry) == at)
      ++runs_.back().count;
    else
      runs_.push_back({at, 1, k});
  }
  // Ordinal searches the runs by address, so they must be sorted before the first walk calls it.
  std::sort(runs_.begin(), runs_.end(), [](const Run& a, const Run& b) { return a.first < b.first; });

  // Two walks, one to count each target's references and one to place
  // them: the index is never held twice, and the order of each row is the
  // order of the walk.
  firstOf_.assign(static_cast<size_t>(entries) + 1, 0);
  size_t total = 0;
  for (int64_t k = 0; k < entries; ++k)
    ForEachReferenceOf(scope.EntryAt(k), [&](const cct_ScopeEntry* target, int) {
      const int64_t t = Ordinal(target);
      if (t < 0 || total == UINT32_MAX) return;
      // Counted one place ahead, so that the running sum below leaves each row's start at its own
      // ordinal: counts 2, 0, 1 are stored as 0, 2, 0, 1 and become 0, 2, 2, 3, which makes row 1
      // empty.
      ++firstOf_[static_cast<size_t>(t) + 1];
      ++total;
    });
  for (size_t k = 1; k < firstOf_.size(); ++k) firstOf_[k] += firstOf_[k - 1];
  sources_.resize(total);
  attributes_.resize(total);
  // The next free place of each row; a copy, since firstOf_ must keep the row starts.
  std::vector<uint32_t> next(firstOf_.begin(), firstOf_.end() - 1);
  size_t placed = 0;
  for (int64_t k = 0; k < entries; ++k)
    ForEachReferenceOf(scope.EntryAt(k), [&](const cct_ScopeEntry* target, int attribute) {
      const int64_t t = Ordinal(target);
      // Stops at the same reference as the counting walk did, so both walks must meet the same
      // references in the same order.
      if (t < 0 || placed == total) return;
      const uint32_t at = next[static_cast<size_t>(t)]++;
      sources_[at] = static_cast<uint32_t>(k);
      attributes_[at] = static_cast<uint16_t>(attribute);
      ++placed;
    });
}

int64_t ReferenceIndex::Ordinal(const cct_ScopeEntry* entry) const {
  const auto at = reinterpret_cast<std::uintptr_t>(entry);
  // Finds the first run that starts beyond the address; the run before it is the only one that can
  // hold the entry. With the runs {1000, 2, 0} and {5000, 1, 2} and 40-byte entries, 1040 gives
  // offset 1 and ordinal 1, while 4000 gives offset 75, past the count of 2, and so -1.
  auto after = std::upper_bound(runs_.begin(), runs_.end(), at,
                                [](std::uintptr_t a, const Run& run) { return a < run.first; });
  if (after == runs_.begin()) return -1;
  const Run& run = *(after - 1);
  const std::uintptr_t bytes = at - run.first;
  if (bytes % sizeof(cct_ScopeEntry) != 0) return -1;
  const auto offset = static_cast<int64_t>(bytes / sizeof(cct_ScopeEntry));
  return offset < run.count ? run.ordinal + offset : -1;
}

ReferenceIndex::Range ReferenceIndex::ReferencesTo(const cct_ScopeEntry* target) const {
  const int64_t t = Ordinal(target);
  if (t < 0) return {this, target, 0, 0};
  // Reading t + 1 is valid for the last entry too, as firstOf_ has one element more than there are
  // entries.
  return {this, target, firstOf_[static_cast<size_t>(t)], firstOf_[static_cast<size_t>(t) + 1]};
}

ReferenceFrom ReferenceIndex::At(const cct_ScopeEntry* target, uint32_t at) const {
  return {target, scope_.EntryAt(sources_[at]), attributes_[at]};
}

size_t ReferenceIndex::MemoryUsed() const {
  return sizeof *this + runs_.capacity() * sizeof(Run) + firstOf_.capacity() * sizeof(uint32_t) +
         sources_.capacity() * sizeof(uint32_t) + attributes_.capacity() * sizeof(uint16_t);
}

// Walks the rows backwards from target with a stack of its own, so long chains of references do
// not deepen the call stack. An entry outside the index yields no marks at all.
std::vector<bool> ReferenceIndex::Referrers(const cct_ScopeEntry* target) const {
  std::vector<bool> marked(firstOf_.size() - 1, false);
  const int64_t t = Ordinal(target);
  if (t < 0) return marked;
  std::vector<uint32_t> pending{static_cast<uint32_t>(t)};
  marked[static_cast<size_t>(t)] = true;
  while (!pending.empty()) {
    const uint32_t at = pending.back();
    pending.pop_back();
    for (uint32_t r = firstOf_[at]; r < firstOf_[at + 1]; ++r)
      if (!marked[sources_[r]]) {
        // Marked when pushed, not when popped, so each entry is pushed at most once and cycles
        // end: if 1 refers to 2, 2 to 3 and 3 to 2, starting from 3 marks 2, then 1, and finds 3
        // already marked.
        marked[sources_[r]] = true;
        pending.push_back(sources_[r]);
      }
  }
  return marked;
}
