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
  // The references to one target, each handed out as a ReferenceFrom.
  class Range {
   public:
    class iterator {
     public:
      using value_type = ReferenceFrom;
      using difference_type = std::ptrdiff_t;
      iterator() = default;
      iterator(const ReferenceIndex* index, const cct_ScopeEntry* target, uint32_t at)
          : index_(index), target_(target), at_(at) {}
      ReferenceFrom operator*() const { return index_->At(target_, at_); }
      iterator& operator++() {
        ++at_;
        return *this;
      }
      iterator operator++(int) {
        iterator was = *this;
        ++at_;
        return was;
      }
      bool operator==(const iterator& other) const { return at_ == other.at_; }

     private:
      const ReferenceIndex* index_ = nullptr;
      const cct_ScopeEntry* target_ = nullptr;
      uint32_t at_ = 0;
    };

    iterator begin() const { return {index_, target_, first_}; }
    iterator end() const { return {index_, target_, last_}; }
    size_t size() const { return last_ - first_; }
    bool empty() const { return first_ == last_; }

   private:
    friend class ReferenceIndex;
    Range(const ReferenceIndex* index, const cct_ScopeEntry* target, uint32_t first, uint32_t last)
        : index_(index), target_(target), first_(first), last_(last) {}
    const ReferenceIndex* index_;
    const cct_ScopeEntry* target_;
    uint32_t first_, last_;
  };

  // Walks every loaded instance of the scope, in registration order.
  explicit ReferenceIndex(const cct_FileScope& scope);
  // The references to target, in the sources' registration order and, for
  // one source, in attribute order; a source that refers twice through one
  // attribute is listed twice. Empty for an entry of another scope.
  Range ReferencesTo(const cct_ScopeEntry* target) const;
  size_t Count() const { return sources_.size(); }
  // Bytes the index holds, what it reserved included.
  size_t MemoryUsed() const;
  // The entry's number in the scope's registration order (EntryAt), or -1
  // for an entry of another scope.
  int64_t Ordinal(const cct_ScopeEntry* entry) const;
  // Each target's referrers, the referrers' referrers and so on: a mark by
  // Ordinal for every entry from which target can be reached by following
  // references, target itself included.
  std::vector<bool> Referrers(const cct_ScopeEntry* target) const;

 private:
  ReferenceFrom At(const cct_ScopeEntry* target, uint32_t at) const;
  // A run of entries that lie one after the other in memory.
  struct Run {
    std::uintptr_t first;  // the address of the first entry
    int64_t count;
    int64_t ordinal;
  };
  const cct_FileScope& scope_;
  std::vector<Run> runs_;  // by address
  // Compressed rows: the references to the entry of ordinal k are
  // sources_[firstOf_[k]] to sources_[firstOf_[k + 1] - 1], each with the
  // attribute at the same place in attributes_.
  std::vector<uint32_t> firstOf_;
  std::vector<uint32_t> sources_;     // ordinals of the referring entries
  std::vector<uint16_t> attributes_;  // attribute indices of the sources
};

// Calls found with the scope entry of every registered instance that the
// holder refers to: a reference, a select's instance member, the entity
// elements of aggregates at any depth. Loads nothing.
void ForEachReferencedEntry(const cct_Type* holder, const std::function<void(const cct_ScopeEntry*)>& found);
