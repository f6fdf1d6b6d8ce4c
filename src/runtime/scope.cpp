#include "runtime/scope.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "runtime/diagnostics.h"
#include "runtime/input_file.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/spinning_barrier.h"

namespace {

// A run's first slot is the scope's.
constexpr int32_t kBlockEntries = static_cast<int32_t>(cct_ScopeEntry::kRunBytes / sizeof(cct_ScopeEntry)) - 1;
constexpr uint32_t kRequestedNames = 131072;
const char kScopeSource[] = "libcore\\src\\scope";

// What a run's first slot holds: the scope, which every entry finds there,
// and the run's place among the scope's runs.
struct RunHead {
  cct_Scope* scope;
  int64_t block;
};
static_assert(sizeof(RunHead) <= sizeof(cct_ScopeEntry));

// The entries themselves lie in the scope's bulk memory, which comes zeroed
// as a new entry must be.
struct EntryBlock : cct_DoubleLinkNode {
  cct_ScopeEntry* entries = nullptr;
};

// A run for entries taken from runs, its head not written yet; null when
// the system has no memory left.
EntryBlock* TakeRun(cct_BulkMemory& runs) {
  auto run = static_cast<cct_ScopeEntry*>(runs.Take(cct_ScopeEntry::kRunBytes, cct_ScopeEntry::kRunBytes));
  if (!run) return nullptr;
  auto block = new EntryBlock;
  block->entries = run + 1;
  return block;
}

// Tells the run whose entries begin at first that it is scope's place-th.
void WriteRunHead(cct_ScopeEntry* first, cct_Scope* scope, int64_t place) {
  const RunHead head{scope, place};
  std::memcpy(first - 1, &head, sizeof head);
}

// A run for scope's entries, its place-th, taken from runs; null when the
// system has no memory left.
EntryBlock* NewRun(cct_BulkMemory& runs, cct_Scope* scope, size_t place) {
  EntryBlock* block = TakeRun(runs);
  if (block) WriteRunHead(block->entries, scope, static_cast<int64_t>(place));
  return block;
}

// Every instance class passes through cct_Instance's constructor, which sets
// the family, so the family test answers what a dynamic_cast would.
cct_Instance* AsInstance(cct_Type* object) { return cct_As<cct_Instance>(object); }

}  // namespace

cct_Scope::cct_Scope(cct_Scope* parent)
    : names(kRequestedNames, cct_Dictionary::KeyInValue{offsetof(cct_ScopeEntry, name)}), parent(parent) {}

cct_Scope::~cct_Scope() {
  // Destroying instances must not start loading others.
  loader = nullptr;
  if (translation) {
    cct_Dictionary::Iterator it;
    translation->Begin(it);
    while (const cct_Dictionary::Item* item = translation->Next(it)) std::free(item->value);
    delete translation;
    translation = nullptr;
  }
  names.Clear();
  int64_t remaining = entryCount;
  for (cct_DoubleLinkNode* node = blocks.head; node && remaining > 0;
       node = static_cast<cct_DoubleLinkNode*>(node->next)) {
    auto block = static_cast<EntryBlock*>(node);
    for (int32_t i = 0; i < kBlockEntries && remaining > 0; ++i, --remaining) {
      cct_Type* object = block->entries[i].instance;
      block->entries[i].instance = nullptr;
      delete object;
    }
  }
  for (cct_LinkNode* node = retired_.head; node; node = node->next) delete static_cast<cct_Type*>(node->data);
  std::free(releaseQueue);
  releaseQueue = nullptr;
  releaseCount = 0;
  for (char*& text : headerSummary) {
    std::free(text);
    text = nullptr;
  }
}

cct_FileScope::~cct_FileScope() = default;

char* cct_Scope::PoolCopy(const char* name, size_t length) {
  // Names are packed one behind the other: one heap block per name would
  // cost more than the name itself.
  auto copy = static_cast<char*>(memory_.Take(length + 1, 1));
  if (!copy) return nullptr;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  return copy;
}

cct_Scope::Entry* cct_Scope::NewEntry(const char* name) { return NewEntry(name, std::strlen(name)); }

cct_Scope::Entry* cct_Scope::NewEntry(const char* name, size_t length) {
  char* copy = PoolCopy(name, length);
  if (!copy) return nullptr;
  if (entryCount % kBlockEntries == 0) {
    EntryBlock* block = NewRun(entryRuns_, this, blockAt_.size());
    if (!block) return nullptr;
    blocks.Append(block);
    blockAt_.push_back(block);
  }
  Entry* entry = &static_cast<EntryBlock*>(blocks.tail)->entries[entryCount % kBlockEntries];
  entry->name = copy;
  ++entryCount;
  return entry;
}

namespace {
// A thread that reads a definition apart may look nothing up in a scope:
// what it would find is the walk's to decide.
bool RefusedApart() {
  cct_ApartLoad* load = cct_ApartLoad::Current();
  if (!load) return false;
  load->Decline();
  return true;
}
}  // namespace

cct_Scope::Entry* cct_Scope::NameEntry(const char* name) {
  if (RefusedApart()) return nullptr;
  if (!name) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text(kScopeSource) << " : cct_Scope::RegisterName()";
    return nullptr;
  }
  size_t length = 0;
  cct_Dictionary::Item* item = names.FindOrAdd(name, length);
  if (item->value) return static_cast<Entry*>(item->value);
  Entry* entry = NewEntry(name, length);
  if (!entry) {
    names.Remove(name);
    return nullptr;
  }
  // The dictionary reads the key from the entry: the scope's copy, not the
  // caller's text.
  item->value = entry;
  ++nameCounter;
  return entry;
}

bool cct_Scope::BeginNumbered(int64_t count, int64_t largest, size_t nameBytes, NumberedBatch& batch) {
  if (count <= 0 || count >= INT32_MAX || cct_ApartLoad::Current()) return false;
  auto texts = static_cast<char*>(memory_.Take(nameBytes, 1));
  if (!texts) return false;
  // The runs the new entries begin, made before any is kept; their heads
  // are written where their first entries are placed, on the threads, as
  // writing one is the first touch of its memory.
  // PERF: open_bench --file --threads 8 on the million-instance file: the
  // runs 3.0 -> 0.1 ms of the scan. ReaderTest.ScanInStretchesRecordsAsOneByOne
  // and ParallelOpen.* find every entry's place from its run's head.
  std::vector<EntryBlock*> runs;
  try {
    for (int64_t k = entryCount; k < entryCount + count; ++k) {
      if (k % kBlockEntries != 0) continue;
      EntryBlock* block = TakeRun(entryRuns_);
      if (!block) break;
      runs.push_back(block);
    }
    blockAt_.reserve(blockAt_.size() + runs.size());
  } catch (const std::bad_alloc&) {
    for (EntryBlock* block : runs) delete block;
    return false;
  }
  const int64_t runsNeeded = (entryCount + count + kBlockEntries - 1) / kBlockEntries -
                             (entryCount + kBlockEntries - 1) / kBlockEntries;
  uint32_t firstItem = 0;
  if (static_cast<int64_t>(runs.size()) != runsNeeded ||
      !names.BeginNumbered(static_cast<uint32_t>(count), largest, firstItem)) {
    for (EntryBlock* block : runs) delete block;
    return false;
  }
  for (EntryBlock* block : runs) {
    blocks.Append(block);
    blockAt_.push_back(block);
  }
  batch.firstEntry = entryCount;
  batch.count = count;
  batch.firstItem = firstItem;
  batch.texts = texts;
  return true;
}

cct_Scope::Entry* cct_Scope::PlaceNumbered(const NumberedBatch& batch, int64_t i, const char* name, size_t length,
                                           size_t textAt, int64_t number) {
  char* copy = batch.texts + textAt;
  std::memcpy(copy, name, length);
  copy[length] = '\0';
  const int64_t k = batch.firstEntry + i;
  Entry* entry = EntryAt(k);
  if (k % kBlockEntries == 0) WriteRunHead(entry, this, k / kBlockEntries);
  entry->name = copy;
  names.PlaceNumbered(batch.firstItem + static_cast<uint32_t>(i), number, copy, entry);
  return entry;
}

void cct_Scope::EndNumbered(const NumberedBatch& batch) {
  entryCount += batch.count;
  nameCounter += batch.count;
  names.EndNumbered(static_cast<uint32_t>(batch.count));
}

cct_Scope::Entry* cct_Scope::EntryAt(int64_t k) const {
  return &static_cast<EntryBlock*>(blockAt_[static_cast<size_t>(k / kBlockEntries)])->entries[k % kBlockEntries];
}

cct_Scope::Entry* cct_Scope::RegisterName(const char* name, cct_Instance* instance) {
  if (RefusedApart()) return nullptr;
  std::string automatic;
  if (!name) {
    long n = static_cast<long>(nameCounter + 1);
    const char* prefix = instance ? instance->NamePrefix() : nullptr;
    if (namingMode == 2)
      automatic = std::to_string(n);
    else
      automatic = std::string(prefix ? prefix : "ent") + std::to_string(n);
    name = automatic.c_str();
  }
  Entry* entry = NameEntry(name);
  if (!entry || !instance) return entry;
  cct_Type* old = entry->instance;
  if (old && (old->flags & cct_LOCKED)) {
    cct_Diagnostics().Begin(cct_NAME_IN_USE).Text("\"")
        << entry->name << "\"" << " -- old instance is locked, new entry ignored.";
    return entry;
  }
  if (old == instance) return entry;
  if (instance->IsRegistered()) {
    // One instance in two entries would be deleted twice; ScopeEntry
    // reports the attempt and keeps the first registration.
    instance->ScopeEntry(entry);
    return entry;
  }
  if (old) {
    cct_Diagnostics().Begin(cct_NAME_IN_USE).Text("\"") << entry->name << "\"" << " -- old entry deleted.";
    entry->instance = nullptr;
    cct_Instance* oldInstance = AsInstance(old);
    // Kill deletes only an instance that belongs to no scope; any other
    // stays alive, and the scope still owns it.
    bool killDeletes = oldInstance && !oldInstance->IsRegistered() && !oldInstance->OwningScope();
    if (!killDeletes) {
      auto node = new cct_LinkNode;
      node->data = old;
      retired_.Append(node);
    }
    if (oldInstance) oldInstance->Kill();
  }
  entry->instance = instance;
  instance->ScopeEntry(entry);
  return entry;
}

bool cct_ParseGuard::RefusesLoad(const char* name, const char* operation) {
  if (!Active()) return false;
  cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(operation)
      << "\n   Instance '" << (name ? name : "") << "' is not loaded while a file is parsed.";
  return true;
}

cct_Scope::Entry* cct_Scope::Lookup(const char* name, int load) {
  // Finding an entry without loading it only reads the dictionary, which
  // stays as it is while definitions are read apart.
  if (!name || (load && RefusedApart())) return nullptr;
  auto entry = static_cast<Entry*>(names.Find(name));
  if (!entry && parent) entry = parent->Lookup(name, 0);
  if (!load || (entry && entry->instance)) return entry;
  return Load(name);
}

cct_Scope::Entry* cct_Scope::Load(const char* name) {
  if (!loader) return nullptr;
  if (cct_ParseGuard::RefusesLoad(name, "(libcore\\src\\scope) cct_Scope::Lookup()")) return nullptr;
  cct_Instance* instance = loader(name, loaderData);
  if (!instance) return nullptr;
  if (instance->IsRegistered()) return instance->Entry();
  return RegisterName(name, instance);
}

cct_Scope::Entry* cct_Scope::Find(const char* name, int load) {
  if (!name || RefusedApart()) return nullptr;
  for (;;) {
    auto entry = static_cast<Entry*>(names.Find(name));
    if (entry && entry->instance) return entry;
    if (parent)
      if (Entry* found = parent->Find(name, load)) return found;
    if (!load || !loader) return nullptr;
    if (cct_ParseGuard::RefusesLoad(name, "(libcore\\src\\scope) cct_Scope::Find()")) return nullptr;
    // An instance the loader leaves unregistered would have no owner.
    cct_Instance* loaded = loader(name, loaderData);
    if (loaded && !loaded->IsRegistered()) RegisterName(name, loaded);
    load = 0;
  }
}

int cct_Scope::Contains(const char* name) { return Find(name, 0) ? 1 : 0; }

cct_Instance* cct_Scope::Instance(const char* name, int load) { return Held(Lookup(name, load)); }

cct_Instance* cct_Scope::Held(Entry* entry) {
  if (!entry || !entry->instance) return nullptr;
  cct_Instance* instance = AsInstance(entry->instance);
  if (instance) instance->AddReference();
  return instance;
}

void cct_Scope::Begin(Iterator& it) const {
  it.block = blocks.head;
  it.position = 0;
  it.visited = 1;
  names.Begin(it.names);
}

const char* cct_Scope::NextName(Iterator& it) const {
  const cct_Dictionary::Item* item = names.Next(it.names);
  return item ? names.Key(item) : nullptr;
}

namespace {

// Loading by name visits the definitions in hash order, all over the file
// and the scope's tables, so each load would wait for memory several times.
// A second walk some names ahead asks for what those loads will read, one
// step of the chain at a time, so that each arrives while the instances in
// between load: the dictionary's item first, its entry once the item is
// there, and once the entry is there, its name and its definition's bytes.
// Only hints: what is loaded, and in which order, stays the walk's own;
// items are never freed while the scope lives, so the walk ahead stays safe
// however the loads change the table.
// PERF: open_bench --file on the million-instance file: the open takes 5%
// longer without it (from 4% to 9% in other series, with the machine's
// load). ScopeWalks.LoadingEveryInstanceIsTheWalkOfItsNames holds
// the loading to the plain walk. With loading threads the walk reads
// hardly a definition itself, and its hints cost the threads' reads more
// than they give (--threads 8: 0.218 s with them, 0.198 s without).
class LookAhead {
 public:
  LookAhead(const cct_Dictionary& names, const cct_InputFile* file) : names_(names), file_(file) {
    names_.Begin(ahead_);
    for (int i = 0; i < 2 * kDistance; ++i) Step();
  }

  void Step() {
    if (const cct_ScopeEntry* arrived = entries_[at_]) {
      if (file_) file_->Prefetch(arrived->filePosition);
      __builtin_prefetch(arrived->name);
    }
    const cct_ScopeEntry* entry = items_[at_] ? static_cast<const cct_ScopeEntry*>(items_[at_]->value) : nullptr;
    if (entry) __builtin_prefetch(entry);
    entries_[at_] = entry;
    const cct_Dictionary::Item* item = ended_ ? nullptr : names_.Next(ahead_);
    ended_ = !item;
    if (item) __builtin_prefetch(item);
    items_[at_] = item;
    at_ = (at_ + 1) % kDistance;
  }

 private:
  static constexpr int kDistance = 8;
  const cct_Dictionary& names_;
  const cct_InputFile* file_;
  cct_Dictionary::Iterator ahead_;
  const cct_Dictionary::Item* items_[kDistance] = {};
  const cct_ScopeEntry* entries_[kDistance] = {};
  int at_ = 0;
  bool ended_ = false;
};

constexpr int64_t kProgressStep = 4096;

}  // namespace

// The walk is read apart in turns of this many names.
constexpr size_t kTurn = 16384;
// The walk gives the file's pages back after this many turns' names: a
// turn meets a few hundred of them, and every page met again is a fault.
// PERF: open_bench --file on the million-instance file: peak 255 -> 219 MiB
// on eight threads (0.177 -> 0.180 s) and 250 -> 212 MiB on one (0.546 ->
// 0.564 s) after every fourth turn. Since a read maps only a small piece of
// the file around itself, bench/compare/run.sh's `stepnc open` of the file
// it has just written peaks at 206.7 MiB on eight threads after every
// fourth turn, 210.6 after every eighth (0.163 -> 0.159 s, 0.590 -> 0.580 s
// on one thread), 229.1 after every sixteenth. ParallelOpen.* and every
// test that opens a file read through it.
constexpr int64_t kTurnsPerGiveBack = 8;

// The turn the crew is at: its names, the place in the walk of each (found
// from the entry's number, which its run's head gives), and their reads.
class cct_ApartTurn {
 public:
  // A read's state, as the others of its turn see it while they read.
  enum State : uint8_t { kPending, kRetry, kRead, kDeclined, kCommitted, kCommittedWithReports };
  // The rank of an entry of another scope.
  static constexpr int64_t kForeign = -2;

  // A turn's entries in the walk's order, and the place of each by its
  // entry number. The walk goes in the dictionary's order, not the names',
  // so a turn's numbers lie all over those of the file.
  // Filled by the walk while the crew reads the one before: on lines of its
  // own, which the crew's reads do not share.
  class alignas(64) Names {
   public:
    void Clear() {
      entries.clear();
      places_.assign(kSlots, 0);
    }
    void Add(const cct_ApartTurn& turn, cct_ScopeEntry* entry) {
      const int64_t n = turn.NumberOf(entry);
      const auto place = static_cast<uint32_t>(entries.size());
      entries.push_back(entry);
      if (n < 0) return;
      for (size_t slot = Slot(n);; slot = (slot + 1) & (kSlots - 1))
        if (!places_[slot]) {
          places_[slot] = (static_cast<uint64_t>(n) + 1) << 32 | place;
          return;
        }
    }
    // The table of places that PlaceIn looks in.
    const std::vector<uint64_t>& Places() const { return places_; }
    // -1 for an entry number of no entry of the turn.
    static int64_t PlaceIn(const std::vector<uint64_t>& places, int64_t n) {
      for (size_t slot = Slot(n);; slot = (slot + 1) & (kSlots - 1)) {
        const uint64_t held = places[slot];
        if (!held) return -1;
        if ((held >> 32) == static_cast<uint64_t>(n) + 1) return static_cast<int64_t>(held & 0xFFFFFFFFu);
      }
    }
    std::vector<cct_ScopeEntry*> entries;
    // The walk's place after the last of them.
    cct_Dictionary::Iterator last;

   private:
    // Half full at most, so that a miss ends soon.
    static constexpr size_t kSlots = 2 * kTurn;
    static constexpr int kSlotBits = std::bit_width(kSlots) - 1;
    static_assert(size_t{1} << kSlotBits == kSlots);
    static size_t Slot(int64_t n) {
      return static_cast<size_t>((static_cast<uint64_t>(n) * 0x9E3779B97F4A7C15u) >> (64 - kSlotBits));
    }
    std::vector<uint64_t> places_ = std::vector<uint64_t>(kSlots, 0);
  };

  explicit cct_ApartTurn(const cct_Scope& scope) : scope_(scope) {}
  // The entry's place in the walk while it is in this turn, -1 when it is
  // not, kForeign for an entry of no block of the scope's.
  // places: the table of the turn's names, or a copy of it.
  int64_t RankOf(const cct_ScopeEntry* entry, const std::vector<uint64_t>& places) const {
    const int64_t n = NumberOf(entry);
    if (n < 0) return kForeign;
    const int64_t place = Names::PlaceIn(places, n);
    return place < 0 ? -1 : begin + place;
  }

  int64_t begin = 0;
  const Names* names = nullptr;
  cct_LoadedApart* results = nullptr;
  std::atomic<uint8_t>* states = nullptr;

 private:
  // The entry's number in registration order, found from its run's head.
  int64_t NumberOf(const cct_ScopeEntry* entry) const {
    if (!entry) return -1;
    const auto run = reinterpret_cast<uintptr_t>(entry) & ~static_cast<uintptr_t>(cct_ScopeEntry::kRunBytes - 1);
    RunHead head;
    std::memcpy(&head, reinterpret_cast<const void*>(run), sizeof head);
    if (head.scope != &scope_) return -1;
    const int64_t n = head.block * kBlockEntries + (entry - reinterpret_cast<const cct_ScopeEntry*>(run) - 1);
    return n < scope_.entryCount ? n : -1;
  }
  const cct_Scope& scope_;
};

cct_ApartLoad::cct_ApartLoad(const cct_Scope& scope, const cct_ApartTurn& turn, const std::vector<uint64_t>& places,
                             int64_t rank, cct_LoadedApart& result)
    : scope_(scope), turn_(turn), places_(places), rank_(rank), result_(result) {
  current_ = this;
}

cct_ApartLoad::~cct_ApartLoad() { current_ = nullptr; }

cct_Type* cct_ApartLoad::Referenced(const char* name) {
  if (!name) return nullptr;
  auto entry = static_cast<const cct_ScopeEntry*>(scope_.names.Find(name));
  if (!entry) {
    // Defined nowhere in the file, unless the parent scope knows it.
    if (scope_.parent) Decline();
    return nullptr;
  }
  // An entry of this turn holds nothing while the crew reads, unless a
  // load before the turn filled it, and then its own read declines: so the
  // turn's reads tell what it will hold, and the entry itself, whose line
  // the crew writes when it puts the turn in, is read only where they
  // cannot. A guess that is wrong makes a read that does not stand, which
  // the walk then loads itself.
  // PERF: `stepnc open` of bench/compare/run.sh's file, four runs of ten
  // under perf stat: 0.151 -> 0.148 s on eight threads, 0.130 -> 0.127 s on
  // fifteen. ParallelOpen.* hold what the reads find to the walk's.
  cct_Type* held = nullptr;
  const int64_t rank = turn_.RankOf(entry, places_);
  if (rank < 0) {
    // Loaded in an earlier turn, or later by the walk if at all; an entry
    // of another scope only where it holds an instance already.
    held = entry->instance;
    if (!held && rank == cct_ApartTurn::kForeign) {
      Decline();
      return nullptr;
    }
  } else if (rank < rank_) {
    // The walk loads it before this one, and will load what was read of
    // it, if that still stands then.
    const size_t at = static_cast<size_t>(rank - turn_.begin);
    const uint8_t state = turn_.states[at].load(std::memory_order_acquire);
    if (state == cct_ApartTurn::kRead) {
      held = turn_.results[at].instance;
    } else if (!(held = entry->instance)) {
      // Declined, or still to be read again in the next wave.
      if (state != cct_ApartTurn::kDeclined) result_.retry = true;
      Decline();
      return nullptr;
    }
  }
  result_.found.push_back({entry, held});
  return held;
}

namespace {

// What a member takes of a turn at once, at the most: a multiple of the cache line, so
// that no two members write the states of one line; long, since what a
// definition refers to lies mostly a few places before or after it in the
// walk, and was then read on the same thread, whose caches hold it, and
// need not be read again for a read not done yet; short enough that every
// member gets a few, so that none is left with the turn's end alone.
// PERF: open_bench --file on the million-instance file, always 64 against
// a quarter of each member's share: 0.165 -> 0.148 s on eight threads,
// 0.130 -> 0.125 s on fifteen, 0.40 -> 0.36 s on two. ParallelOpen.* read
// their files in turns of many lengths, so in takes of several sizes.
constexpr size_t kLeastTakenAtOnce = 64, kMostTakenAtOnce = 2048;
size_t TakenAtOnce(size_t turn, size_t threads) {
  return std::clamp<size_t>(std::bit_floor(turn / (4 * threads)), kLeastTakenAtOnce, kMostTakenAtOnce);
}
// A chain of definitions that refer back to each other within a turn is
// read one link further with each wave.
constexpr int kMostWaves = 8;

void Forget(cct_LoadedApart& result) {
  delete result.instance;
  result.instance = nullptr;
  result.declined = false;
  result.retry = false;
  result.released = false;
  result.found.clear();
  result.reports.bytes.clear();
  result.reports.records.clear();
  result.reports.loose = false;
}

bool Stands(const cct_LoadedApart& result, const cct_ScopeEntry* entry) {
  if (result.declined || !result.instance || !entry || entry->instance) return false;
  for (const cct_LoadedApart::Found& found : result.found)
    if (found.entry->instance != found.held) return false;
  return true;
}

// The crew reads the walk's definitions apart, up to kTurn names at a
// time, ahead of the walk: when the walk reaches a turn, the crew reads the
// whole turn while the walk waits; the walk then takes each read that
// still stands and loads the others itself, so the log and every load are
// the walk's. Only one side runs at a time, so what the crew reads of the
// scope does not change under it. A definition that refers to one read
// earlier in the turn is read as if the walk had taken that read; it is
// read again in the next wave if that read was not done yet. A turn whose
// every read was made the crew puts in the entries itself.
// PERF: open_bench --file --threads N on the million-instance file: 0.558 s
// on one thread, 0.400 s on two, 0.253 s on four, 0.186 s on eight, 0.164 s
// on fifteen; ParallelOpen.* hold every log, record, tree and written file
// to the one-thread walk. What the walk writes while the crew reads lies on
// lines of its own: sharing one with what the members read every time made
// the crew's part 60% longer.
class ApartCrew {
 public:
  ApartCrew(cct_Scope& scope, int threads)
      : scope_(scope), sync_(threads + 1, SpinsFor(threads)), waves_(threads, SpinsFor(threads), WaveEnd{this}) {
    turn_ = std::make_unique<cct_ApartTurn>(scope);
    results_.resize(std::min(kTurn, static_cast<size_t>(scope.Count())));
    turnLength_ = results_.size();
    scope.names.Begin(ahead_);
    Prepare(names_[1]);
    stateLines_ = std::make_unique<StateLine[]>((results_.size() + 63) / 64);
    states_ = stateLines_[0].states;
    turn_->results = results_.data();
    turn_->states = states_;
    for (int w = 0; w < threads; ++w) keeping_.push_back(std::make_unique<Keeping>(cct_Diagnostics()));
    try {
      for (int w = 0; w < threads; ++w) crew_.emplace_back(&ApartCrew::Member, this, w);
    } catch (...) {
      // The members that started are let go, arriving for those that did not.
      stop_ = true;
      const auto missing = threads - static_cast<std::ptrdiff_t>(crew_.size());
      for (std::ptrdiff_t i = 0; i < missing; ++i) waves_.arrive_and_drop();
      sync_.wait(sync_.arrive(missing + 1));
      for (std::thread& member : crew_) member.join();
      throw;
    }
  }
  // The crew stops however the walk ends, a progress that throws included,
  // and what it read and nobody took goes with it.
  ~ApartCrew() {
    stop_ = true;
    sync_.arrive_and_wait();
    for (std::thread& member : crew_) member.join();
    for (cct_LoadedApart& result : results_) Forget(result);
  }
  ApartCrew(const ApartCrew&) = delete;
  ApartCrew& operator=(const ApartCrew&) = delete;
  const cct_Scope::LoadFigures& Figures() const { return figures_; }

  enum class Take {
    kNothing,    // nothing was read apart
    kRead,       // read stands if it still finds what it found
    kCommitted,  // in its entry already; read, where not null, to finish
  };
  // What was read apart of the walk's next item, entry; walk stands just
  // behind it.
  Take TakeFor(cct_ScopeEntry* entry, const cct_Dictionary::Iterator& walk, cct_LoadedApart*& read) {
    read = nullptr;
    const size_t k = walked_++;
    if (k == turnEnd_) StartTurn(k, entry, walk);
    if (k >= turnEnd_ || EntryAt(k) != entry) {
      // A load added a name that the walk meets here: the rest of the turn
      // was read for another order, and the next turn starts behind it.
      // Turns are kept short where that happens often: a turn read for
      // nothing costs the crew its length.
      turnLength_ = std::clamp<size_t>(2 * (k - std::min(k, turnBegin_)), kLeastTakenAtOnce, results_.size());
      ahead_ = walk;
      prepared_ = false;
      turnEnd_ = k + 1;
      return Take::kNothing;
    }
    cct_LoadedApart& result = results_[k - turnBegin_];
    if (!committed_) {
      read = &result;
      return Take::kRead;
    }
    // The reports go to the log in the walk's order, and the last read of a
    // turn is the reader's last result.
    if (states_[k - turnBegin_].load(std::memory_order_relaxed) == cct_ApartTurn::kCommittedWithReports ||
        k + 1 == turnEnd_)
      read = &result;
    return Take::kCommitted;
  }

  // After TakeFor told that the turn is in its entries: the rest of it as
  // the walk would meet it, each entry with the read to finish where there
  // is one, without walking the dictionary; the walk stands after the
  // turn's last name then.
  // PERF: `stepnc open --threads 8` of bench/compare/run.sh's file, two runs
  // of ten under perf stat: 0.153 -> 0.147 s (the walk's pass over a turn
  // had taken 7 ms of the open, the crew waiting). ParallelOpen.* hold the
  // walk's reports and progress, cancelling among them, to the walk's own.
  template <typename Pass>
  void PassRestOfTurn(cct_Dictionary::Iterator& walk, const Pass& pass) {
    for (size_t k = walked_; k < turnEnd_; ++k) {
      walked_ = k + 1;
      cct_LoadedApart* read = nullptr;
      if (states_[k - turnBegin_].load(std::memory_order_relaxed) == cct_ApartTurn::kCommittedWithReports ||
          k + 1 == turnEnd_)
        read = &results_[k - turnBegin_];
      pass(EntryAt(k), read);
    }
    walk = names_[current_].last;
  }

 private:
  // The next turn's names, from the walk some way ahead, after first if
  // the turn starts there.
  void Prepare(cct_ApartTurn::Names& names, cct_ScopeEntry* first = nullptr) {
    names.Clear();
    names.last = ahead_;
    if (first) names.Add(*turn_, first);
    while (names.entries.size() < turnLength_)
      if (const cct_Dictionary::Item* item = scope_.names.Next(ahead_)) {
        names.Add(*turn_, static_cast<cct_ScopeEntry*>(item->value));
        names.last = ahead_;
      } else {
        break;
      }
    namesWhenPrepared_ = scope_.Count();
  }
  cct_ScopeEntry* EntryAt(size_t k) const { return names_[current_].entries[k - turnBegin_]; }

  void StartTurn(size_t k, cct_ScopeEntry* first, const cct_Dictionary::Iterator& walk) {
    // Names that loads added since the names were learnt may stand among
    // them; the turn would then be read, and perhaps put in its entries,
    // before the walk meets one.
    if (prepared_ && scope_.Count() != namesWhenPrepared_) {
      ahead_ = walk;
      Prepare(names_[current_ ^ 1], first);
    } else if (!prepared_) {
      Prepare(names_[current_ ^ 1]);
    }
    current_ ^= 1;
    prepared_ = false;
    turnLength_ = std::min(2 * turnLength_, results_.size());
    turnBegin_ = k;
    turnEnd_ = k + names_[current_].entries.size();
    turn_->begin = static_cast<int64_t>(turnBegin_);
    turn_->names = &names_[current_];
    committed_ = false;
    if (!scope_.apart->ReadsApartAsTheWalk()) {
      Prepare(names_[current_ ^ 1]);
      prepared_ = true;
      // Each read forgets what its slot held before; here nothing reads.
      for (cct_LoadedApart& result : results_) Forget(result);
      for (size_t i = 0; i < turnEnd_ - turnBegin_; ++i) results_[i].declined = true;
      return;
    }
    for (size_t i = 0; i < turnEnd_ - turnBegin_; ++i) states_[i].store(cct_ApartTurn::kPending);
    takenAtOnce_ = TakenAtOnce(turnEnd_ - turnBegin_, crew_.size());
    next_.store(turnBegin_, std::memory_order_relaxed);
    retries_.store(0, std::memory_order_relaxed);
    lastRetries_ = SIZE_MAX;
    wave_ = 0;
    const auto start = std::chrono::steady_clock::now();
    sync_.arrive_and_wait();
    // What the scan and the turns before read of the file is not read again
    // soon. Given back while the crew reads, the call costs the walk nothing;
    // the scan's stretches left the whole file mapped, so the first turn
    // gives it back too.
    // PERF: open_bench --file --threads 8 on the million-instance file: the
    // open 0.158 -> 0.152 s against the scan giving it back on one thread
    // before the walk starts.
    if (scope_.owner && turnsRead_++ % kTurnsPerGiveBack == 0) scope_.owner->GiveBackPages();
    // The crew only reads the dictionary, as this does.
    Prepare(names_[current_ ^ 1]);
    prepared_ = true;
    sync_.arrive_and_wait();
    figures_.crewSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures_.waves += wave_ + 1;
  }

  // A member that meets the others early watches for them a while before
  // it sleeps; long where every thread has a core of its own, short where
  // one watching would keep another from its work.
  // PERF: `stepnc open` of bench/compare/run.sh's file, two runs of ten
  // under perf stat: 0.149 -> 0.137 s on eight threads (4000 pauses 0.141,
  // 64000 0.137), 0.126 -> 0.120 s on fifteen (4000 pauses 0.124, 16000
  // 0.159, 250 0.128), against std::barrier. ParallelOpen.* and
  // SpinningBarrier.* meet through it.
  static int SpinsFor(int threads) {
    return static_cast<unsigned>(threads) + 1 <= std::thread::hardware_concurrency() ? 16000 : 1000;
  }

  // Runs once after every wave, before any member goes on.
  struct WaveEnd {
    ApartCrew* crew;
    void operator()() noexcept { crew->EndWave(); }
  };
  void EndWave() noexcept {
    const size_t left = retries_.exchange(0, std::memory_order_relaxed);
    again_ = left > 0 && left < lastRetries_ && ++wave_ < kMostWaves;
    lastRetries_ = left;
    next_.store(turnBegin_, std::memory_order_relaxed);
    if (again_) return;
    // When every read of the turn was made, each stands: what it found in
    // an entry of an earlier turn stays, what it took of an earlier read is
    // what the walk puts there, and nothing is loaded behind it. So the
    // crew puts them in their entries itself.
    committed_ = scope_.releaseCapacity == 0;
    for (size_t i = 0; committed_ && i < turnEnd_ - turnBegin_; ++i)
      committed_ = states_[i].load(std::memory_order_relaxed) == cct_ApartTurn::kRead;
  }

  void Commit() {
    for (size_t from, to; (from = TakeNext(to)) < turnEnd_;)
      for (size_t k = from; k < to; ++k) {
        cct_LoadedApart& result = results_[k - turnBegin_];
        EntryAt(k)->instance = result.instance;
        result.instance = nullptr;
        const bool reports = !result.reports.Empty();
        states_[k - turnBegin_].store(reports ? cct_ApartTurn::kCommittedWithReports : cct_ApartTurn::kCommitted,
                                      std::memory_order_relaxed);
      }
  }

  void Member(int w) {
    cct_BeginThreadChunks(true);
    cct_KeepingDiagnostics& keeping = keeping_[static_cast<size_t>(w)]->keeping;
    keeping.Install();
    std::unique_ptr<cct_ApartReader> reader = scope_.apart->NewApartReader();
    // The places of the turn's names, as the walk learnt them, in this
    // member's own copy: nearly every reference is looked up there, and
    // the walk's table lies in the walk's cache, where each look-up would
    // fetch a line of it; a copy reads the lines one after the other.
    // PERF: `stepnc open` of bench/compare/run.sh's file, two runs of ten
    // under perf stat: 0.160 -> 0.156 s on eight threads, 0.135 -> 0.132 s
    // on fifteen. ParallelOpen.* hold what the reads find to the walk's.
    std::vector<uint64_t> places;
    for (;;) {
      sync_.arrive_and_wait();
      if (stop_) break;
      places = turn_->names->Places();
      Wave(reader.get(), keeping, false, places);
      for (;;) {
        waves_.arrive_and_wait();
        if (!again_) break;
        Wave(reader.get(), keeping, true, places);
      }
      if (committed_) Commit();
      sync_.arrive_and_wait();
    }
    waves_.arrive_and_drop();
    reader.reset();
    keeping.Uninstall();
  }

  // The next take of the turn, from its start up to to: shorter as the
  // turn runs out, so that the members end their last takes close together.
  // PERF: `stepnc open` of bench/compare/run.sh's file, two runs of ten
  // under perf stat: 0.134 -> 0.131 s on eight threads, 0.120 -> 0.117 s on
  // fifteen (a half of each member's share of what is left: 0.133 and
  // 0.116 s; a quarter 0.139 and 0.118 s). ParallelOpen.* read their files
  // in turns of many lengths.
  size_t TakeNext(size_t& to) {
    size_t at = next_.load(std::memory_order_relaxed);
    for (;;) {
      if (at >= turnEnd_) return at;
      const size_t share = (turnEnd_ - at) / crew_.size();
      const size_t take = std::clamp<size_t>(std::bit_floor(share | 1), kLeastTakenAtOnce, takenAtOnce_);
      if (next_.compare_exchange_weak(at, at + take, std::memory_order_relaxed)) {
        to = std::min(at + take, turnEnd_);
        return at;
      }
    }
  }
  void Wave(cct_ApartReader* reader, cct_KeepingDiagnostics& keeping, bool again, const std::vector<uint64_t>& places) {
    for (size_t from, to; (from = TakeNext(to)) < turnEnd_;) {
      if (again) {
        for (size_t k = from; k < to; ++k)
          if (states_[k - turnBegin_].load(std::memory_order_relaxed) == cct_ApartTurn::kRetry)
            Read(reader, keeping, k, places);
        continue;
      }
      for (size_t k = from; k < std::min(from + kEntriesAhead, to); ++k) __builtin_prefetch(EntryAt(k));
      for (size_t k = from; k < to; ++k) {
        // The entry some reads ahead, and the definition of the one whose
        // entry has arrived by now, as the walk asks for them.
        if (k + kEntriesAhead < to) __builtin_prefetch(EntryAt(k + kEntriesAhead));
        if (k + kBytesAhead < to && scope_.owner)
          if (const cct_ScopeEntry* ahead = EntryAt(k + kBytesAhead)) scope_.owner->Prefetch(ahead->filePosition);
        Read(reader, keeping, k, places);
      }
    }
  }
  static constexpr size_t kEntriesAhead = 8, kBytesAhead = 4;

  void Read(cct_ApartReader* reader, cct_KeepingDiagnostics& keeping, size_t k, const std::vector<uint64_t>& places) {
    cct_LoadedApart& result = results_[k - turnBegin_];
    std::atomic<uint8_t>& state = states_[k - turnBegin_];
    Forget(result);
    cct_ScopeEntry* entry = EntryAt(k);
    if (!reader || !entry || entry->instance || entry->filePosition == 0) {
      result.declined = true;
    } else {
      const cct_ApartLoad load(scope_, *turn_, places, static_cast<int64_t>(k), result);
      try {
        keeping.KeepInto(&result.reports);
        reader->Read(entry, result);
        keeping.KeepInto(nullptr);
      } catch (...) {
        // What raised here raises again when the walk loads it, where the
        // open fails as it does on one thread; a member must not end.
        result.declined = true;
        try {
          keeping.KeepInto(nullptr);
        } catch (...) {
        }
      }
      if (result.reports.loose) result.declined = true;
    }
    if (!result.declined && result.instance && scope_.releaseCapacity == 0) {
      // The walk's letting go, which with no release queue touches only
      // the instance itself.
      result.instance->AddReference();
      result.instance->Release();
      result.released = true;
    }
    if (result.retry) retries_.fetch_add(1, std::memory_order_relaxed);
    state.store(result.retry      ? cct_ApartTurn::kRetry
                : result.declined ? cct_ApartTurn::kDeclined
                                  : cct_ApartTurn::kRead,
                std::memory_order_release);
  }

  // What the members read with every definition; nobody writes it while
  // they read.
  cct_Scope& scope_;
  std::unique_ptr<cct_ApartTurn> turn_;
  std::vector<cct_LoadedApart> results_;
  struct alignas(64) StateLine {
    std::atomic<uint8_t> states[64];
  };
  std::unique_ptr<StateLine[]> stateLines_;
  std::atomic<uint8_t>* states_ = nullptr;
  // Each member writes its own with every read: made one after the other,
  // they would share cache lines at their ends.
  struct alignas(64) Keeping {
    explicit Keeping(cct_DiagnosticStream& log) : keeping(log) {}
    cct_KeepingDiagnostics keeping;
  };
  std::vector<std::unique_ptr<Keeping>> keeping_;
  size_t turnBegin_ = 0, turnEnd_ = 0;
  size_t takenAtOnce_ = kLeastTakenAtOnce;
  size_t turnLength_ = 0;
  int current_ = 0;
  size_t lastRetries_ = SIZE_MAX;
  int64_t turnsRead_ = 0;
  int wave_ = 0;
  bool again_ = false;
  bool committed_ = false;
  bool stop_ = false;
  // Each on lines of its own: what the walk writes while the members read,
  // this turn's names and the next one's, the counts the members share,
  // and the barriers they meet at.
  alignas(64) cct_Dictionary::Iterator ahead_;
  size_t walked_ = 0;
  bool prepared_ = true;
  int64_t namesWhenPrepared_ = 0;
  cct_Scope::LoadFigures figures_;
  cct_ApartTurn::Names names_[2];
  alignas(64) std::atomic<size_t> next_{0};
  alignas(64) std::atomic<size_t> retries_{0};
  alignas(64) cct_SpinningBarrier<> sync_;
  cct_SpinningBarrier<WaveEnd> waves_;
  alignas(64) std::vector<std::thread> crew_;
};

}  // namespace

void cct_Scope::LoadEveryInstance(const LoadProgress& progress, int threads) {
  const auto start = std::chrono::steady_clock::now();
  lastLoad = LoadFigures{};
  std::unique_ptr<ApartCrew> crew;
  if (threads > 1) names.LinkForWalks(threads);
  if (threads > 1 && apart && entryCount > 0 && entryCount <= INT32_MAX) {
    // Without threads the walk reads every definition itself.
    try {
      crew = std::make_unique<ApartCrew>(*this, std::min(threads, 64));
    } catch (const std::system_error&) {
    }
  }
  Iterator it;
  Begin(it);
  lastLoad.setupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  LookAhead ahead(names, owner);
  const int64_t total = Count();
  int64_t done = 0;
  if (progress) progress(0, total);
  // The walk hands out the entries themselves, so only what is not loaded
  // yet is looked up again, by the loader.
  while (const cct_Dictionary::Item* item = names.Next(it.names)) {
    if (!crew && done % (kTurnsPerGiveBack * static_cast<int64_t>(kTurn)) == 0 && owner) owner->GiveBackPages();
    if (!crew) ahead.Step();
    auto entry = static_cast<Entry*>(item->value);
    cct_LoadedApart* read = nullptr;
    const ApartCrew::Take take = crew ? crew->TakeFor(entry, it.names, read) : ApartCrew::Take::kNothing;
    bool released = false;
    if (take == ApartCrew::Take::kCommitted) {
      auto pass = [&](cct_ScopeEntry* committed, cct_LoadedApart* finished) {
        if (finished) apart->FinishApart(committed, *finished);
        ++lastLoad.takenApart;
        if (++done % kProgressStep == 0 && progress) progress(done, total);
      };
      pass(entry, read);
      crew->PassRestOfTurn(it.names, pass);
      continue;
    } else if (read && Stands(*read, entry) && apart->ReadsApartAsTheWalk()) {
      apart->FinishApart(entry, *read);
      released = read->released;
      ++lastLoad.takenApart;
      read->instance = nullptr;
    } else if (!entry || !entry->instance) {
      entry = Load(names.Key(item));
    }
    if (!released)
      if (cct_Instance* instance = Held(entry)) instance->Release();
    if (++done % kProgressStep == 0 && progress) progress(done, total);
  }
  if (progress) progress(done, total);
  if (crew) {
    lastLoad.crewSeconds = crew->Figures().crewSeconds;
    lastLoad.waves = crew->Figures().waves;
  }
}

cct_Scope::Entry* cct_FileScope::List(Iterator& it) const {
  for (;;) {
    if (it.visited > entryCount) return nullptr;
    if (it.position == kBlockEntries || !it.block) {
      cct_DoubleLinkNode* next = it.block ? static_cast<cct_DoubleLinkNode*>(it.block->next) : blocks.head;
      if (!next) {
        cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
            << kScopeSource << ") " << "cct_FileScope::List() --- " << "Scope structure corrupted.";
        return nullptr;
      }
      it.block = next;
      it.position = 0;
    }
    Entry* entry = &static_cast<EntryBlock*>(it.block)->entries[it.position];
    ++it.position;
    ++it.visited;
    if (entry->name) return entry;
  }
}

int cct_Scope::Defer(cct_Instance* instance) {
  if (releaseCapacity <= 0 || !instance) return 0;
  for (int32_t i = 0; i < releaseCount; ++i)
    if (releaseQueue[i] == instance) return releaseCount;
  if (!releaseQueue) {
    releaseQueue = static_cast<cct_Instance**>(std::calloc(static_cast<size_t>(releaseCapacity), sizeof(cct_Instance*)));
    if (!releaseQueue) return 0;
  }
  if (releaseCount >= releaseCapacity) FlushReleased();
  releaseQueue[releaseCount++] = instance;
  return releaseCount;
}

void cct_Scope::FlushReleased() {
  for (int32_t i = 0; i < releaseCount; ++i) {
    cct_Instance* instance = releaseQueue[i];
    // Only what an entry holds is the scope's to delete: a killed instance
    // that was replaced is deleted with the scope, an unregistered one by
    // whoever holds it.
    Entry* entry = instance->Entry();
    bool owned = entry && entry->Scope() == this && entry->instance == instance;
    if (owned && instance->RefCount() == 0 && !instance->IsModified()) {
      entry->instance = nullptr;
      delete instance;
    } else {
      instance->ClearFlag(cct_RELEASED);
    }
  }
  releaseCount = 0;
}

const char* cct_Scope::Translate(const char* name) const {
  if (!name) return nullptr;
  if (translation)
    if (auto output = static_cast<const char*>(translation->Find(name))) return output;
  return name;
}

size_t cct_Scope::MemoryUsed() const {
  return names.MemoryUsed() + static_cast<size_t>(blocks.count) * sizeof(EntryBlock) + memory_.Bytes() +
         entryRuns_.Bytes();
}
