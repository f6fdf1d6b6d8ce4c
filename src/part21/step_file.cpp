#include "part21/step_file.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "part21/parser_actions.h"
#include "runtime/diagnostics.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/on_threads.h"
#include "runtime/types.h"
#include "runtime/writer.h"

kvt_StepFile::kvt_StepFile(const char* path, cct_OpenFunction open, cct_OpenFunction secondOpen)
    : cct_InputFile(path, open, secondOpen) {
  fileKind = 1;
  fileScope.loader = kvt_StepFileReadInstance;
  fileScope.loaderData = this;
  fileScope.SetNamingMode(2);
  fileScope.apart = this;
  // A file that ended inside a comment or a swallowed parameter list must
  // not leave that state to the next file.
  ResetScanner();
}

kvt_StepFile::kvt_StepFile(kvt_StepFile& over, SharedBytes shared) : cct_InputFile(over, shared), over_(&over) {
  fileKind = 1;
  scanComplete = 1;
  // Made on the thread that reads with it, whose scanner starts afresh.
  ResetScanner();
}

kvt_StepFile::~kvt_StepFile() {
  ClearPendingName();
  for (cct_Type* object : displaced_) delete object;
}

void kvt_StepFile::TakePendingName(char* text) {
  ClearPendingName();
  pendingName = text;
  pendingOwned_ = text != nullptr;
}

void kvt_StepFile::LendPendingName(const char* text) {
  if (text == pendingName) return;
  ClearPendingName();
  pendingName = const_cast<char*>(text);
}

void kvt_StepFile::ClearPendingName() {
  if (pendingOwned_) std::free(pendingName);
  pendingName = nullptr;
  pendingOwned_ = false;
}

int kvt_StepFile::Parse(int mode) {
  int previous = parseMode;
  parseMode = mode;
  cct_CurrentInputFile = this;
  int result = ParseUnit();
  parseMode = previous;
  return result;
}

int kvt_StepFile::ReadHeader() {
  Parse(cct_EVALUATE);
  CopyHeaderSummary();
  return 0;
}

void kvt_StepFile::CopyHeaderSummary() {
  char** summary = fileScope.headerSummary;
  std::free(summary[0]);
  summary[0] = cct_StrDup(fileName.name.GetString());
  std::free(summary[1]);
  summary[1] = cct_StrDup(fileName.time_stamp.GetString());
  if (const char* author = kvt_StringElement(fileName.author, 0)) {
    std::free(summary[3]);
    summary[3] = cct_StrDup(author);
  }
}

cct_ScopeEntry* kvt_StepFile::Locate(const char* name) {
  // A later definition of a name simply overwrites the earlier one.
  cct_ScopeEntry* entry = fileScope.NameEntry(name);
  if (entry->filePosition != 0 && cct_Diagnostics().Listening()) NoteDuplicate(entry);
  entry->filePosition = lastDefinition.offset;
  entry->line = lastDefinition.line;
  entry->typeID = lastDefinition.entityID;
  return entry;
}

kvt_StepFile::ScannedUnit kvt_StepFile::ScanUnit(int mode) {
  ClearPendingName();
  skippedRecord = false;
  Parse(mode);
  return skippedRecord ? ScannedUnit::kSkipped : pendingName ? ScannedUnit::kDefinition : ScannedUnit::kEnd;
}

int kvt_StepFile::Scan(int mode, const char* name) {
  if (scanComplete) return 0;
  for (;;) {
    const ScannedUnit unit = ScanUnit(mode);
    if (unit == ScannedUnit::kSkipped) continue;
    if (unit == ScannedUnit::kEnd) {
      scanComplete = 1;
      return 0;
    }
    cct_ScopeEntry* entry = Locate(pendingName);
    if (name && std::strcmp(pendingName, name) == 0) {
      // The scanner's text lasts only until its next token, and the name
      // stays pending after the return.
      LendPendingName(entry->name);
      return 1;
    }
  }
}

void kvt_StepFile::NoteDuplicate(const cct_ScopeEntry* entry) {
  const long lines[2] = {entry->line, lastDefinition.line};
  const int types[2] = {entry->typeID, lastDefinition.entityID};
  for (int i = 0; i < 2; ++i) {
    cct_DiagnosticRecord record;
    record.error = true;
    record.rule = "duplicate-name";
    record.line = lines[i];
    record.instanceName = entry->name;
    record.typeID = types[i];
    record.message = "#" + std::string(entry->name) + (i == 0 ? " is defined again in line " : " is already defined in line ") +
                     std::to_string(lines[1 - i]);
    cct_Diagnostics().Note(record);
  }
}

void kvt_StepFile::ScanFile() { Scan(cct_SCAN, nullptr); }

namespace {

// One stretch of the data section scanned on a thread of its own from a
// line that starts with a name and an equals sign, as the scan would read
// it if it stood there in its usual state; whether it did is told by the
// stretch before, which reads on into this one. Each lies on lines of its
// own, since its thread writes its counts with every definition.
// PERF: open_bench --file --threads 8 on the million-instance file: the
// scan 0.053 s with stretches made one behind the other, 0.047 s apart.
// ParallelOpen.* (StretchesOfTheScanJoinAsTheScanReadsOn among them) hold
// the scan to the one-thread scan.
struct alignas(64) ScannedStretch {
  struct Located {
    size_t name;  // in names
    int64_t number;  // the number the name spells, or -1 (cct_Dictionary::PlainNumber)
    DefinitionPosition at;  // line counted from 1 at the stretch's start
  };
  int64_t from = 0;          // the stretch's first byte
  int64_t until = 0;         // where the next stretch starts, or the end
  // Room for what the stretch finds, made before the threads start: what a
  // thread's heap gave would stay with it once freed. It is mapped apart
  // from the heap, since a freed block this large would raise the heap's
  // threshold for mapping, and the tables that grow after the scan would
  // then leave their old room behind in it (4 MB on the million-instance
  // file with fifteen threads). Pages not written cost nothing.
  cct_BulkMemory room;
  char* names = nullptr;  // each name and a NUL
  size_t namesUsed = 0, namesRoom = 0;
  Located* found = nullptr;
  size_t foundCount = 0, foundRoom = 0;
  // Whether every name found is a plain number, and the largest; the first
  // that is no larger than the one before.
  bool numbered = true;
  int64_t largest = -1;
  size_t firstFall = SIZE_MAX;
  int64_t last = -1;
  // Where and on which line the stretch stopped: the start of the unit that
  // reached the next stretch, or of the data section's end.
  int64_t stoppedAt = 0;
  int32_t stoppedLine = 1;
  bool reachedEnd = false;   // stopped before the data section's end
  bool clean = true;         // nothing reported, raised or out of the way
  // The last definition read reaches into the next stretch: it is the next
  // one's first (when all is well), and not this one's.
  bool crossed = false;

  // A definition takes seven bytes at least ("#1=A();"), and its name
  // fewer than that.
  bool MakeRoom() {
    const auto bytes = static_cast<size_t>(until - from);
    namesRoom = bytes + 256;
    foundRoom = bytes / 7 + 16;
    names = static_cast<char*>(room.Take(namesRoom, 1));
    found = static_cast<Located*>(room.Take(foundRoom * sizeof(Located), alignof(Located)));
    return names && found;
  }
  // False when there is no room left, which ends the stretch unclean.
  bool Add(const DefinitionPosition& at, const char* name) {
    const size_t length = std::strlen(name);
    if (foundCount == foundRoom || namesRoom - namesUsed < length + 1) return false;
    const int64_t number = cct_Dictionary::PlainNumber(name);
    found[foundCount++] = {namesUsed, number, at};
    std::memcpy(names + namesUsed, name, length + 1);
    namesUsed += length + 1;
    numbered = numbered && number >= 0;
    largest = std::max(largest, number);
    if (number <= last && firstFall == SIZE_MAX) firstFall = foundCount - 1;
    last = number;
    return true;
  }
  // The bytes of the first count names' texts.
  size_t TextBytes(size_t count) const { return count < foundCount ? found[count].name : namesUsed; }
};

// The part of a stretch that the scan takes: its first count definitions,
// their lines counted from firstLine.
struct KeptStretch {
  const ScannedStretch* part;
  size_t count;
  int64_t firstLine;
};

int32_t LineOf(const KeptStretch& kept, const ScannedStretch::Located& located) {
  return static_cast<int32_t>(std::min<int64_t>(kept.firstLine + located.at.line - 1, INT32_MAX));
}

// Whether the names rise through every stretch and from each stretch to the
// next, as a file that numbers its definitions in order has them: then none
// is there twice.
bool RisingThroughout(const std::vector<KeptStretch>& chain) {
  int64_t last = -1;
  for (const KeptStretch& kept : chain) {
    if (kept.count == 0) continue;
    const ScannedStretch& part = *kept.part;
    if (part.firstFall < kept.count || part.found[0].number <= last) return false;
    last = part.found[kept.count - 1].number;
  }
  return true;
}

// The largest of the names the stretches found where they may all go in at
// once: plain numbers the numbered table takes, none twice and none
// registered before; else -1. Told on threads, since finding out costs a
// look at every name.
int64_t LargestNewPlainNumber(const cct_Scope& scope, const std::vector<KeptStretch>& chain) {
  int64_t largest = -1;
  uint64_t total = scope.names.Items();
  for (const KeptStretch& kept : chain) {
    if (!kept.part->numbered) return -1;
    largest = std::max(largest, kept.part->largest);
    total += kept.count;
  }
  if (largest < 0 || !cct_Dictionary::NumberedTableTakes(static_cast<uint64_t>(largest), total)) return -1;
  const bool known = scope.Count() > 0;
  // PERF: `stepnc open --threads 8` of bench/compare/run.sh's file, two runs
  // of ten under perf stat: 0.132 -> 0.129 s (the look at every name below
  // had taken 2.2 ms). ReaderTest.ScanInStretchesRecordsAsOneByOne holds
  // names defined again within a stretch, far on, and where a stretch
  // starts over.
  if (!known && RisingThroughout(chain)) return largest;
  // A bit for each number up to the largest.
  const cct_MappedTable room(static_cast<size_t>(largest / 64 + 1) * sizeof(uint64_t));
  auto* seen = static_cast<uint64_t*>(room.data());
  if (!seen) return -1;
  std::atomic<bool> fresh{true};
  cct_OnThreads(chain.size(), [&](size_t i) {
    const KeptStretch& kept = chain[i];
    for (size_t k = 0; k < kept.count && fresh.load(std::memory_order_relaxed); ++k) {
      const ScannedStretch::Located& located = kept.part->found[k];
      const auto number = static_cast<uint64_t>(located.number);
      const uint64_t bit = uint64_t{1} << (number % 64);
      if ((std::atomic_ref<uint64_t>(seen[number / 64]).fetch_or(bit, std::memory_order_relaxed) & bit) ||
          (known && scope.names.Find(kept.part->names + located.name)))
        fresh.store(false, std::memory_order_relaxed);
    }
  });
  return fresh.load() ? largest : -1;
}

// Records what the stretches found, in their order: on threads where the
// names are new plain numbers, which is what an exchange file's names are;
// one by one, as the scan records them, where they are not.
void RecordScanned(kvt_StepFile& reader, const std::vector<KeptStretch>& chain) {
  cct_FileScope& scope = reader.fileScope;
  size_t count = 0, bytes = 0;
  for (const KeptStretch& kept : chain) {
    count += kept.count;
    bytes += kept.part->TextBytes(kept.count);
  }
  if (count == 0) return;
  const KeptStretch& last = *std::find_if(chain.rbegin(), chain.rend(), [](const KeptStretch& k) { return k.count > 0; });
  // PERF: open_bench --file --threads 8 on the million-instance file: the
  // scan 0.051 s recording one name after the other, 0.033 s side by side
  // (the open 0.183 -> 0.166 s). ReaderTest.ScanInStretchesRecordsAsOneByOne
  // and ParallelOpen.* hold the entries, the dictionary and the notes of
  // names defined twice to the one-thread scan.
  cct_Scope::NumberedBatch batch;
  const int64_t largest = LargestNewPlainNumber(scope, chain);
  if (largest >= 0 && scope.BeginNumbered(static_cast<int64_t>(count), largest, bytes, batch)) {
    std::vector<size_t> firstIndex(chain.size()), firstText(chain.size());
    for (size_t i = 1; i < chain.size(); ++i) {
      firstIndex[i] = firstIndex[i - 1] + chain[i - 1].count;
      firstText[i] = firstText[i - 1] + chain[i - 1].part->TextBytes(chain[i - 1].count);
    }
    cct_OnThreads(chain.size(), [&](size_t i) {
      const KeptStretch& kept = chain[i];
      const ScannedStretch& part = *kept.part;
      for (size_t k = 0; k < kept.count; ++k) {
        const ScannedStretch::Located& located = part.found[k];
        const char* name = part.names + located.name;
        const size_t length = part.TextBytes(k + 1) - located.name - 1;
        cct_ScopeEntry* entry =
            scope.PlaceNumbered(batch, static_cast<int64_t>(firstIndex[i] + k), name, length,
                                    firstText[i] + located.name, located.number);
        entry->filePosition = located.at.offset;
        entry->line = LineOf(kept, located);
        entry->typeID = located.at.entityID;
      }
    });
    scope.EndNumbered(batch);
    reader.lastDefinition = last.part->found[last.count - 1].at;
    reader.lastDefinition.line = LineOf(last, last.part->found[last.count - 1]);
    return;
  }
  for (const KeptStretch& kept : chain)
    for (size_t k = 0; k < kept.count; ++k) {
      const ScannedStretch::Located& located = kept.part->found[k];
      reader.lastDefinition = located.at;
      reader.lastDefinition.line = LineOf(kept, located);
      reader.Locate(kept.part->names + located.name);
    }
}

// The start of a line at or after from that begins a definition: "#", digits,
// blanks, "=".
int64_t DefinitionLineAfter(const unsigned char* bytes, int64_t size, int64_t from) {
  for (int64_t at = from; at + 1 < size; ++at) {
    const void* found = std::memchr(bytes + at, '\n', static_cast<size_t>(size - at));
    if (!found) return -1;
    at = static_cast<const unsigned char*>(found) - bytes;
    int64_t p = at + 1;
    if (p >= size || bytes[p] != '#') continue;
    ++p;
    const int64_t digits = p;
    while (p < size && bytes[p] >= '0' && bytes[p] <= '9') ++p;
    if (p == digits) continue;
    while (p < size && (bytes[p] == ' ' || bytes[p] == '\t')) ++p;
    if (p < size && bytes[p] == '=') return at + 1;
  }
  return -1;
}

// Runs on a thread of its own with a reader of over's bytes; its reports are
// kept and make the stretch unclean.
void ScanStretchApart(kvt_StepFile& over, ScannedStretch& stretch, cct_KeepingDiagnostics& keeping) {
  cct_BeginThreadChunks(true);
  keeping.Install();
  cct_KeptReports reports;
  keeping.KeepInto(&reports);
  try {
    kvt_StepFile reader(over, cct_InputFile::SharedBytes{});
    reader.Seek(stretch.from);
    reader.line = 1;
    reader.scanComplete = 0;
    for (;;) {
      const int64_t unitAt = reader.Tell();
      const int32_t unitLine = reader.line;
      if (unitAt >= stretch.until) {
        stretch.stoppedAt = unitAt;
        stretch.stoppedLine = unitLine;
        break;
      }
      const kvt_StepFile::ScannedUnit unit = reader.ScanUnit(cct_SCAN);
      if (unit == kvt_StepFile::ScannedUnit::kSkipped) {
        stretch.clean = false;
        break;
      }
      if (unit == kvt_StepFile::ScannedUnit::kEnd) {
        stretch.stoppedAt = unitAt;
        stretch.stoppedLine = unitLine;
        stretch.reachedEnd = true;
        break;
      }
      if (!stretch.Add(reader.lastDefinition, reader.pendingName ? reader.pendingName : "")) {
        stretch.clean = false;
        break;
      }
      if (reader.Tell() > stretch.until) {
        // Read on into the next stretch: the one unit it shares with it.
        stretch.crossed = true;
        stretch.stoppedAt = unitAt;
        stretch.stoppedLine = unitLine;
        break;
      }
    }
    if (ScannerStartState() != cct_StartState::NORMAL || ScannerDepth() != 0) stretch.clean = false;
    reader.ClearPendingName();
    p21_ReleaseThreadState();
    ResetScanner();
  } catch (...) {
    stretch.clean = false;
  }
  try {
    keeping.KeepInto(nullptr);
  } catch (...) {
    stretch.clean = false;
  }
  if (!reports.Empty() || reports.loose) stretch.clean = false;
  keeping.Uninstall();
}

constexpr int64_t kLeastScannedApart = 4 << 20;
int64_t g_leastScannedApart = kLeastScannedApart;
}  // namespace

void kvt_StepFile::SetLeastScannedApart(int64_t bytes) {
  g_leastScannedApart = bytes > 0 ? bytes : kLeastScannedApart;
}

void kvt_StepFile::ScanFile(int threads) {
  // Too little to share, or nothing to share it with.
  const int64_t kLeast = g_leastScannedApart;
  const int64_t start = Tell();
  const int64_t size = static_cast<int64_t>(MappedSize());
  if (threads > 1 && !over_ && !scanComplete && MappedWhole() && unputCount == 0 && size - start >= kLeast &&
      ScannerStartState() == cct_StartState::NORMAL && ScannerDepth() == 0)
    ScanApart(std::min<int64_t>(threads, std::max<int64_t>(2, (size - start) / (kLeast / 4))), start);
  Scan(cct_SCAN, nullptr);
}

// PERF: open_bench --file --threads 8 on the million-instance file: the
// open 0.184 s with the stretches read side by side, 0.201 s without (the
// scan 0.056 s against 0.072 s: a third is reading, the rest was recording
// the names in order, which RecordScanned now shares out too); `stepnc
// info` on it 0.12 s, 0.08 s with them.
// ParallelOpen.StretchesOfTheScanJoinAsTheScanReadsOn
// and every ParallelOpen test, whose files are read in small stretches,
// hold it to the scan on one thread.
void kvt_StepFile::ScanApart(int64_t stretches, int64_t start) {
  const unsigned char* bytes = MappedBytes();
  const int64_t size = static_cast<int64_t>(MappedSize());
  std::vector<std::unique_ptr<ScannedStretch>> parts;
  parts.push_back(std::make_unique<ScannedStretch>());
  parts.back()->from = start;
  for (int64_t i = 1; i < stretches; ++i) {
    const int64_t at = DefinitionLineAfter(bytes, size, start + (size - start) * i / stretches);
    if (at <= parts.back()->from) break;
    parts.back()->until = at;
    parts.push_back(std::make_unique<ScannedStretch>());
    parts.back()->from = at;
  }
  parts.back()->until = size;
  if (parts.size() < 2) return;
  for (std::unique_ptr<ScannedStretch>& part : parts)
    if (!part->MakeRoom()) return;
  std::vector<std::unique_ptr<cct_KeepingDiagnostics>> keeping;
  for (size_t i = 0; i < parts.size(); ++i) keeping.push_back(std::make_unique<cct_KeepingDiagnostics>(cct_Diagnostics()));
  std::vector<std::thread> crew;
  try {
    for (size_t i = 0; i < parts.size(); ++i)
      crew.emplace_back(ScanStretchApart, std::ref(*this), std::ref(*parts[i]), std::ref(*keeping[i]));
  } catch (...) {
    for (std::thread& member : crew) member.join();
    return;
  }
  for (std::thread& member : crew) member.join();

  // The stretches hold as a chain: each starts where the one before stopped
  // in the scan's usual state, or with the definition the one before read
  // on into. Their names go in as the scan would have put them, and the
  // scan goes on where the chain breaks.
  std::vector<KeptStretch> chain;
  int64_t base = line;  // the line of the stretch's first byte
  int64_t resumeAt = start;
  int64_t resumeLine = base;
  for (size_t i = 0; i < parts.size(); ++i) {
    ScannedStretch& part = *parts[i];
    if (!part.clean) break;
    const ScannedStretch* next = i + 1 < parts.size() ? parts[i + 1].get() : nullptr;
    // What this stretch found up to where it stopped is the scan's; the next
    // one's start must be what this one met there.
    const bool joins = next && !part.reachedEnd &&
                       (part.crossed ? next->foundCount > 0 && part.foundCount > 0 &&
                                           next->found[0].at.offset == part.found[part.foundCount - 1].at.offset
                                     : part.stoppedAt == next->from);
    chain.push_back({&part, part.foundCount - (part.crossed ? 1 : 0), base});
    resumeAt = part.stoppedAt;
    resumeLine = std::min<int64_t>(base + part.stoppedLine - 1, INT32_MAX);
    if (!joins) break;
    // The next stretch's first line, counted in this one.
    base = part.crossed ? base + part.found[part.foundCount - 1].at.line - next->found[0].at.line
                        : base + part.stoppedLine - 1;
  }
  RecordScanned(*this, chain);
  Seek(resumeAt);
  line = static_cast<int32_t>(resumeLine);
}

int kvt_StepFile::ScanFor(const char* name) { return Scan(cct_SEARCH, name); }

void kvt_StepFile::NameInReports(const cct_ScopeEntry* entry) {
  cct_DiagnosticContext& context = cct_Diagnostics().context;
  context.instanceName = entry->name;
  context.line = entry->line;
  context.typeID = entry->typeID;
  context.instance = nullptr;
  context.attribute = -1;
}

void kvt_StepFile::ReadApart(const cct_ScopeEntry* entry) {
  const cct_DiagnosticScope keep;
  NameInReports(entry);
  Seek(entry->filePosition);
  line = entry->line;
  resultInstance = nullptr;
  LendPendingName(entry->name);
  Parse(cct_EVALUATE);
}

namespace {

// Definitions are read in the parser's own mode whatever the caller's is;
// the caller's is back when the reading ends.
class ParserCompatibilityMode {
 public:
  ParserCompatibilityMode() : callers_(cct_CompatibilityMode()) { cct_SetCompatibilityMode(2); }
  ~ParserCompatibilityMode() { cct_SetCompatibilityMode(callers_); }
  ParserCompatibilityMode(const ParserCompatibilityMode&) = delete;
  ParserCompatibilityMode& operator=(const ParserCompatibilityMode&) = delete;

 private:
  const int callers_;
};

class ApartReader : public cct_ApartReader {
 public:
  explicit ApartReader(kvt_StepFile& over) : reader_(over, cct_InputFile::SharedBytes{}) {}
  ~ApartReader() override {
    // The thread ends after this: what its parser and scanner keep goes
    // back while its pool still takes it.
    p21_ReleaseThreadState();
    ResetScanner();
  }
  void Read(cct_ScopeEntry* entry, cct_LoadedApart& result) override {
    {
      const ParserCompatibilityMode parserMode;
      try {
        reader_.ReadApart(entry);
        result.instance = reader_.resultInstance;
      } catch (...) {
        result.declined = true;
      }
      reader_.resultInstance = nullptr;
      reader_.ClearPendingName();
    }
    if (!result.instance || result.instance->TypeKind() != cct_KIND_INSTANCE) result.declined = true;
    // The walk's next load would start where this one left the scanner.
    if (ScannerStartState() != cct_StartState::NORMAL || ScannerDepth() != 0) {
      result.declined = true;
      ResetScanner();
    }
    if (!result.declined) reader_.SettleApart(entry, result.instance);
  }

 private:
  kvt_StepFile reader_;
};

}  // namespace

bool kvt_StepFile::ReadsApartAsTheWalk() {
  return !over_ && MappedWhole() && cct_ModificationTracking() && ScannerStartState() == cct_StartState::NORMAL &&
         ScannerDepth() == 0;
}

std::unique_ptr<cct_ApartReader> kvt_StepFile::NewApartReader() {
  try {
    return std::make_unique<ApartReader>(*this);
  } catch (...) {
    return nullptr;
  }
}

void kvt_StepFile::SettleApart(cct_ScopeEntry* entry, cct_Instance* instance) {
  const cct_DiagnosticScope keep;
  NameInReports(entry);
  const ParserCompatibilityMode parserMode;
  // Bound to its entry as registration binds it, so that it names itself
  // in its reports and reads as registered to the definitions that refer
  // to it; what EvaluateAt does after the parse.
  instance->ScopeEntry(entry);
  instance->TestAllSet();
}

void kvt_StepFile::FinishApart(cct_ScopeEntry* entry, cct_LoadedApart& result) {
  cct_Diagnostics().HandOn(result.reports);
  // What the definition's registration does to an entry that holds nothing;
  // a read its crew has put in the entry holds it no more.
  if (result.instance) entry->instance = result.instance;
  resultInstance = static_cast<cct_Instance*>(entry->instance);
}

cct_Instance* kvt_StepFile::EvaluateAt(cct_ScopeEntry* entry) {
  // Reports made while this instance loads, and while it is checked, name it.
  const cct_DiagnosticScope keep;
  NameInReports(entry);
  Seek(entry->filePosition);
  line = entry->line;
  // Registering under the entry's own text finds the entry at once.
  LendPendingName(entry->name);
  Parse(cct_EVALUATE);
  if (resultInstance && resultInstance->TypeKind() == cct_KIND_INSTANCE) resultInstance->TestAllSet();
  // Registering a new instance hands the old one to the scope; a definition
  // that yields none leaves the old one in the entry, and only this reader
  // can still free it.
  cct_Type* left = entry->instance;
  entry->instance = resultInstance;
  if (left && left != resultInstance) displaced_.push_back(left);
  return resultInstance;
}

cct_Instance* kvt_StepFile::FindInstance(const char* name) {
  // A load would run the parser inside the running parse and leave it the
  // position, the pending name and the values of the nested one.
  if (cct_ParseGuard::RefusesLoad(name, "(kvtfile)kvt_StepFile::FindInstance()")) return nullptr;
  const ParserCompatibilityMode parserMode;
  cct_Instance* result = nullptr;
  cct_ScopeEntry* entry = fileScope.Lookup(name, 0);
  if (entry && entry->filePosition != 0) {
    SaveFilePosition();
    result = EvaluateAt(entry);
    RestoreFilePosition();
  } else if (ScanFor(name)) {
    // The definition just found stands where the scan stopped, so nothing
    // needs to be saved.
    result = EvaluateAt(fileScope.NameEntry(name));
  }
  return result;
}

cct_Instance* kvt_StepFileReadInstance(const char* name, void* data) {
  if (!name) {
    cct_Diagnostics().Begin(cct_NULL_PARAMETER).Text("(kvtfile)kvt_StepFileReadInstance() : Parameter aliasname");
    return nullptr;
  }
  auto* reader = static_cast<kvt_StepFile*>(data);
  if (!reader) return nullptr;
  cct_Instance* instance = reader->FindInstance(name);
  if (!instance) {
    cct_DiagnosticStream& report = cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Location(reader);
    if (report.Listening()) {
      // A name that is defined has failed to load, and the definition is
      // where that happened; another is not defined at all.
      const cct_ScopeEntry* entry = reader->fileScope.Lookup(name, 0);
      if (entry && entry->filePosition != 0)
        report.About(entry->name, entry->line, entry->typeID).Found("", name);
      else
        report.Rule("undefined-ref").Found("", name);
    }
    report.Text(" --- can not find instance '") << name << "'.";
    return nullptr;
  }
  if (instance->TypeKind() != cct_KIND_INSTANCE) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Location(reader).Text(" --- instance '")
        << name << "' is corrupted.";
    cct_GenericException().Raise();
  }
  return instance;
}

void kvt_StepFile::WriteP21(std::ostream& os) { WriteP21(os, 0, 0); }

void kvt_StepFile::WriteP21(std::ostream& os, int sorted, int renumber) {
  cct_Put(os, "ISO-10303-21;\nHEADER;\n");
  for (const kvt_HeaderEntity* entity : {static_cast<const kvt_HeaderEntity*>(&fileDescription),
                                         static_cast<const kvt_HeaderEntity*>(&fileName),
                                         static_cast<const kvt_HeaderEntity*>(&fileSchema)}) {
    entity->WriteP21Record(os);
    cct_Put(os, ";\n", 2);
    // Three lines: their flush costs nothing, where one per instance line
    // would be a write call for each.
    os.flush();
  }
  cct_Put(os, "ENDSEC;\nDATA;\n");
  fileScope.WriteP21(os, sorted, renumber);
}
