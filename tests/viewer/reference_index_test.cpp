// The index of who refers to whom against the plain reading of every
// instance's references, and the referrers' closure against a walk over
// the plain reading.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "opened_copy.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "viewer/reference_index.h"

namespace fs = std::filesystem;

namespace {

using Reference = std::tuple<const cct_ScopeEntry*, int32_t>;  // source, attribute

// Each target's references in registration order of the sources.
std::map<const cct_ScopeEntry*, std::vector<Reference>> PlainReferences(const cct_FileScope& scope) {
  std::map<const cct_ScopeEntry*, std::vector<Reference>> plain;
  // Going by position fixes the order within each target's list: first by the source's place in
  // the scope, then by attribute index. The index has to give the same order, as the lists are
  // compared element by element.
  for (int64_t k = 0; k < scope.Count(); ++k) {
    const cct_ScopeEntry* entry = scope.EntryAt(k);
    // The null test on the instance has to come before TypeKind(), and the kind test is what makes
    // the cast below valid. An entry skipped here as a source can still be a target.
    if (!entry->name || !entry->instance || entry->instance->TypeKind() != cct_KIND_INSTANCE) continue;
    const auto* instance = static_cast<const cct_Instance*>(entry->instance);
    // A target met twice within one attribute is recorded twice with the same pair, so repeated
    // references count in the comparison.
    for (int i = 0; i < instance->AttributeCount(); ++i)
      ForEachReferencedEntry(instance->Attribute(i),
                             [&](const cct_ScopeEntry* target) { plain[target].push_back({entry, i}); });
  }
  return plain;
}

// A failed ASSERT leaves this function but not the calling test, so a loop over several files goes
// on with the next one.
void ExpectIndexEqualsThePlainReading(const fs::path& file) {
  SCOPED_TRACE(file.filename().string());
  OpenedCopy copy(file);
  ASSERT_TRUE(copy.opened);
  const cct_FileScope& scope = *copy.document.m_pFileScope;
  const ReferenceIndex index(scope);
  const auto plain = PlainReferences(scope);
  size_t total = 0;
  for (int64_t k = 0; k < scope.Count(); ++k) {
    const cct_ScopeEntry* target = scope.EntryAt(k);
    // Ordinals must equal scope positions, since the marks below are read by position.
    ASSERT_EQ(index.Ordinal(target), k);
    std::vector<Reference> listed;
    for (const ReferenceFrom& from : index.ReferencesTo(target)) {
      EXPECT_EQ(from.target, target);
      listed.push_back({from.source, from.attribute});
    }
    // A target nobody refers to has no key in the plain map and must have an empty list in the
    // index.
    const auto expected = plain.find(target);
    EXPECT_EQ(listed, expected == plain.end() ? std::vector<Reference>{} : expected->second) << "#" << target->name;
    total += listed.size();

    // Who can reach the target, by a walk backwards over the plain reading.
    std::set<const cct_ScopeEntry*> reach{target};
    std::vector<const cct_ScopeEntry*> pending{target};
    while (!pending.empty()) {
      const auto found = plain.find(pending.back());
      pending.pop_back();
      if (found == plain.end()) continue;
      // Pushing a source just on its first insertion ends the walk on cycles: if A and B refer to
      // each other, a walk from A adds B, then finds A already reached.
      for (const Reference& r : found->second)
        if (reach.insert(std::get<0>(r)).second) pending.push_back(std::get<0>(r));
    }
    // The target counts among its own referrers, as reach starts with it, even when nothing refers
    // to it.
    const std::vector<bool> marked = index.Referrers(target);
    ASSERT_EQ(marked.size(), static_cast<size_t>(scope.Count()));
    for (int64_t j = 0; j < scope.Count(); ++j)
      EXPECT_EQ(marked[j], reach.count(scope.EntryAt(j)) == 1) << "#" << scope.EntryAt(j)->name << " to #" << target->name;
  }
  // The sum over all targets would fall short if the index held a reference that no entry of the
  // scope lists.
  EXPECT_EQ(total, index.Count());
}

}  // namespace

// nested_selects.stp refers through selects and lists of selects,
// tree_project.stp to itself and twice through one list.
TEST(ReferenceIndex, EqualsThePlainReadingOnFixtures) {
  for (const char* name : {"tree_project.stp", "nested_selects.stp", "show_values.stp", "tree_shared_levels.stp"})
    ExpectIndexEqualsThePlainReading(fs::path(STEPNC_FIXTURES) / name);
}

TEST(ReferenceIndex, EqualsThePlainReadingOnASampleFile) {
  const fs::path file = fs::path(STEPNC_CORPUS) / "nist_ex1E_explicit_toolpaths.stp";
  if (!fs::exists(file)) GTEST_SKIP() << "sample file absent: " << file;
  ExpectIndexEqualsThePlainReading(file);
}

TEST(ReferenceIndex, EntriesOfAnotherScopeHaveNoReferences) {
  OpenedCopy one(fs::path(STEPNC_FIXTURES) / "tree_project.stp");
  OpenedCopy other(fs::path(STEPNC_FIXTURES) / "tree_shared_levels.stp");
  ASSERT_TRUE(one.opened && other.opened);
  const ReferenceIndex index(*one.document.m_pFileScope);
  const cct_ScopeEntry* foreign = other.document.m_pFileScope->EntryAt(2);
  EXPECT_EQ(index.Ordinal(foreign), -1);
  EXPECT_TRUE(index.ReferencesTo(foreign).empty());
  EXPECT_TRUE(index.ReferencesTo(nullptr).empty());
  const std::vector<bool> none = index.Referrers(foreign);
  // Counting the marks leaves open how long the vector is for a foreign entry.
  EXPECT_EQ(std::count(none.begin(), none.end(), true), 0);
}
