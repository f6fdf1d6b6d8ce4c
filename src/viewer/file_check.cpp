#include "viewer/file_check.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <unordered_map>

#include "part21/step_file.h"
#include "runtime/aggregate.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"
#include "schema/closest_names.h"
#include "schema/schema.h"
#include "viewer/instance_details.h"
#include "viewer/open_pipeline.h"

namespace {

// Error codes are stored with cct_ERROR added, which is taken off again here: cct_ERROR + 3
// becomes E3, while warning 3 becomes W3.
std::string ClassCode(int code, bool error) {
  return (error ? "E" : "W") + std::to_string(error ? code - cct_ERROR : code);
}

// Three names give "a, b or c", two give "a or b", and an empty list gives an empty text.
std::string JoinedHint(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " or " : ", ";
    text += names[i];
  }
  return text;
}

// Turns each finished report into a finding while the file is read.
class Collector : public cct_DiagnosticListener {
 public:
  explicit Collector(FileCheck& file) : file_(file) {}

  void Receive(const cct_DiagnosticRecord& record) override {
    CheckFindingDraft f;
    const bool logged = record.code != 0;
    f.severity = record.error ? CheckSeverity::kError : CheckSeverity::kWarning;
    if (logged) f.logClass = ClassCode(record.code, record.error);
    f.rule = record.rule ? record.rule : f.logClass;
    f.line = record.line;
    f.column = record.column;
    if (record.instanceName) f.instance = record.instanceName;
    if (record.entity)
      f.entity = record.entity;
    else if (const char* name = EntityNameOf(record.typeID))
      f.entity = name;
    if (record.attribute) f.attribute = record.attribute;
    f.expected = record.expected;
    f.found = record.found;
    std::string text = OneLine(record.message);
    // The log's own marker of a reader's report says nothing to a reader
    // of findings.
    if (text.rfind("--- ", 0) == 0) text.erase(0, 4);
    if (record.rule || !logged)
      f.message = text;
    else
      f.message = OneLine(std::string(cct_MessageTexts[record.error ? record.code - cct_ERROR : record.code]) +
                          (text.empty() ? "" : ": " + text));
    if (f.rule == "unknown-entity") {
      // The unknown keyword is the entity the file names.
      f.entity = f.found;
      std::vector<std::string> closest = ClosestEntityNames(f.found);
      if (!closest.empty()) {
        if (!f.message.empty() && f.message.back() == '.') f.message.pop_back();
        f.message += "; did you mean " + JoinedHint(closest) + "?";
        f.expected = JoinedHint(closest);
      }
    }
    if (f.rule == "enum-literal") {
      std::string literals;
      for (size_t start = 0; start < f.expected.size();) {
        size_t end = std::min(f.expected.find(", ", start), f.expected.size());
        literals += (literals.empty() ? "." : ", .") + f.expected.substr(start, end - start) + ".";
        start = end + 2;
      }
      f.message = "." + f.found + ". is not a literal of the enumeration" + (literals.empty() ? "" : " (" + literals + ")");
    }
    if (f.rule == "syntax" && !f.found.empty())
      f.message = "Syntax error: found " + f.found + (f.expected.empty() ? "" : ", expected " + f.expected);
    if (f.rule == "undefined-ref") {
      // Each referencing instance is told once, whichever way its
      // reference was followed, and a name that some instance was told
      // about is not told again without one.
      if (f.instance.empty())
        for (const std::string& seen : undefinedSeen_)
          if (seen.size() > f.found.size() && seen.compare(seen.size() - f.found.size() - 1, std::string::npos, '\n' + f.found) == 0)
            return;
      if (!undefinedSeen_.insert(f.instance + '\n' + f.found).second) return;
      f.message = "reference to #" + f.found + ", which is not defined";
    }
    if (f.logClass == "E1" && f.rule == "E1" && !f.found.empty() && HasError(f.instance, nullptr)) {
      // An instance that failed to load has had its reason told already.
      return;
    }
    if (f.logClass == "E3") {
      // A reference of the wrong type has been told with its types.
      if (CheckFinding* earlier = HasError(f.instance, &f.attribute);
          earlier && (earlier->Rule() == "ref-type" || earlier->Rule() == "real-to-integer") &&
          earlier->LogClass().empty()) {
        file_.Details(*earlier).logClass = file_.KeepShared(f.logClass);
        return;
      }
    }
    file_.Add(f);
  }

 private:
  CheckFinding* HasError(const std::string& instance, const std::string* attribute) {
    if (instance.empty()) return nullptr;
    for (auto it = file_.findings.rbegin(); it != file_.findings.rend(); ++it)
      if (it->severity == CheckSeverity::kError && it->Instance() == instance &&
          (!attribute || it->Attribute() == *attribute))
        return &*it;
    return nullptr;
  }

  FileCheck& file_;
  std::set<std::string> undefinedSeen_;
};

// ------------------------------------------------- the parameter checks

// Looks at each parameter before its attribute takes it: references against
// the attribute's entity or select type and against the names the scan
// found, REAL values that an INTEGER attribute would cut. Instances load on
// several threads at once, so the checks keep nothing of their own: each
// finding is a note of the loading thread's stream, which hands it on in
// the walk's order, and the collector tells a name not defined once.
class ParameterChecks {
 public:
  // The supertype table is made here, before any loading thread asks.
  ParameterChecks() { Table(); }

  void Inspect(const cct_Instance* owner, int index, const cct_Type* attribute, const cct_Type* parameter) const {
    CheckValue(Where{owner, index}, attribute, parameter, 0);
  }

 private:
  struct Where {
    const cct_Instance* owner;
    int index;
  };

  static const cct_AggregateType_1d* ParsedList(const cct_Type* value) {
    if (!cct_IsAggregateKind(value->TypeKind())) return nullptr;
    auto* list = cct_As<cct_AggregateType_1d>(value);
    return list && (!list->Descriptor() || list->Descriptor() == cct_DefaultDescriptor) ? list : nullptr;
  }

  void CheckValue(const Where& where, const cct_Type* attribute, const cct_Type* parameter, int depth) const {
    if (!parameter || depth > 4) return;
    const int kind = parameter->TypeKind();
    if (kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER) {
      if (auto* target = cct_As<cct_Instance>(parameter)) CheckReference(where, attribute, target);
      return;
    }
    if (kind == cct_KIND_REAL && attribute && attribute->TypeKind() == cct_KIND_INTEGER) {
      CheckInteger(where, parameter->GetReal(), attribute->TestCompatibility(parameter) != 0);
      return;
    }
    const cct_AggregateType_1d* list = ParsedList(parameter);
    if (!list) return;
    // What each element of the attribute's aggregate has to be.
    const cct_Type* element = nullptr;
    std::unique_ptr<cct_Type> made;
    if (attribute && cct_IsAggregateKind(attribute->TypeKind())) {
      auto* aggregate = static_cast<const cct_AggregateType*>(attribute);
      const cct_BaseTypeDescriptor* d = aggregate->InnerDescriptor();
      if (d && aggregate->Dimensions() == 1) made.reset(ElementHolder(*d));
      element = made.get();
    }
    for (int i = 0; i < list->Count(); ++i)
      CheckValue(where, element, *static_cast<cct_Type* const*>(list->Element(i)), depth + 1);
  }

  // A holder standing for an aggregate's element type, as far as the checks
  // need one: an entity reference, a select, or an INTEGER.
  static cct_Type* ElementHolder(const cct_BaseTypeDescriptor& d) {
    if (d.elementKind == cct_KIND_ENTITY) return new cct_NamedEntityType(d.elementTypeName, false);
    if (d.elementKind == cct_KIND_INTEGER) return new cct_IntegerType;
    if (d.elementTypeID > 1000 && d.elementTypeID < 3000) return CreateType(d.elementTypeID);
    return nullptr;
  }

  static void Note(const Where& where, bool error, const char* rule, std::string expected, std::string found,
                   std::string message) {
    cct_DiagnosticStream& stream = cct_Diagnostics();
    if (!stream.Listening()) return;
    cct_DiagnosticRecord record;
    record.error = error;
    record.rule = rule;
    record.line = stream.context.line;
    record.instanceName = stream.context.instanceName;
    if (where.owner) {
      record.entity = where.owner->TypeName();
      record.attribute = where.owner->AttributeName(where.index);
    }
    record.expected = std::move(expected);
    record.found = std::move(found);
    record.message = std::move(message);
    stream.Note(record);
  }

  // A REAL that the attribute takes is cut to an integer; one that it
  // refuses leaves the attribute unset.
  static void CheckInteger(const Where& where, double value, bool accepted) {
    if (value == static_cast<double>(static_cast<long>(value))) return;
    std::ostringstream text;
    text.precision(17);
    text << value;
    const std::string found = text.str();
    Note(where, !accepted, "real-to-integer", "INTEGER", found,
         "REAL " + found + " given to an INTEGER attribute " +
             (accepted ? "loses its fraction" : "is refused, and the attribute stays unset"));
  }

  void CheckReference(const Where& where, const cct_Type* attribute, const cct_Instance* target) const {
    const char* name = target->InstanceName();
    if (!name) return;
    int targetID = 0;
    if (target->IsRegistered()) {
      targetID = target->TypeID();
    } else {
      cct_Scope* scope = target->OwningScope();
      const cct_ScopeEntry* entry = scope ? scope->Lookup(name, 0) : nullptr;
      if (!entry || entry->filePosition == 0) {
        Note(where, true, "undefined-ref", "", name, "reference to #" + std::string(name) + ", which is not defined");
        return;
      }
      targetID = entry->typeID;
    }
    // An unknown entity is reported as such.
    if (!attribute || !EntityNameOf(targetID)) return;
    std::string expected;
    if (Admits(attribute, targetID, expected)) return;
    const std::string found = EntityNameOf(targetID);
    Note(where, true, "ref-type", expected, found, "#" + std::string(name) + " is a " + found + ", not a " + expected);
  }

  // Whether a reference to an instance of entity targetID fits attribute;
  // expected names what would.
  static bool Admits(const cct_Type* attribute, int targetID, std::string& expected) {
    if (auto* reference = cct_As<cct_EntityType>(attribute)) {
      const char* wanted = reference->TypeText() ? reference->TypeText() : reference->TypeName();
      if (!wanted || !EntityID(wanted)) return true;
      expected = wanted;
      return IsA(targetID, wanted);
    }
    if (auto* select = cct_As<cct_SelectType>(attribute)) {
      expected = select->TypeName() ? select->TypeName() : "select";
      return SelectAdmits(select->AllowedTypeIDs(), targetID, 0);
    }
    return true;
  }

  static bool SelectAdmits(const int* allowed, int targetID, int depth) {
    if (!allowed || depth > 8) return true;
    for (const int* a = allowed; *a; ++a) {
      if (*a >= 3000) {
        if (const char* name = EntityNameOf(*a); name && IsA(targetID, name)) return true;
      } else if (*a > 1000) {
        // A select among the members admits what its own members admit.
        std::unique_ptr<cct_Type> member(CreateType(*a));
        if (auto* nested = cct_As<cct_SelectType>(member.get()))
          if (SelectAdmits(nested->AllowedTypeIDs(), targetID, depth + 1)) return true;
      }
    }
    return false;
  }

  // An entity that the schema does not make admits what it is asked for.
  static bool IsA(int targetID, const char* entity) {
    const char* const* names = SupertypeNames(targetID);
    if (!names) return !HasEntity(targetID);
    for (; *names && **names; ++names)
      if (std::strcmp(*names, entity) == 0) return true;
    return false;
  }

  // The supertypes of each entity of the schema, its own name among them,
  // as its class names them: learnt once, from one instance of each, before
  // any thread asks.
  struct Supertypes {
    std::vector<const char* const*> names;
    std::vector<bool> made;
  };
  static const Supertypes& Table() {
    static const Supertypes table = [] {
      Supertypes t;
      for (int id = kFirstEntity; id < kFirstEntity + kEntities; ++id) {
        std::unique_ptr<cct_Instance> prototype(CreateEntity(id));
        t.names.push_back(prototype ? prototype->SupertypeNames() : nullptr);
        t.made.push_back(prototype != nullptr);
      }
      return t;
    }();
    return table;
  }
  static const char* const* SupertypeNames(int id) {
    const Supertypes& t = Table();
    return id >= kFirstEntity && id < kFirstEntity + kEntities ? t.names[static_cast<size_t>(id - kFirstEntity)]
                                                              : nullptr;
  }
  static bool HasEntity(int id) {
    const Supertypes& t = Table();
    return id >= kFirstEntity && id < kFirstEntity + kEntities && t.made[static_cast<size_t>(id - kFirstEntity)];
  }
  static constexpr int kFirstEntity = 3000, kEntities = 1000;
};

const ParameterChecks* g_parameterChecks = nullptr;

void InspectParameter(const cct_Instance* owner, int index, const cct_Type* attribute, const cct_Type* parameter) {
  if (g_parameterChecks) g_parameterChecks->Inspect(owner, index, attribute, parameter);
}

struct Inspecting {
  explicit Inspecting(const ParameterChecks* checks) {
    g_parameterChecks = checks;
    cct_InspectParameter = InspectParameter;
  }
  ~Inspecting() {
    cct_InspectParameter = nullptr;
    g_parameterChecks = nullptr;
  }
};

// The destructor sets the listener to null and does not bring back an earlier one, so these guards
// must not be nested.
struct Listening {
  explicit Listening(cct_DiagnosticListener* listener) { cct_Diagnostics().SetListener(listener); }
  ~Listening() { cct_Diagnostics().SetListener(nullptr); }
};

std::string Lower(std::string text) {
  // tolower is defined only for EOF and the values of unsigned char, so a negative char from a
  // non-ASCII name has to be converted first.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

void CheckFileSchema(const kvt_StepFile& reader, FileCheck& file) {
  const std::string compiled = SchemaName() ? SchemaName() : "";
  std::set<std::string> known;
  size_t start = 0;
  while (start < compiled.size()) {
    size_t end = compiled.find(' ', start);
    if (end == std::string::npos) end = compiled.size();
    if (end > start) known.insert(compiled.substr(start, end - start));
    start = end + 1;
  }
  std::string list;
  for (const std::string& name : known) list += (list.empty() ? "" : ", ") + name;
  bool any = false;
  for (int i = 0; const char* name = kvt_StringElement(reader.fileSchema.schema_identifiers, i); ++i) {
    any = true;
    std::string given = Lower(name);
    // A schema identifier may carry its object identifier after a blank.
    given = given.substr(0, given.find(' '));
    if (known.count(given)) continue;
    CheckFindingDraft f;
    f.severity = CheckSeverity::kWarning;
    f.rule = "file-schema";
    f.expected = list;
    f.found = name;
    f.message = "FILE_SCHEMA names '" + std::string(name) + "', which is not a schema of this program (" + list + ")";
    file.Add(f);
  }
  if (!any) {
    CheckFindingDraft f;
    f.severity = CheckSeverity::kWarning;
    f.rule = "file-schema";
    f.expected = list;
    f.message = "FILE_SCHEMA names no schema (expected " + list + ")";
    file.Add(f);
  }
}

// Entries as a set, open addressed: a million reached instances cost two
// to four pointers' room each and no allocation apiece.
class EntrySet {
 public:
  // False when entry was there already.
  bool Insert(const cct_ScopeEntry* entry) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    size_t i = Slot(entry);
    while (slots_[i] && slots_[i] != entry) i = (i + 1) & (slots_.size() - 1);
    if (slots_[i]) return false;
    slots_[i] = entry;
    ++count_;
    return true;
  }
  bool Contains(const cct_ScopeEntry* entry) const {
    if (slots_.empty()) return false;
    for (size_t i = Slot(entry); slots_[i]; i = (i + 1) & (slots_.size() - 1))
      if (slots_[i] == entry) return true;
    return false;
  }

 private:
  size_t Slot(const cct_ScopeEntry* entry) const {
    // Entries are cut from large blocks in order, so their low bits repeat:
    // the top bits of the product mix all of them.
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(entry) * 0x9E3779B97F4A7C15ull) >> shift_);
  }
  void Grow() {
    std::vector<const cct_ScopeEntry*> old(std::max<size_t>(64, slots_.size() * 2), nullptr);
    shift_ = 64 - std::countr_zero(old.size());
    old.swap(slots_);
    count_ = 0;
    for (const cct_ScopeEntry* entry : old)
      if (entry) Insert(entry);
  }
  std::vector<const cct_ScopeEntry*> slots_;
  size_t count_ = 0;
  int shift_ = 64;
};

// The entries that a value refers to, through selects and aggregates.
void CollectReferences(cct_Scope& scope, const cct_Type* value, std::vector<const cct_ScopeEntry*>& entries,
                       int depth) {
  if (!value || depth > 8 || !value->IsSet()) return;
  auto take = [&](cct_Type* holder) {
    if (!holder) return;
    CollectReferences(scope, holder, entries, depth + 1);
    if (holder->HasFlag(cct_TEMPORARY)) delete holder;
  };
  auto refer = [&](const char* name) {
    if (const cct_ScopeEntry* entry = name ? scope.Lookup(name, 0) : nullptr) entries.push_back(entry);
  };
  const int kind = value->TypeKind();
  if (kind == cct_KIND_ENTITY) {
    if (auto* reference = cct_As<cct_EntityType>(value)) refer(reference->ReferencedName());
  } else if (kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER) {
    if (auto* instance = cct_As<cct_Instance>(value)) refer(instance->InstanceName());
  } else if (kind == cct_KIND_SELECT) {
    auto* select = cct_As<cct_SelectType>(value);
    if (select && select->memberKind == cct_KIND_INSTANCE) take(select->Get(1, 0));
  } else if (auto* list = cct_As<cct_AggregateType_1d>(value)) {
    for (int i = 0; i < list->Count(); ++i) take(list->ElementHolder(i));
  } else if (auto* table = cct_As<cct_AggregateType_2d>(value)) {
    int rows = 0, columns = 0;
    table->cct_NativeAggregate_2d::Dimensions(&rows, &columns);
    for (int i = 0; i < rows; ++i)
      for (int j = 0; j < columns; ++j) take(table->ElementHolder(i, j));
  }
}

// What no project reaches through its references, followed as loaded: the
// walk loads nothing.
void CheckOrphans(cct_FileScope& scope, FileCheck& file) {
  const int projectID = EntityID("project");
  EntrySet reached;
  std::vector<const cct_ScopeEntry*> work;
  cct_Scope::Iterator it;
  scope.Begin(it);
  // The entry's own entity spares a look at every instance of the file.
  while (const cct_ScopeEntry* entry = scope.List(it))
    if (entry->typeID == projectID && entry->instance && entry->instance->TypeID() == projectID &&
        reached.Insert(entry))
      work.push_back(entry);
  if (work.empty()) return;
  // Pages of the room not used are never touched: the room costs nothing
  // when the project reaches everything, and spares a million orphans the
  // copies of a growing vector.
  file.findings.reserve(file.findings.size() + static_cast<size_t>(scope.Count()));
  std::vector<const cct_ScopeEntry*> referred;
  while (!work.empty()) {
    const cct_ScopeEntry* entry = work.back();
    work.pop_back();
    auto* instance = cct_As<cct_Instance>(entry->instance);
    if (!instance || instance->TypeKind() != cct_KIND_INSTANCE) continue;
    referred.clear();
    for (int i = 0; i < instance->AttributeCount(); ++i) CollectReferences(scope, instance->Attribute(i), referred, 0);
    for (const cct_ScopeEntry* target : referred)
      if (reached.Insert(target)) work.push_back(target);
  }
  scope.Begin(it);
  while (const cct_ScopeEntry* entry = scope.List(it)) {
    if (!entry->instance || reached.Contains(entry) || entry->instance->TypeKind() != cct_KIND_INSTANCE) continue;
    CheckFinding& f = file.findings.emplace_back();
    f.severity = CheckSeverity::kNote;
    f.rule = "orphan";
    f.line = entry->line;
    f.instance = file.Keep(entry->name);
    if (const char* name = EntityNameOf(entry->typeID)) f.entity = name;
  }
}

}  // namespace

const char* CheckTextStore::Keep(std::string_view text) {
  if (text.empty()) return "";
  const size_t size = text.size() + 1;
  if (size > room_ - used_) {
    constexpr size_t kBlock = 64 * 1024;
    room_ = std::max(kBlock, size);
    blocks_.push_back(std::make_unique<char[]>(room_));
    used_ = 0;
  }
  char* kept = blocks_.back().get() + used_;
  std::memcpy(kept, text.data(), text.size());
  kept[text.size()] = '\0';
  used_ += size;
  return kept;
}

std::string CheckFinding::Message() const {
  std::string text;
  AppendMessage(text);
  return text;
}

void CheckFinding::AppendMessage(std::string& out) const {
  if (details) {
    out += details->message;
  } else if (Rule() == "orphan") {
    // An orphan's message says no more than its instance: made when asked
    // for, not kept a million times.
    out += '#';
    out += instance;
    out += " is reachable from no project";
  }
}

const char* FileCheck::KeepShared(std::string_view text) {
  if (text.empty()) return "";
  if (auto it = shared_.find(text); it != shared_.end()) return it->second;
  const char* kept = nullptr;
  for (const CheckRule& rule : CheckRules())
    if (text == rule.name) kept = rule.name;
  if (!kept) kept = Keep(text);
  shared_.emplace(std::string_view(kept, text.size()), kept);
  return kept;
}

CheckFindingDetails& FileCheck::Details(CheckFinding& finding) {
  if (!finding.details) {
    constexpr size_t kBlock = 256;
    if (detailBlocks_.empty() || detailsUsed_ == kBlock) {
      detailBlocks_.push_back(std::make_unique<CheckFindingDetails[]>(kBlock));
      detailsUsed_ = 0;
    }
    CheckFindingDetails* made = &detailBlocks_.back()[detailsUsed_++];
    made->message = Keep(finding.Message());
    finding.details = made;
  }
  // The details are this result's own: only the findings see them const.
  return const_cast<CheckFindingDetails&>(*finding.details);
}

CheckFinding& FileCheck::Add(const CheckFindingDraft& draft) {
  return Add(CheckFindingParts{draft.severity, draft.rule, draft.logClass, draft.line, draft.column, draft.instance,
                               draft.entity, draft.attribute, draft.expected, draft.found, draft.message});
}

CheckFinding& FileCheck::Add(const CheckFindingParts& draft) {
  CheckFinding& f = findings.emplace_back();
  f.severity = draft.severity;
  f.line = static_cast<int32_t>(draft.line);
  f.column = static_cast<int32_t>(draft.column);
  f.rule = KeepShared(draft.rule);
  f.instance = Keep(draft.instance);
  f.entity = KeepShared(draft.entity);
  if (!draft.logClass.empty() || !draft.attribute.empty() || !draft.expected.empty() || !draft.found.empty() ||
      !draft.message.empty()) {
    CheckFindingDetails& d = Details(f);
    d.logClass = KeepShared(draft.logClass);
    d.attribute = KeepShared(draft.attribute);
    d.expected = Keep(draft.expected);
    d.found = Keep(draft.found);
    d.message = Keep(draft.message);
  }
  return f;
}

int FileCheck::Count(CheckSeverity severity) const {
  return static_cast<int>(std::count_if(findings.begin(), findings.end(),
                                        [&](const CheckFinding& f) { return f.severity == severity; }));
}

// The names must match the texts that the checks store in CheckFinding::rule. A finding can also
// have a log class such as E3 as its rule, and those are not listed. The table is built on the
// first call and shared afterwards.
const std::vector<CheckRule>& CheckRules() {
  static const std::vector<CheckRule> rules = {
      {"syntax", "the exchange file's syntax is broken"},
      {"unknown-entity", "an instance names an entity that the schema does not have"},
      {"undefined-ref", "a reference names an instance that the file does not define"},
      {"duplicate-name", "two instances are defined under one name"},
      {"file-schema", "FILE_SCHEMA names a schema other than the compiled ones"},
      {"ref-type", "a reference's target is not of its attribute's entity or select type"},
      {"real-to-integer", "a REAL value given to an INTEGER attribute loses its fraction"},
      {"enum-literal", "an enumeration value is not a literal of its type"},
      {"orphan", "an instance is reachable from no project"},
      {"crash", "the check of the file ended abnormally"},
  };
  return rules;
}

// A run of white space that contains a line break or tab shrinks to one blank, while a run of
// blanks alone keeps its width, so aligned text survives. "a  b" stays as it is; "a", two blanks,
// a newline and "b" become "a b". Trailing white space is dropped.
std::string OneLine(const std::string& text) {
  std::string out;
  bool gap = false, broken = false;
  for (char c : text) {
    if (c == ' ' || c == '\n' || c == '\t' || c == '\r') {
      gap = true;
      broken = broken || c != ' ';
      // Blanks are written before it is known whether a break follows in the same run; if one
      // does, they are taken off again at the next visible character.
      if (!broken) out.push_back(c);
      continue;
    }
    if (gap && broken) {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // A break at the very start of the text leaves no blank in front.
      if (!out.empty()) out.push_back(' ');
    }
    gap = broken = false;
    out.push_back(c);
  }
  while (!out.empty() && (out.back() == ' ')) out.pop_back();
  return out;
}

FileCheck CheckFile(const std::string& path, std::streambuf* logTarget, StepNcDocument* document) {
  if (std::FILE* probe = std::fopen(path.c_str(), "rb")) {
    std::fclose(probe);
  } else {
    FileCheck result;
    result.path = path;
    result.readable = false;
    result.problem = std::strerror(errno);
    return result;
  }
  std::unique_ptr<StepNcDocument> own;
  if (!document) {
    own = std::make_unique<StepNcDocument>();
    document = own.get();
  }
  document->SetLogTarget(logTarget);
  document->SetStreamAfterOpen(std::cerr.rdbuf());
  return OpenAndCheck(*document, path);
}

FileCheck OpenAndCheck(StepNcDocument& document, const std::string& path) {
  FileCheck result;
  result.path = path;
  {
    const ParameterChecks checks;
    Collector collector(result);
    Listening listening(&collector);
    Inspecting inspecting(&checks);
    result.opened = document.OpenStepNcFile(path.c_str());
  }
  switch (document.m_failure) {
    case StepNcOpenFailure::kNoPlaceForLog:
    case StepNcOpenFailure::kLogNotCreated:
    case StepNcOpenFailure::kLogInUse:
    case StepNcOpenFailure::kLogIncomplete:
    case StepNcOpenFailure::kInputUnreadable:
      // Findings without their log, or of a file never read, would not be
      // the account of the file.
      result.readable = false;
      result.problem = document.m_strFailure;
      result.findings.clear();
      return result;
    default:
      break;
  }
  if (document.m_pReader) CheckFileSchema(*document.m_pReader, result);
  if (result.opened && document.m_pFileScope) {
    // The walk loads again what failed to load, and its reports have been
    // told already.
    std::ostringstream quiet;
    std::streambuf* saved = std::cerr.rdbuf(quiet.rdbuf());
    try {
      CheckOrphans(*document.m_pFileScope, result);
    } catch (...) {
      // An instance that cannot be followed ends the walk, not the check.
    }
    std::cerr.rdbuf(saved);
  }
  auto earlier = [](const CheckFinding& a, const CheckFinding& b) {
    return a.line != b.line ? a.line < b.line : a.column < b.column;
  };
  // Orphans come in the file's order: a million of them need no sort and
  // no buffer of a sort's.
  if (!std::is_sorted(result.findings.begin(), result.findings.end(), earlier))
    std::stable_sort(result.findings.begin(), result.findings.end(), earlier);
  return result;
}
