// Moving around one opened file: who refers to an instance, where it first
// shows in the tree, and which instances a text names.
//
//   navigation.References().ReferencesTo(entry)   the referrers, at once
//   navigation.PathTo(instance)                   the way through the tree
//   SearchInstances(scope, "pocket")              entity names, instance
//                                                 names, string values
//
// The index of references is built once, when it is first asked for, and
// then serves every question of the file's life.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "viewer/reference_index.h"

class cct_FileScope;
class cct_Instance;
class cct_Type;
struct cct_ScopeEntry;

class InstanceNavigation {
 public:
  explicit InstanceNavigation(const cct_FileScope* scope);
  ~InstanceNavigation();

  const cct_FileScope* Scope() const { return scope_; }
  // Null without a scope.
  const ReferenceIndex* References();
  // PathToFirstOccurrence, walking only the instances that can lead to
  // target.
  std::vector<const cct_Instance*> PathTo(const cct_Instance* target);
  // PathTo, kept for the next question about the same instance.
  const std::vector<const cct_Instance*>& CachedPathTo(const cct_Instance* target);
  // How many references lead to instance (0 for one outside the index).
  size_t ReferrerCount(const cct_Instance* instance);
  // The instance registered under name, or null.
  const cct_Instance* InstanceNamed(const std::string& name) const;

 private:
  const cct_FileScope* scope_;
  const cct_Type* root_;  // the project the tree starts from
  std::unique_ptr<ReferenceIndex> index_;
  std::unordered_map<const cct_Instance*, std::vector<const cct_Instance*>> ways_;
};

struct SearchHit {
  enum class Where { kInstanceName, kEntityName, kStringValue };
  const cct_ScopeEntry* entry;
  Where where;
  int attribute;      // the attribute of a string value, else -1
  std::string text;   // what matched: "#12", the entity's name, the decoded string
};

// The loaded instances whose name ("12" or "#12" matches #12 exactly),
// entity name or a string value (decoded, in a list too) contains text,
// letters compared without their case; in registration order, one hit per
// instance and place, at most limit hits. Nothing for an empty text.
std::vector<SearchHit> SearchInstances(const cct_FileScope& scope, std::string_view text, size_t limit);
