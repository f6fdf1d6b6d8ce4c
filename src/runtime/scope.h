// The per-file registry of instance names.
//
//   #12=PROJECT(...);
//    ^^ one entry: the name, its instance (once loaded) and where the
//       definition stands in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "runtime/containers.h"
#include "runtime/diagnostics.h"

class cct_Instance;
class cct_Type;
class cct_Scope;
class cct_InputFile;

struct cct_ScopeEntry {
  // Entries lie in runs of kRunBytes aligned to their size, whose first
  // slot holds the scope that made them: a file has one entry per
  // instance, and none of them carries its scope itself.
  static constexpr size_t kRunBytes = 32 * 1024;

  cct_Scope* Scope() const {
    auto run = reinterpret_cast<uintptr_t>(this) & ~static_cast<uintptr_t>(kRunBytes - 1);
    return *reinterpret_cast<cct_Scope* const*>(run);
  }

  cct_Type* instance;  // the registered object, null while not loaded
  char* name;          // owned by the scope's name pool
  int64_t filePosition;  // offset just after the equals sign, 0 when unknown
  int32_t line;
  int32_t typeID;
};

// Held for the length of every parse. The parser, its value stacks and the
// reader's position exist once in each thread, and loading an instance
// parses, so nothing that runs during a parse may load one: what it meets
// is held by name and loaded when it is followed afterwards.
class cct_ParseGuard {
 public:
  cct_ParseGuard() { ++depth_; }
  ~cct_ParseGuard() { --depth_; }
  cct_ParseGuard(const cct_ParseGuard&) = delete;
  cct_ParseGuard& operator=(const cct_ParseGuard&) = delete;
  static bool Active() { return depth_ > 0; }
  // True, after reporting, when a parse runs and name must not be loaded
  // by the operation named.
  static bool RefusesLoad(const char* name, const char* operation);

 private:
  static inline constinit thread_local int depth_ = 0;
};

// Returns the instance for a name, or null.
using cct_Loader = cct_Instance* (*)(const char* name, void* loaderData);

class cct_ApartTurn;

// One definition read on a thread apart from the scope: what it made and
// reported, and the entries it found with what each held. It stands only
// if, when the walk reaches it, those entries still hold the same, since
// the walk would then have read it just the same.
struct cct_LoadedApart {
  // Bound to its entry, which does not hold it until the walk takes it.
  cct_Instance* instance = nullptr;
  // It met something the walk shares (an earlier name not read yet, the
  // scope, loose text): the walk loads it itself.
  bool declined = false;
  // Declined only because an earlier definition it refers to was still
  // being read: it may be read again once that one is.
  bool retry = false;
  // The walk's letting go of the new instance has been done with the read.
  bool released = false;
  struct Found {
    const cct_ScopeEntry* entry;
    const cct_Type* held;  // what the walk is to find in entry; null: nothing
  };
  std::vector<Found> found;
  cct_KeptReports reports;
};

// A thread's reader of definitions apart from the scope.
class cct_ApartReader {
 public:
  virtual ~cct_ApartReader() = default;
  virtual void Read(cct_ScopeEntry* entry, cct_LoadedApart& result) = 0;
};

// What a scope's loader offers for loading on several threads.
class cct_ApartSource {
 public:
  virtual ~cct_ApartSource() = default;
  // Whether a definition read apart now would read as the walk reads it.
  virtual bool ReadsApartAsTheWalk() = 0;
  // A reader for the calling thread, made on it; null when there is none.
  virtual std::unique_ptr<cct_ApartReader> NewApartReader() = 0;
  // Registers, in the walk's order, what was read apart, and does what the
  // loader does after a definition's parse.
  virtual void FinishApart(cct_ScopeEntry* entry, cct_LoadedApart& result) = 0;
};

// Set on a thread while it reads a definition apart: the scope refuses it
// every look-up but that of an entry without loading it, and a refusal
// makes the load decline; it answers the references the definition makes.
class cct_ApartLoad {
 public:
  // places: the reading thread's copy of the table of the turn's places.
  cct_ApartLoad(const cct_Scope& scope, const cct_ApartTurn& turn, const std::vector<uint64_t>& places, int64_t rank,
                cct_LoadedApart& result);
  ~cct_ApartLoad();
  cct_ApartLoad(const cct_ApartLoad&) = delete;
  cct_ApartLoad& operator=(const cct_ApartLoad&) = delete;
  static cct_ApartLoad* Current() { return current_; }
  // What the walk will find loaded under name when it reaches this
  // definition: an instance, or null for nothing (and null when that cannot
  // be told yet, after declining).
  cct_Type* Referenced(const char* name);
  void Decline() { result_.declined = true; }

 private:
  static inline constinit thread_local cct_ApartLoad* current_ = nullptr;
  const cct_Scope& scope_;
  const cct_ApartTurn& turn_;
  const std::vector<uint64_t>& places_;
  int64_t rank_;
  cct_LoadedApart& result_;
};

class cct_Scope {
 public:
  using Entry = cct_ScopeEntry;

  // Walks both orders; Begin prepares it for either.
  struct Iterator {
    cct_DoubleLinkNode* block = nullptr;
    int32_t position = 0;
    int64_t visited = 1;
    cct_Dictionary::Iterator names;
  };

  explicit cct_Scope(cct_Scope* parent = nullptr);
  virtual ~cct_Scope();
  cct_Scope(const cct_Scope&) = delete;
  cct_Scope& operator=(const cct_Scope&) = delete;

  Entry* RegisterName(const char* name, cct_Instance* instance);
  Entry* NameEntry(const char* name);
  Entry* Lookup(const char* name, int load);
  Entry* Find(const char* name, int load);
  int Contains(const char* name);
  cct_Instance* Instance(const char* name, int load);
  int64_t Count() const { return entryCount; }
  int NamingMode() const { return namingMode; }
  void SetNamingMode(int mode) { namingMode = mode; }

  void Begin(Iterator& it) const;
  const char* NextName(Iterator& it) const;  // dictionary order

  // Hears how many of the names there were when loading began are done:
  // before the first, every few thousand and after the last. It may throw
  // to stop the loading between two loads.
  using LoadProgress = std::function<void(int64_t done, int64_t total)>;
  // Asks for every name's instance in dictionary order, the order of an
  // open's log, letting each go again at once. With more threads than one
  // and a source of loads apart, the definitions are read on that many
  // threads first; the log and every result stay those of the walk.
  void LoadEveryInstance(const LoadProgress& progress = nullptr, int threads = 1);
  // How the last LoadEveryInstance went, for the benchmarks.
  struct LoadFigures {
    double setupSeconds = 0;  // before the walk, the crew's start among it
    double crewSeconds = 0;   // the walk waiting for the crew
    int64_t takenApart = 0;   // loads the walk took from the crew
    int64_t waves = 0;        // the crew's waves over all turns
  };
  LoadFigures lastLoad;

  cct_ApartSource* apart = nullptr;

  int Defer(cct_Instance* instance);
  void FlushReleased();

  // The output name of a registered name: itself unless the writer's
  // translation table renames it.
  const char* Translate(const char* name) const;
  // Gives every name that is not a plain number of at most eight digits a
  // new number above the highest in use, for Translate.
  void UpdateTranslationTable();
  // The data section and the trailer, after the default header unless an
  // exchange-file reader owns the scope and writes its own header. Loads
  // every instance it writes.
  void WriteP21(std::ostream& os, int sorted, int renumber);
  // The header section (and the DATA line) made from headerSummary.
  void WriteDefaultHeader(std::ostream& os);

  // Entry number k in registration order (0 to Count() - 1).
  Entry* EntryAt(int64_t k) const;

  // Names registered many at a time, for a first pass that read stretches
  // of a file side by side: count new names, each a plain number (see
  // cct_Dictionary::PlainNumber) and none of them registered yet, are
  // given entries Count() to Count() + count - 1 in order, as count calls
  // of NameEntry would give them, by any threads at once between Begin and
  // End. BeginNumbered answers false, having registered nothing, where that
  // cannot be done; nameBytes is what the names' texts take with a NUL
  // each.
  struct NumberedBatch {
    int64_t firstEntry = 0;
    int64_t count = 0;
    uint32_t firstItem = 0;
    char* texts = nullptr;
  };
  bool BeginNumbered(int64_t count, int64_t largest, size_t nameBytes, NumberedBatch& batch);
  // The batch's i-th name, whose text goes at textAt of the batch's texts.
  Entry* PlaceNumbered(const NumberedBatch& batch, int64_t i, const char* name, size_t length, size_t textAt,
                       int64_t number);
  void EndNumbered(const NumberedBatch& batch);

  cct_Loader loader = nullptr;
  void* loaderData = nullptr;
  cct_Dictionary names;
  cct_DoubleLinkList blocks;
  cct_Scope* parent = nullptr;
  int32_t namingMode = 0;
  cct_InputFile* owner = nullptr;
  int64_t entryCount = 0;
  int64_t nameCounter = 0;
  cct_Dictionary* translation = nullptr;
  int32_t releaseCount = 0;
  int32_t releaseCapacity = 0;
  cct_Instance** releaseQueue = nullptr;
  char* headerSummary[6] = {};

  // Bytes held for names: entries, name texts and the dictionary.
  size_t MemoryUsed() const;

 protected:
  Entry* NewEntry(const char* name);
  Entry* NewEntry(const char* name, size_t length);

 private:
  // The loader's instance for name, registered under it.
  Entry* Load(const char* name);
  // The entry's instance with one more reference, or null.
  static cct_Instance* Held(Entry* entry);
  friend class cct_ApartTurn;
  // Name texts, in the order they are made, and apart from them the runs
  // of entries, which must keep their alignment.
  cct_BulkMemory memory_;
  cct_BulkMemory entryRuns_;
  char* PoolCopy(const char* name, size_t length);
  // The entry blocks in order, so that EntryAt needs no walk of the list.
  std::vector<cct_DoubleLinkNode*> blockAt_;
  void WriteInDictionaryOrder(std::ostream& os);
  void WriteSorted(std::ostream& os);
  // Instances taken out of their entry by a later registration under the
  // same name; the scope still owns them until it is destroyed.
  cct_LinkList<cct_LinkNode> retired_;
};

class cct_FileScope : public cct_Scope {
 public:
  explicit cct_FileScope(cct_Scope* parent = nullptr) : cct_Scope(parent) {}
  ~cct_FileScope() override;
  // The next entry in registration order, or null at the end.
  Entry* List(Iterator& it) const;
};
