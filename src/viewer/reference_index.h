// Who refers to an instance: every reference of a file's loaded instances,
// looked up by the instance it names.
//
//   #12=PROJECT('p1',#13,...);   ReferencesTo(entry of 13) ->
//                                  {entry of 12, attribute 1 (main_workplan)}
//
// References are kept by the scope entry of their target, so a name that
// is referred to but never defined has its referrers too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

class cct_Type;
class cct_FileScope;
struct cct_ScopeEntry;

struct ReferenceFrom {
  const cct_ScopeEntry* target;
  const cct_ScopeEntry* source;
  int32_t attribute;  // the index of the source's attribute that holds it
};

class ReferenceIndex {
 public:
  // Walks every loaded instance of the scope, in registration order.
  explicit ReferenceIndex(const cct_FileScope& scope);
  // The references to target, in the sources' registration order and, for
  // one source, in attribute order; a source that refers twice through one
  // attribute is listed twice.
  std::span<const ReferenceFrom> ReferencesTo(const cct_ScopeEntry* target) const;
  size_t Count() const { return references_.size(); }

 private:
  std::vector<ReferenceFrom> references_;  // sorted by target
};

// Calls found with the scope entry of every registered instance that the
// holder refers to: a reference, a select's instance member, the entity
// elements of aggregates at any depth. Loads nothing.
void ForEachReferencedEntry(const cct_Type* holder, const std::function<void(const cct_ScopeEntry*)>& found);
