#include "part21/parser_actions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "part21/grammar.hpp"
#include "part21/plain_record.h"
#include "part21/scanner.h"
#include "part21/step_file.h"
#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/memory.h"
#include "runtime/registry.h"
#include "runtime/scope.h"

// grammar.y numbers its tokens as tokens.def does, and has no others.
#define STEPNC_TOKEN(name, number, value, spelling) \
  static_assert(static_cast<int>(P21T_##name) == name, "grammar.y numbers " #name " other than tokens.def");
#include "part21/tokens.def"
#undef STEPNC_TOKEN
static_assert(P21T_P21YYUNDEF == ENTITY_NAME + kTokenCount, "grammar.y has a token that tokens.def lacks");

namespace {

// The reader that the current parse call works on.
constinit thread_local kvt_StepFile* g_reader = nullptr;
constinit thread_local const char* g_expectedHeaderName = nullptr;
// One counter per embedded list being read: the number of entries so far.
thread_local std::vector<int32_t> g_counters;
// The positions that the equals signs of this call carried; a stack slot
// holds an index here, which keeps the slots small.
thread_local std::vector<DefinitionPosition> g_positions;
// What an action or the scanner raised, until the parser has cleaned up.
thread_local std::exception_ptr g_failure;

// The scanner reuses one buffer for every keyword, and a record's keyword
// is needed after the keywords of its typed parameters have been read, so
// each keyword is copied here for the rest of the call.
class KeywordPool {
 public:
  KeywordPool() { cct_EndChunksWithThread(); }
  KeywordPool(const KeywordPool&) = delete;
  KeywordPool& operator=(const KeywordPool&) = delete;
  ~KeywordPool() {
    for (Block& block : blocks_) cct_GiveChunk(block.bytes, block.size);
  }
  const char* Keep(const cct_KeywordText& keyword) {
    const size_t n = keyword.length + 1;
    if (blocks_.empty() || used_ + n > blocks_[blockIndex_].size) {
      const size_t next = blocks_.empty() ? 0 : blockIndex_ + 1;
      if (next == blocks_.size()) blocks_.emplace_back();
      // A block kept from an earlier call may be too small for a long
      // keyword.
      Block& block = blocks_[next];
      if (block.size < n) {
        const size_t size = n > kBlock ? n : kBlock;
        auto* bytes = static_cast<char*>(cct_TakeChunkOrThrow(size));
        cct_GiveChunk(block.bytes, block.size);
        block.bytes = bytes;
        block.size = size;
      }
      blockIndex_ = next;
      used_ = 0;
    }
    char* copy = blocks_[blockIndex_].bytes + used_;
    // The scanner has just stored the text in blocks of 16 bytes, which a
    // read of the same blocks takes from the stores as they stand.
    // PERF: `stepnc open --threads 8` of bench/compare/run.sh's file: 0.171
    // -> 0.162 s (two runs of ten under perf stat; strlen, then memcpy,
    // had waited for the scanner's stores, 7% of the open's time).
    // ScannerTest and ReaderTest read every keyword through it.
    const size_t room = blocks_[blockIndex_].size - used_;
    if (n <= 16 && keyword.readable >= 16 && room >= 16)
      std::memcpy(copy, keyword.text, 16);
    else if (n <= 32 && keyword.readable >= 32 && room >= 32)
      std::memcpy(copy, keyword.text, 32);
    else
      std::memcpy(copy, keyword.text, n);
    used_ += n;
    return copy;
  }
  void Clear() {
    for (Block& block : blocks_) cct_GiveChunk(block.bytes, block.size);
    blocks_.clear();
    blockIndex_ = 0;
    used_ = 0;
  }
  void Reset() {
    if (blocks_.size() > 4) {
      for (size_t i = 4; i < blocks_.size(); ++i) cct_GiveChunk(blocks_[i].bytes, blocks_[i].size);
      blocks_.resize(4);
    }
    blockIndex_ = 0;
    used_ = 0;
  }

 private:
  struct Block {
    char* bytes = nullptr;
    size_t size = 0;
  };
  static constexpr size_t kBlock = 4096;
  std::vector<Block> blocks_;
  size_t blockIndex_ = 0;
  size_t used_ = 0;
};
thread_local KeywordPool g_keywords;


bool g_scanFastPath = true;
bool g_evaluateFastPath = true;

// A record's parameter list lives only until the record is made: lists
// and their nodes are kept for the next record instead of going back to
// the heap.
class ParameterListPool {
 public:
  ParameterListPool() { cct_EndChunksWithThread(); }
  ParameterListPool(const ParameterListPool&) = delete;
  ParameterListPool& operator=(const ParameterListPool&) = delete;
  ~ParameterListPool() { Clear(); }
  void Clear() {
    while (cct_LinkNode* node = nodes_) {
      nodes_ = node->next;
      cct_DropPooled(node);
    }
    nodeCount_ = 0;
    for (int i = 0; i < listCount_; ++i) cct_DropPooled(lists_[i]);
    listCount_ = 0;
  }
  p21_Parameters* NewList() { return listCount_ > 0 ? lists_[--listCount_] : cct_MakePooled<p21_Parameters>(); }
  cct_LinkNode* NewNode() {
    cct_LinkNode* node = nodes_;
    if (!node) return cct_MakePooled<cct_LinkNode>();
    nodes_ = node->next;
    --nodeCount_;
    node->next = nullptr;
    return node;
  }
  // The values of the list are gone already.
  void Drop(p21_Parameters* list) {
    for (cct_LinkNode* node = list->head; node;) {
      cct_LinkNode* next = node->next;
      if (nodeCount_ < kMaxNodes) {
        node->data = nullptr;
        node->next = nodes_;
        nodes_ = node;
        ++nodeCount_;
      } else {
        cct_DropPooled(node);
      }
      node = next;
    }
    list->head = list->tail = nullptr;
    list->count = 0;
    if (listCount_ < kMaxLists)
      lists_[listCount_++] = list;
    else
      cct_DropPooled(list);
  }

 private:
  static constexpr int kMaxLists = 8;
  static constexpr int kMaxNodes = 4096;
  p21_Parameters* lists_[kMaxLists] = {};
  int listCount_ = 0;
  cct_LinkNode* nodes_ = nullptr;
  int nodeCount_ = 0;
};
thread_local ParameterListPool g_parameterLists;

// The end of a located definition, once its name is pending.
void Located(const DefinitionPosition& position, int32_t entityID) {
  g_reader->lastDefinition = position;
  g_reader->lastDefinition.entityID = entityID;
  DropBlankAfterDefinition();
}

bool Evaluating() { return g_reader->parseMode == cct_EVALUATE; }
bool Scanning() { return g_reader->parseMode == cct_SEARCH || g_reader->parseMode == cct_SCAN; }

[[noreturn]] void Raise() { cct_GenericException().Raise(); }

cct_DiagnosticStream& Report(int code) { return cct_Diagnostics().Begin(code).Location(g_reader); }

template <class T>
T* Take(T** slot) {
  T* value = *slot;
  *slot = nullptr;
  return value;
}

// An aggregate that the parser built for a parenthesised list (its elements
// are the parameter holders themselves).
cct_AggregateType_1d* ParsedList(cct_Type* value, int kind) {
  if (!cct_IsAggregateKind(kind)) return nullptr;
  auto* aggregate = static_cast<cct_AggregateType*>(value);
  if (aggregate->Dimensions() != 1 || aggregate->Descriptor() != cct_DefaultDescriptor) return nullptr;
  return static_cast<cct_AggregateType_1d*>(aggregate);
}

}  // namespace

const char* p21_ExpectedHeaderName() { return g_expectedHeaderName; }
int p21_CounterDepth() { return static_cast<int>(g_counters.size()); }

void p21_SetScanFastPath(bool on) { g_scanFastPath = on; }
void p21_SetEvaluateFastPath(bool on) { g_evaluateFastPath = on; }

namespace {

struct SyntaxError {
  bool noted = false;
  std::string found, expected;
  int64_t offset = 0;  // just after the offending token
  long line = 0;
};
thread_local SyntaxError g_syntax;

// A token as the file writes it.
std::string Spelled(const char* name) {
  static const std::pair<const char*, const char*> kSpellings[] = {
#define STEPNC_TOKEN(name, number, value, spelling) {#name, spelling},
#include "part21/tokens.def"
#undef STEPNC_TOKEN
      {"$end", "the end of the file"}, {"end of file", "the end of the file"}};
  for (const auto& [grammar, text] : kSpellings)
    if (std::strcmp(grammar, name) == 0) return text;
  return name;
}

bool SingleCharacter(const std::string& spelled) { return spelled.size() == 3 && spelled[0] == '\''; }

// The column of the token that ends at offset in line, counted from 1; 0
// when it cannot be told.
long ColumnBefore(const char* path, int64_t offset, const std::string& token, long& line) {
  if (!path || offset <= 0) return 0;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return 0;
  const int64_t from = offset > 4096 ? offset - 4096 : 0;
  std::string bytes(static_cast<size_t>(offset - from), '\0');
  bool read = std::fseek(f, static_cast<long>(from), SEEK_SET) == 0 &&
              std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  std::fclose(f);
  if (!read) return 0;
  size_t start = bytes.size();
  if (SingleCharacter(token)) {
    start = start > 0 ? start - 1 : 0;
  } else {
    while (start > 0 && !std::strchr(" \t\r\n,();=", bytes[start - 1])) --start;
  }
  // The reading stood after the token; lines ended after its start are not
  // the token's.
  for (size_t i = start; i < bytes.size(); ++i)
    if (bytes[i] == '\n') --line;
  size_t lineStart = bytes.rfind('\n', start == 0 ? 0 : start - 1);
  if (lineStart == std::string::npos) {
    if (from > 0) return 0;
    return static_cast<long>(start) + 1;
  }
  if (start == 0) return 0;
  return static_cast<long>(start - lineStart);
}

}  // namespace

bool p21_SyntaxWanted() { return cct_Diagnostics().Listening(); }

void p21_NoteSyntaxError(const char* found, const char* const* expected, int count) {
  g_syntax.noted = true;
  g_syntax.found = Spelled(found ? found : "");
  g_syntax.expected.clear();
  for (int i = 0; i < count; ++i) {
    if (i > 0) g_syntax.expected += i + 1 == count ? " or " : ", ";
    g_syntax.expected += Spelled(expected[i]);
  }
  // Tokens read ahead of the automaton leave the reading further on.
  const bool readAhead = p21_ReadAheadPending();
  g_syntax.offset = readAhead || !g_reader ? 0 : g_reader->Tell() - g_reader->unputCount;
  g_syntax.line = g_reader ? static_cast<int32_t>(g_reader->line) : 0;
}

int ParseUnit() {
  const cct_ParseGuard parsing;
  // Only the exchange-file reader has file kind 1.
  cct_InputFile* file = cct_CurrentInputFile;
  g_reader = file && file->fileKind == 1 ? static_cast<kvt_StepFile*>(file) : nullptr;
  if (!g_reader) {
    cct_Diagnostics().Begin(cct_ERROR + cct_READING_STEP).Text(" Can not access file.");
    Raise();
  }
  if (g_scanFastPath && Scanning()) {
    // A call starts where a definition may start, and these six tokens
    // take the parser straight to a located definition: the record's
    // identifier, then the name and position kept, as its actions do it.
    ScannedDefinition plain;
    if (ScanPlainDefinition(plain)) {
      const int32_t entityID = EntityID(plain.keyword);
      g_reader->LendPendingName(plain.name);
      Located(plain.position, entityID);
      return 0;
    }
  }
  g_keywords.Reset();
  g_positions.clear();
  // A syntax error inside an embedded list leaves that list's counter
  // behind, and the next call would count on from it.
  const size_t listsOpen = g_counters.size();
  g_failure = nullptr;
  p21_ResetReadAhead();
  // When memory runs out, for the parser's stacks or for a value, the input
  // is refused like any other it cannot take.
  int result;
  if (g_evaluateFastPath && g_reader->parseMode == cct_EVALUATE && g_reader->unputCount == 0 && p21_ReadPlainRecord()) {
    result = p21_EvaluatePlainRecord();
  } else {
    result = p21yyparse();
    p21_DropUngivenTokens();
  }
  if (g_counters.size() > listsOpen) g_counters.resize(listsOpen);
  if (g_failure) {
    std::exception_ptr failure = g_failure;
    g_failure = nullptr;
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      result = 1;
    }
  }
  if (result != 0) {
    cct_DiagnosticStream& report = Report(cct_ERROR + cct_READING_STEP).Rule("syntax");
    if (g_syntax.noted && report.Listening()) {
      long line = g_syntax.line;
      long column = ColumnBefore(g_reader->path, g_syntax.offset, g_syntax.found, line);
      report.Position(line, column).Found(g_syntax.expected, g_syntax.found);
    }
    g_syntax.noted = false;
    report.Text("Syntax error.");
    Raise();
  }
  return 0;
}

void p21_KeepException() { g_failure = std::current_exception(); }

void p21_ReleaseThreadState() {
  g_keywords.Clear();
  g_parameterLists.Clear();
  g_failure = nullptr;
  p21_ResetReadAhead();
}


namespace {
// The caller says the mode, so that the read-ahead of a record, which knows
// it, gets its own copy without the tests.
[[gnu::always_inline]] inline void FillValue(int token, p21_Value* value, bool scanning, bool evaluating) {
  switch (token) {
    case ENTITY_NAME:
      // While scanning the scanner keeps the text; the parser's stays its own.
      value->text = scanning ? cct_StrDup(TokenValue.text) : TokenValue.text;
      break;
    case KEYWORD:
      value->keyword = g_keywords.Keep(TokenKeyword());
      break;
    case INTEGER:
      value->wide = TokenValueOutOfRange() ? kIntegerOutOfRange : TokenValue.integer;
      break;
    case LOGICAL:
      value->integer = TokenValue.integer;
      break;
    case REAL:
      value->real = TokenValueOutOfRange() ? kRealOutOfRange : TokenValue.real;
      break;
    case EQUALS:
      // Only the scan modes use where a definition stands.
      if (scanning) {
        value->position = static_cast<int64_t>(g_positions.size());
        g_positions.push_back(TokenValue.position);
      } else {
        value->position = -1;
      }
      break;
    default:
      // While scanning the other texts are not made, and the slot still
      // holds the previous token's.
      value->text = evaluating && TokenOwnsTextWhenEvaluating(token) ? TokenValue.text : nullptr;
      break;
  }
}

[[gnu::always_inline]] inline int Lex(p21_Value* value, bool scanning, bool evaluating) {
  int token = NextToken();
  FillValue(token, value, scanning, evaluating);
  return token;
}
}  // namespace

namespace {
[[gnu::always_inline]] inline int ScannerToken(p21_Value* value, bool scanning, bool evaluating) {
  try {
    return Lex(value, scanning, evaluating);
  } catch (...) {
    p21_KeepException();
    return P21T_P21YYerror;
  }
}
}  // namespace

int p21_Lex(p21_Value* value) {
  if (p21_ReadAheadPending()) return p21_GiveReadAhead(value, g_reader);
  return ScannerToken(value, Scanning(), Evaluating());
}

void p21_FillEvaluatedValue(int token, p21_Value* value) { FillValue(token, value, false, true); }
int p21_EvaluatedToken(p21_Value* value) { return ScannerToken(value, false, true); }
const char* p21_KeepKeyword() { return g_keywords.Keep(TokenKeyword()); }
int32_t p21_ReaderLine() { return g_reader->line; }


// ---------------------------------------------------------------- releasing

namespace {
// Whether the value is the parser's own: registered instances belong to
// their scope, and so does one that somebody holds; one that nobody took (a
// typed parameter naming an entity) is the parser's own.
bool Unowned(cct_Type* value, int kind) {
  if (kind != cct_KIND_INSTANCE) return true;
  auto* instance = static_cast<cct_Instance*>(value);
  return !instance->IsRegistered() && instance->RefCount() == 0;
}
}  // namespace

void p21_ReleaseValue(cct_Type* value) {
  if (!value) return;
  int kind = value->TypeKind();
  cct_AggregateType_1d* list = ParsedList(value, kind);
  if (!list) {
    // Most parameters are single values.
    if (Unowned(value, kind)) delete value;
    return;
  }
  // Nested lists are taken apart with a work list: a file may nest them
  // deeper than the call stack could follow. The list is kept from call to
  // call; a call only takes apart what it pushed itself.
  thread_local std::vector<cct_Type*> pending;
  const size_t base = pending.size();
  pending.push_back(value);
  while (pending.size() > base) {
    cct_Type* v = pending.back();
    pending.pop_back();
    kind = v->TypeKind();
    if (kind != cct_KIND_INSTANCE) {
      if (cct_AggregateType_1d* inner = ParsedList(v, kind)) {
        for (int i = 0; i < inner->count; ++i) {
          auto** slot = static_cast<cct_Type**>(inner->ElementAt(i));
          if (*slot) pending.push_back(*slot);
          *slot = nullptr;
        }
      }
    }
    if (Unowned(v, kind)) delete v;
  }
}

void p21_ReleaseParameters(p21_Parameters* list) {
  if (!list) return;
  for (cct_LinkNode* node = list->head; node; node = node->next) {
    p21_ReleaseValue(static_cast<cct_Type*>(node->data));
    node->data = nullptr;
  }
  g_parameterLists.Drop(list);
}

void p21_ReleaseList(cct_AggregateType_1d* list) { p21_ReleaseValue(list); }

void p21_ReleaseRecord(p21_Record record) {
  // Only an evaluated record holds an instance, and it is not registered
  // until the definition is complete.
  if (Evaluating() && record.instance) p21_ReleaseValue(record.instance);
}


// ------------------------------------------------------------------ header

void p21_ExpectHeaderEntity(const char* name) { g_expectedHeaderName = name; }

void p21_HeaderEntity(const char* keyword, p21_Parameters** list) {
  cct_Instance* target = nullptr;
  if (std::strcmp(keyword, "file_description") == 0)
    target = &g_reader->fileDescription;
  else if (std::strcmp(keyword, "file_name") == 0)
    target = &g_reader->fileName;
  else if (std::strcmp(keyword, "file_schema") == 0)
    target = &g_reader->fileSchema;
  if (target) {
    if (*list) target->ProcessAttributeList(*list, g_reader);
  } else if (g_expectedHeaderName) {
    Report(cct_READING_STEP).Text("\t\nCan't find expected header entity '") << g_expectedHeaderName << "'";
  } else {
    // Past the three required entities nothing is expected by name.
    Report(cct_READING_STEP).Text("\t\nIgnoring optional header entity '") << keyword << "'";
  }
  p21_ReleaseParameters(Take(list));
}

// ------------------------------------------------------------ data section

void p21_InstanceLocated(char** name, int64_t position, p21_Record rhs) {
  if (!Scanning()) {
    Report(cct_ERROR + cct_READING_STEP).Text("\n\t found full Instance definition in ") << "search/scan state.";
    Raise();
  }
  g_reader->TakePendingName(Take(name));
  Located(g_positions[static_cast<size_t>(position)], static_cast<int32_t>(rhs.entityID));
}

void p21_ScopeConstruct() { Report(cct_READING_STEP).Text("\n\tScope construct not implemented yet."); }

void p21_ScopeCompleted(char** name, p21_Record* rhs) {
  std::free(Take(name));
  p21_ReleaseRecord(*rhs);
  rhs->entityID = 0;
}

void p21_EndOfData() { g_reader->ClearPendingName(); }

void p21_EndOfFile() { p21_EndOfData(); }

void p21_InstanceEvaluated(p21_Record* rhs) {
  kvt_StepFile* reader = g_reader;
  cct_Instance* instance = nullptr;
  if (!Evaluating()) {
    // The definitions behind it are still read.
    Report(cct_ERROR + cct_READING_STEP).Text("\n\tInstance without a name, ignored.");
    reader->skippedRecord = true;
  } else {
    instance = rhs->instance;
    rhs->instance = nullptr;
    if (cct_ApartLoad::Current()) {
      // Registered when the walk takes it.
      reader->ClearPendingName();
      reader->resultInstance = instance;
      return;
    }
    cct_ScopeEntry* entry = reader->fileScope.RegisterName(reader->pendingName, instance);
    if (instance && !instance->IsRegistered()) {
      // The name's holder refused the new instance (it is locked); the
      // entry keeps what it had.
      delete instance;
      instance = entry && entry->instance && entry->instance->TypeKind() == cct_KIND_INSTANCE
                     ? static_cast<cct_Instance*>(entry->instance)
                     : nullptr;
    }
  }
  reader->ClearPendingName();
  reader->resultInstance = instance;
}

cct_Type* p21_EntityReference(char** name) {
  cct_Type* value = nullptr;
  if (Evaluating()) {
    cct_Type* loaded = nullptr;
    if (cct_ApartLoad* apart = cct_ApartLoad::Current()) {
      loaded = apart->Referenced(*name);
    } else if (cct_ScopeEntry* entry = g_reader->fileScope.Lookup(*name, 0)) {
      loaded = entry->instance;
    }
    if (loaded) {
      value = loaded;
    } else {
      auto* placeholder = new cct_Instance;
      placeholder->InstanceName(*name);
      placeholder->SetFlag(cct_PLACEHOLDER);
      placeholder->SetScope(&g_reader->NamesScope());
      value = placeholder;
    }
  }
  std::free(Take(name));
  return value;
}

void p21_ExportedReference(cct_Type** reference) { p21_ReleaseValue(Take(reference)); }

// ----------------------------------------------------------------- records

p21_Record p21_SimpleRecord(const char* keyword, p21_Parameters** list) {
  p21_Record record{};
  if (!Evaluating()) {
    record.entityID = EntityID(keyword);
    p21_ReleaseParameters(Take(list));
    return record;
  }
  cct_Instance* instance = CreateEntityByName(keyword);
  if (instance) {
    try {
      instance->ProcessAttributeList(*list, g_reader);
    } catch (...) {
      delete instance;
      throw;
    }
  } else {
    Report(cct_ERROR + cct_PROGRAM_BUG).Rule("unknown-entity").Found("", keyword).Text("\n   The entity '")
        << keyword << "' is not defined" << "\n   in the underlying EXPRESS schema.";
  }
  p21_ReleaseParameters(Take(list));
  record.instance = instance;
  return record;
}

p21_Record p21_UserDefinedRecord(char** keyword, p21_Parameters** list) {
  Report(cct_ERROR + cct_PROGRAM_BUG).Text("\n   UserDefinedKeywords are not yet implemented.");
  std::free(Take(keyword));
  p21_ReleaseParameters(Take(list));
  return p21_Record{};
}

void p21_ComplexElement(p21_Parameters** list) {
  Report(cct_ERROR + cct_READING_STEP).Text("\n\tExternally mapped instances not implemented yet");
  p21_ReleaseParameters(Take(list));
}

p21_Record p21_NoRecord() { return p21_Record{}; }

cct_Type* p21_TypedParameter(const char* keyword, cct_Type** inner) {
  if (!Evaluating()) {
    p21_ReleaseValue(Take(inner));
    return nullptr;
  }
  cct_Type* holder = CreateByName(keyword);
  if (!holder) {
    holder = new cct_NamedEntityType(keyword, true);
  }
  try {
    holder->ProcessParameter(*inner);
  } catch (...) {
    p21_ReleaseValue(holder);
    throw;
  }
  p21_ReleaseValue(Take(inner));
  return holder;
}

// --------------------------------------------------------- parameter lists

p21_Parameters* p21_NoParameters() { return Evaluating() ? g_parameterLists.NewList() : nullptr; }

p21_Parameters* p21_FirstParameter(cct_Type** parameter) {
  if (!Evaluating()) return nullptr;
  p21_Parameters* list = g_parameterLists.NewList();
  try {
    return p21_NextParameter(&list, parameter);
  } catch (...) {
    g_parameterLists.Drop(list);
    throw;
  }
}

p21_Parameters* p21_NextParameter(p21_Parameters** list, cct_Type** parameter) {
  if (!*list) return nullptr;
  cct_LinkNode* node = g_parameterLists.NewNode();
  node->data = Take(parameter);
  (*list)->Append(node);
  return Take(list);
}

cct_Type* p21_Redefined() {
  if (!Evaluating()) return nullptr;
  auto* holder = new cct_IntegerType;
  holder->SetFlag(cct_DERIVED);
  return holder;
}

namespace {
template <class Holder, class Value>
cct_Type* NumberHolder(void (Holder::*set)(Value), Value value) {
  if (!Evaluating()) return nullptr;
  auto* holder = new Holder;
  (holder->*set)(value);
  return holder;
}
}  // namespace

// A number out of range (the scanner has reported it) is read as $: an
// unset holder would hand its stand-in value on to the attribute it fills.
cct_Type* p21_Integer(int64_t value) {
  if (value < INT32_MIN || value > INT32_MAX) return nullptr;
  return NumberHolder(&cct_IntegerType::Set, static_cast<long>(value));
}
cct_Type* p21_Real(double value) {
  if (std::isnan(value)) return nullptr;
  return NumberHolder(&cct_RealType::Set, value);
}
// .T., .F. and .U. arrive as 1, 0 and -1 already.
cct_Type* p21_Logical(int32_t value) { return NumberHolder(&cct_LogicalType::SetRaw, static_cast<long>(value)); }

cct_Type* p21_Enumeration(char** text) {
  if (!Evaluating()) {
    std::free(Take(text));
    return nullptr;
  }
  auto* holder = new cct_EnumType;
  holder->Set(*text);
  std::free(Take(text));
  return holder;
}

namespace {
template <class Holder>
cct_Type* TextHolder(char** text) {
  if (!Evaluating()) {
    std::free(Take(text));
    return nullptr;
  }
  auto* holder = new Holder;
  holder->SetOwned(Take(text));
  return holder;
}
}  // namespace

cct_Type* p21_String(char** text) { return TextHolder<cct_StringType>(text); }
cct_Type* p21_Binary(char** text) { return TextHolder<cct_BinaryType>(text); }

// ----------------------------------------------------------- embedded lists

void p21_BeginList() {
  if (Evaluating()) g_counters.push_back(1);
}

cct_AggregateType_1d* p21_FirstListEntry(cct_Type** entry) {
  if (!Evaluating()) {
    p21_ReleaseValue(Take(entry));
    return nullptr;
  }
  auto* list = new cct_AggregateType_1d;
  std::unique_ptr<cct_AggregateType_1d> guard(list);
  list->SetDimensions(1);
  list->SetElement(entry, 0);
  *entry = nullptr;
  guard.release();
  return list;
}

cct_AggregateType_1d* p21_NextListEntry(cct_AggregateType_1d** list, cct_Type** entry) {
  if (!*list) {
    p21_ReleaseValue(Take(entry));
    return nullptr;
  }
  int32_t n = 1;
  if (!g_counters.empty()) {
    n = g_counters.back();
    g_counters.back() = n + 1;
  }
  cct_AggregateType_1d* aggregate = *list;
  if (n >= aggregate->Count()) aggregate->SetDimensions(n + 1);
  aggregate->SetElement(entry, n);
  *entry = nullptr;
  return Take(list);
}

cct_AggregateType_1d* p21_EndList(cct_AggregateType_1d** list) {
  if (Evaluating() && !g_counters.empty()) g_counters.pop_back();
  return Take(list);
}

cct_AggregateType_1d* p21_EmptyList() { return Evaluating() ? new cct_AggregateType_1d : nullptr; }

cct_Type* p21_ListParameter(cct_AggregateType_1d* list) { return list; }
