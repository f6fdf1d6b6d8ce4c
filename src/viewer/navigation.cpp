// Moving around one opened file; see navigation.h.
#include "viewer/navigation.h"

#include <algorithm>
#include <cstring>

#include "runtime/aggregate.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/exchange_string.h"
#include "viewer/first_occurrence.h"
#include "viewer/tree_builder.h"

// The tree's root is looked up once, here, and stays fixed for the object's life; the reference
// index waits until a question needs it.
InstanceNavigation::InstanceNavigation(const cct_FileScope* scope)
    : scope_(scope), root_(FindProjectInstance(scope)) {}

InstanceNavigation::~InstanceNavigation() = default;

// With no scope the index stays null, so callers test the result before using it. The index is not
// rebuilt later, so it describes the scope as it was at the first call.
const ReferenceIndex* InstanceNavigation::References() {
  if (!index_ && scope_) index_ = std::make_unique<ReferenceIndex>(*scope_);
  return index_.get();
}

std::vector<const cct_Instance*> InstanceNavigation::PathTo(const cct_Instance* target) {
  const ReferenceIndex* index = References();
  if (!index || !target) return {};
  // PERF: navigation_bench, "go to #id" on the generated project: median
  // 228 ms walking everything before the target, 23 ms walking only what
  // leads to it; FirstOccurrence.FollowsTheWalkOn* compare both with the
  // builder's walk.
  const std::vector<bool> leads = index->Referrers(target->Entry());
  // The filter cuts off branches that cannot reach target: an instance is entered only if the
  // index marked its ordinal as leading there. A negative ordinal means the index does not know
  // the entry, so it is walked rather than risk missing the path.
  return PathToFirstOccurrence(root_, target, [&](const cct_Instance* instance) {
    const cct_ScopeEntry* entry = instance->Entry();
    // An instance that no entry holds is outside the index: it may lead
    // anywhere.
    if (!entry) return true;
    const int64_t k = index->Ordinal(entry);
    return k < 0 || leads[static_cast<size_t>(k)];
  });
}

// An empty path is kept too, so a target that was not found is not searched for again. The
// returned reference survives later calls, because an unordered_map does not move its elements
// when it grows.
const std::vector<const cct_Instance*>& InstanceNavigation::CachedPathTo(const cct_Instance* target) {
  auto found = ways_.find(target);
  if (found == ways_.end()) found = ways_.emplace(target, PathTo(target)).first;
  return found->second;
}

size_t InstanceNavigation::ReferrerCount(const cct_Instance* instance) {
  const ReferenceIndex* index = References();
  return index && instance ? index->ReferencesTo(instance->Entry()).size() : 0;
}

const cct_Instance* InstanceNavigation::InstanceNamed(const std::string& name) const {
  if (!scope_ || name.empty()) return nullptr;
  // The cast is needed because Lookup is not const.
  const cct_ScopeEntry* entry = const_cast<cct_FileScope*>(scope_)->Lookup(name.c_str(), 0);
  if (!entry || !entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) return nullptr;
  return static_cast<const cct_Instance*>(entry->instance);
}

namespace {

// Only A to Z are folded, whatever the locale; bytes of other letters must match exactly.
char Folded(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is folded here, so the caller must pass folded in lower case already. "tool" in
// "MILLING_TOOL" is tried at offsets 0 to 8 and matches at 8.
bool Contains(std::string_view text, std::string_view folded) {
  if (folded.size() > text.size()) return false;
  for (size_t i = 0; i + folded.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < folded.size() && Folded(text[i + j]) == folded[j]) ++j;
    if (j == folded.size()) return true;
  }
  return false;
}

// The strings an attribute holds, itself or as the elements of a list.
template <class Found>
void ForEachString(const cct_Type* holder, Found&& found) {
  if (!holder || !holder->IsSet()) return;
  if (holder->TypeKind() == cct_KIND_STRING) {
    if (const char* text = holder->GetString()) found(text);
    return;
  }
  const auto* list = cct_As<cct_AggregateType_1d>(holder);
  if (!list || list->InnerDescriptor()->elementKind != cct_KIND_STRING) return;
  for (int j = 0; j < list->Count(); ++j) {
    const char* text;
    // An element's slot holds a pointer to the text, not the text itself, so the pointer's bytes
    // are copied out.
    std::memcpy(&text, list->Element(j), sizeof text);
    if (text) found(text);
  }
}

}  // namespace

std::vector<SearchHit> SearchInstances(const cct_FileScope& scope, std::string_view text, size_t limit) {
  std::vector<SearchHit> hits;
  std::string folded;
  for (char c : text) folded += Folded(c);
  while (!folded.empty() && folded.front() == ' ') folded.erase(0, 1);
  while (!folded.empty() && folded.back() == ' ') folded.pop_back();
  if (folded.empty()) return hits;
  // For "#12" the name compared is "12", while entity names and strings are still searched for
  // "#12" with its sign.
  const std::string name = folded[0] == '#' ? folded.substr(1) : folded;
  for (int64_t k = 0; k < scope.Count() && hits.size() < limit; ++k) {
    const cct_ScopeEntry* entry = scope.EntryAt(k);
    if (!entry->name || !entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) continue;
    const auto* instance = static_cast<const cct_Instance*>(entry->instance);
    if (name == entry->name) hits.push_back({entry, SearchHit::Where::kInstanceName, -1, std::string("#") + entry->name});
    const char* entity = instance->TypeName();
    // The name hit above may have been the last one allowed, so the limit is tested again.
    if (entity && Contains(entity, folded) && hits.size() < limit)
      hits.push_back({entry, SearchHit::Where::kEntityName, -1, entity});
    for (int i = 0; i < instance->AttributeCount() && hits.size() < limit; ++i)
      ForEachString(instance->Attribute(i), [&](const char* held) {
        // Returning leaves only this callback; the rest of a list is still visited but adds
        // nothing.
        if (hits.size() >= limit) return;
        std::string decoded = DecodeExchangeString(held);
        if (Contains(decoded, folded)) hits.push_back({entry, SearchHit::Where::kStringValue, i, std::move(decoded)});
      });
  }
  return hits;
}
