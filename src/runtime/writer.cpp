// The exchange-file writer's half in the runtime: the byte-level output of
// values, and a scope written as a data section with its trailer (and a
// header of its own when no reader owns it), its names optionally
// renumbered through a translation table.
#include "runtime/writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/diagnostics.h"
#include "runtime/input_file.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"

namespace {

const char kScopeSource[] = "libcore\\src\\scope";
constexpr unsigned long kHighestOutputName = 999999999;

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The length of the control directive that starts at the backslash p, or
// 0 when none does. The reader keeps directives in the text as they stand
// in the file, while it turns a doubled backslash into one: a directive
// written with its backslashes doubled would read back as the same text
// but mean plain characters to every other reader, and \N\ or \F\ doubled
// would vanish on the next read altogether.
size_t DirectiveLength(const char* p) {
  const char c = p[1];
  if (c == 'X') {
    if (p[2] == '\\') return IsHex(p[3]) && IsHex(p[4]) ? 5 : 0;
    if ((p[2] == '0' || p[2] == '2' || p[2] == '4') && p[3] == '\\') return 4;
    return 0;
  }
  if (c == 'S') return p[2] == '\\' && p[3] != '\0' ? 3 : 0;
  if (c == 'P') return p[2] >= 'A' && p[2] <= 'I' && p[3] == '\\' ? 4 : 0;
  if (c == 'N' || c == 'n' || c == 'F' || c == 'f') return p[2] == '\\' ? 3 : 0;
  return 0;
}

// The number that orders a name: leading blanks skipped, an optional
// sign, then the leading decimal digits, stopping at the largest unsigned
// 32-bit number; 0 without digits.
unsigned long NameValue(const char* name) {
  if (!name) return 0;
  const char* p = name;
  while (*p == ' ' || (*p >= '\t' && *p <= '\r')) ++p;
  if (*p == '+' || *p == '-') ++p;
  uint64_t v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) {
    v = v * 10 + static_cast<uint64_t>(*p - '0');
    if (v >= UINT32_MAX) {
      v = UINT32_MAX;
      break;
    }
  }
  return static_cast<unsigned long>(v);
}

// A header attribute taken from the scope's summary: absent is unset.
void PutSummaryText(std::ostream& os, const char* text) {
  if (text)
    cct_PutString(os, text);
  else
    cct_Put(os, '$');
}

// A list of one such text.
void PutSummaryList(std::ostream& os, const char* text) {
  cct_Put(os, '(');
  PutSummaryText(os, text);
  cct_Put(os, ')');
}

// The definition of entry as it stands in its scope's file, for a name whose
// definition was located but could not be read into an instance (an entity
// the schema does not know, an external mapping): writing the name with
// nothing would lose it, and leave every reference to it dangling. Blanks,
// line ends and comments outside texts are left out, and references go
// through Translate. False when there is no such definition, or it does
// not end with a semicolon.
bool DefinitionAsRead(cct_Scope& scope, const cct_ScopeEntry* entry, std::string& text) {
  cct_InputFile* file = scope.owner;
  if (!file || entry->filePosition <= 0) return false;
  text.clear();
  file->SaveFilePosition();
  file->Seek(entry->filePosition);
  int depth = 0;
  bool ended = false;
  int c = file->GetChar();
  while (c != 0 && !ended) {
    int next = file->GetChar();
    if (c == '\'' || c == '"') {
      // A text or a binary as it stands; two apostrophes are one.
      text += static_cast<char>(c);
      for (; next != 0; next = file->GetChar()) {
        text += static_cast<char>(next);
        if (next != c) continue;
        next = file->GetChar();
        if (c == '"' || next != '\'') break;
        text += static_cast<char>(next);
      }
      if (next == 0) break;
    } else if (c == '/' && next == '*') {
      int previous = 0;
      for (next = file->GetChar(); next != 0 && !(previous == '*' && next == '/'); next = file->GetChar()) previous = next;
      if (next != 0) next = file->GetChar();
    } else if (c == '#' && next >= '0' && next <= '9') {
      std::string name;
      for (; next >= '0' && next <= '9'; next = file->GetChar()) name += static_cast<char>(next);
      text += '#';
      text += scope.Translate(name.c_str());
    } else if (c == ';' && depth <= 0) {
      ended = true;
    } else if (c != ' ' && (c < '\t' || c > '\r')) {
      depth += c == '(' ? 1 : c == ')' ? -1 : 0;
      text += static_cast<char>(c);
    }
    c = next;
  }
  file->RestoreFilePosition();
  return ended && !text.empty();
}

// The line of such a definition; false when there is none.
bool WriteAsRead(cct_Scope& scope, std::ostream& os, const cct_ScopeEntry* entry, std::string& text) {
  if (entry->instance || !DefinitionAsRead(scope, entry, text)) return false;
  cct_Put(os, '#');
  cct_Put(os, scope.Translate(entry->name));
  cct_Put(os, '=');
  cct_Put(os, text.data(), text.size());
  cct_Put(os, ";\n", 2);
  return true;
}

}  // namespace

void cct_PutInteger(std::ostream& os, long v) {
  char digits[24];
  auto result = std::to_chars(digits, digits + sizeof digits, v);
  cct_Put(os, digits, static_cast<size_t>(result.ptr - digits));
}

void cct_PutUpper(std::ostream& os, const char* text) {
  if (!text) return;
  char block[64];
  size_t n = 0;
  for (const char* p = text; *p; ++p) {
    block[n++] = *p >= 'a' && *p <= 'z' ? static_cast<char>(*p - 'a' + 'A') : *p;
    if (n == sizeof block) {
      cct_Put(os, block, n);
      n = 0;
    }
  }
  cct_Put(os, block, n);
}

void cct_PutString(std::ostream& os, const char* text) {
  cct_Put(os, '\'');
  const char* run = text ? text : "";
  // A backslash right behind a directive's last one would read back as a
  // doubled backslash with it, so that last one is written doubled: plain
  // marks it as no directive's start.
  const char* plain = nullptr;
  for (const char* p = run;; ++p) {
    while (*p && *p != '\'' && *p != '\\') ++p;
    const char c = *p;
    cct_Put(os, run, static_cast<size_t>(p - run));
    if (c == '\0') break;
    run = p;  // the character itself starts the next run
    if (c == '\'') {
      cct_Put(os, '\'');
    } else if (size_t n = p != plain ? DirectiveLength(p) : 0) {
      // Directives are three to five characters long.
      if (p[n] == '\\') plain = p + n - 1;
      p += p[n] == '\\' ? n - 2 : n - 1;
    } else {
      cct_Put(os, '\\');
    }
  }
  cct_Put(os, '\'');
}

void cct_PutBinary(std::ostream& os, const char* text) {
  cct_Put(os, '"');
  cct_Put(os, text);
  cct_Put(os, '"');
}

// ---------------------------------------------------------------- cct_Scope

void cct_Scope::UpdateTranslationTable() {
  if (translation) {
    cct_Dictionary::Iterator it;
    translation->Begin(it);
    while (const cct_Dictionary::Item* item = translation->Next(it)) std::free(item->value);
    delete translation;
  }
  translation = new cct_Dictionary(static_cast<uint32_t>(std::min<int64_t>(entryCount, UINT32_MAX)));
  Iterator it;
  uint64_t highest = 0;
  Begin(it);
  while (const char* name = NextName(it)) highest = std::max<uint64_t>(highest, NameValue(name));
  uint64_t next = highest + 1;
  Begin(it);
  while (const char* name = NextName(it)) {
    size_t digits = std::strspn(name, "0123456789");
    if (name[digits] == '\0' && digits <= 8) continue;
    if (next > kHighestOutputName) {
      cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(scope)cct_Scope::UpdateTranslationTable() ---")
          << "The 'highest' name of an instance exceeds 999999999." << " Please rename your instances.";
      return;
    }
    char text[24];
    *std::to_chars(text, text + sizeof text - 1, next).ptr = '\0';
    translation->Insert(name, cct_StrDup(text));
    ++next;
  }
}

void cct_Scope::WriteDefaultHeader(std::ostream& os) {
  // The header entities' classes belong to the reader, above this library;
  // their lines are written here as those entities would write them.
  cct_Put(os, "ISO-10303-21;\nHEADER;\nFILE_DESCRIPTION(");
  PutSummaryList(os, headerSummary[4]);
  cct_Put(os, ",'1');\nFILE_NAME(");
  PutSummaryText(os, headerSummary[0]);
  cct_Put(os, ',');
  PutSummaryText(os, headerSummary[1]);
  cct_Put(os, ',');
  PutSummaryList(os, headerSummary[3]);
  cct_Put(os, ",(''),'KORVANT parser package','','');\nFILE_SCHEMA(");
  PutSummaryList(os, SchemaName());
  cct_Put(os, ");\nENDSEC;\nDATA;\n");
}

void cct_Scope::WriteP21(std::ostream& os, int sorted, int renumber) {
  if (renumber) UpdateTranslationTable();
  if (!owner || owner->fileKind != 1) WriteDefaultHeader(os);
  if (sorted)
    WriteSorted(os);
  else
    WriteInDictionaryOrder(os);
  cct_Put(os, "ENDSEC;\n");
  cct_Put(os, "END-ISO-10303-21;\n");
  os.flush();
}

void cct_Scope::WriteInDictionaryOrder(std::ostream& os) {
  // Loading may add names, and a name added while the dictionary is walked
  // can move one already visited to a bucket still ahead: everything is
  // loaded first, in registration order, so that the walk adds nothing.
  for (int64_t k = 0; k < entryCount; ++k) {
    Entry* entry = EntryAt(k);
    if (!entry->instance) Lookup(entry->name, 1);
  }
  // PERF(write_bench): the dictionary's order is neither that of the
  // entries nor that of the instances, so the walk asks a few names ahead
  // for each one's entry and then its instance, before it writes them. Asking ahead
  // changes no byte: WriteRoundTrip.UnsortedWritingFollowsTheDictionary.
  constexpr int kAhead = 8;
  const cct_Dictionary::Item* items[kAhead] = {};
  std::string text;
  cct_Dictionary::Iterator it;
  names.Begin(it);
  for (int i = 0; i < kAhead; ++i) {
    items[i] = names.Next(it);
    if (items[i]) __builtin_prefetch(items[i]->value);
  }
  for (int at = 0; const cct_Dictionary::Item* item = items[at]; at = (at + 1) % kAhead) {
    auto* entry = static_cast<Entry*>(item->value);
    items[at] = names.Next(it);
    if (items[at]) __builtin_prefetch(items[at]->value);
    if (const cct_Dictionary::Item* next = items[(at + kAhead / 2) % kAhead])
      __builtin_prefetch(static_cast<Entry*>(next->value)->instance);
    if (!entry) continue;
    cct_Instance* instance = cct_As<cct_Instance>(entry->instance);
    if (instance && instance->TypeKind() == cct_KIND_INSTANCE)
      instance->WriteP21Instance(os);
    else
      WriteAsRead(*this, os, entry, text);
  }
}

void cct_Scope::WriteSorted(std::ostream& os) {
  // Names compare by the value of their output names, equal values (05
  // and 5) by their text, so that a file written again writes its lines
  // alike. Output names differ whenever registered names do.
  struct Keyed {
    unsigned long value;
    Entry* entry;
  };
  auto keyed = [this](Entry* e) { return Keyed{NameValue(Translate(e->name)), e}; };
  auto before = [this](const Keyed& a, const Keyed& b) {
    return a.value != b.value ? a.value < b.value : std::strcmp(Translate(a.entry->name), Translate(b.entry->name)) < 0;
  };
  // Names read from a file mostly stand in order already; then they are
  // written as registered, without a sorted copy of every entry.
  const int64_t count = entryCount;
  bool inOrder = true;
  for (int64_t k = 1; k < count && inOrder; ++k) inOrder = !before(keyed(EntryAt(k)), keyed(EntryAt(k - 1)));
  std::vector<Keyed> order;
  if (!inOrder) {
    order.reserve(static_cast<size_t>(count));
    for (int64_t k = 0; k < count; ++k) order.push_back(keyed(EntryAt(k)));
    std::sort(order.begin(), order.end(), before);
  }
  constexpr int64_t kAhead = 8;
  std::string text;
  for (int64_t k = 0; k < count; ++k) {
    Entry* entry = inOrder ? EntryAt(k) : order[static_cast<size_t>(k)].entry;
    // PERF(write_bench): instances lie in the order they were loaded, not
    // that of their names; the walk asks for the next ones ahead, which
    // changes no byte (ScopeWriting.UnsortedFollowsTheDictionarySortedTheNumbers).
    if (k + kAhead < count) {
      const char* next = reinterpret_cast<const char*>(
          (inOrder ? EntryAt(k + kAhead) : order[static_cast<size_t>(k + kAhead)].entry)->instance);
      // Entries not loaded yet have no instance to ask for.
      if (next) {
        __builtin_prefetch(next);
        __builtin_prefetch(next + 64);
      }
    }
    if (!entry->instance) Lookup(entry->name, 1);
    cct_Instance* instance = cct_As<cct_Instance>(entry->instance);
    if (!instance) {
      if (!WriteAsRead(*this, os, entry, text))
        cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kScopeSource) << "cct_Scope::WriteP21().";
      continue;
    }
    instance->AddReference();
    instance->WriteP21Instance(os);
    instance->Release();
  }
}
