#include "runtime/enum_select.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/diagnostics.h"
#include "runtime/holder_util.h"
#include "runtime/input_file.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"
#include "runtime/writer.h"

namespace {

const char kSource[] = "libcore\\src\\ccType";

// A select unwraps a nested select member by member; a chain longer than
// this can only come from a select that hands out itself.
constexpr int kMaxNesting = 64;

char* LowerCopy(const char* text) {
  char* copy = cct_StrDup(text);
  // The cast to unsigned char is needed because tolower is undefined for negative values, which a
  // plain char can have. A null copy skips the loop.
  for (char* c = copy; c && *c; ++c) *c = static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
  return copy;
}

// Gives back what Get returned with a reference added. A holder marked cct_TEMPORARY was made for
// the caller and is deleted outright, whatever its count; another instance just loses the
// reference. A value holder without the mark is left alone.
void Dispose(cct_Type* holder) {
  if (!holder) return;
  int kind = holder->TypeKind();
  if (kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER) {
    if (holder->HasFlag(cct_TEMPORARY))
      delete holder;
    else
      holder->Release();
  } else if (holder->HasFlag(cct_TEMPORARY)) {
    delete holder;
  }
}

// Sets the holder when it is of class T.
template <class T, class V>
bool SetAs(cct_Type* holder, V v) {
  auto* h = cct_As<T>(holder);
  if (h) h->Set(v);
  return h != nullptr;
}

}  // namespace

// ---------------------------------------------------------------- shared

bool cct_FillHolder(cct_Type* holder, int kind, const cct_Value& v, bool genericText) {
  switch (kind) {
    case cct_KIND_INTEGER:
      return SetAs<cct_IntegerType>(holder, v.integer);
    case cct_KIND_REAL:
      return SetAs<cct_RealType>(holder, v.real);
    case cct_KIND_LOGICAL:
      return SetAs<cct_LogicalType>(holder, v.integer);
    case cct_KIND_BOOLEAN:
      return SetAs<cct_BooleanType>(holder, v.integer);
    case cct_KIND_ENUMERATION:
      if (auto* h = cct_As<cct_EnumType>(holder)) {
        if (genericText)
          h->Set(v.text);
        else
          h->SetIndex(v.integer);
        return true;
      }
      return false;
    case cct_KIND_STRING:
    case cct_KIND_BINARY:
      return SetAs<cct_StringType>(holder, v.text);
    default:
      return false;
  }
}

void cct_ReportUnknownType(const char* file, const char* operation, int id) {
  cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(file)
      << " : " << operation << "." << "\n   Unknown type. TypeID = " << id;
}

// ---------------------------------------------------------------- cct_EnumType

cct_EnumType::~cct_EnumType() { FreeText(); }

void cct_EnumType::FreeText() {
  // The flag is what tells an owned text from an index in the same field, so this must run before
  // either is replaced.
  if (holdsText_) std::free(value.text);
  holdsText_ = false;
  value.pointer = nullptr;
}

void cct_EnumType::ProcessParameter(const cct_Type* source) {
  if (cct_ReportedNullSource(source, "cct_EnumType::ProcessParameter (const cct_Type *)", cct_ERROR + cct_NULL_THIS))
    return;
  Copy(source);
}

void cct_EnumType::WriteP21(std::ostream& os) const {
  // A stored "red" is written as .RED. and a value without a text as $.
  const char* text = IsSet() ? GetString() : nullptr;
  if (!text) {
    cct_Put(os, '$');
    return;
  }
  cct_Put(os, '.');
  cct_PutUpper(os, text);
  cct_Put(os, '.');
}

long cct_EnumType::GetInteger() const {
  // -1 stands for each case without an index: unset, held as text, or a type without enumerators.
  if (!IsSet() || holdsText_ || EntryCount() == 0) return -1;
  return value.integer;
}

const char* cct_EnumType::GetString() const {
  if (!IsSet()) return nullptr;
  if (holdsText_) return value.text;
  return EntryCount() ? EntryName(value.integer) : nullptr;
}

void cct_EnumType::Copy(const cct_Type* source) {
  if (!source || source == this) return;
  auto* other = cct_As<cct_EnumType>(source);
  // Indices only mean something to an enumeration that has enumerators. An
  // unset source of such a type stands for index -1, which SetIndex refuses
  // with its warning; an unset generic one gives no text and unsets.
  if (other && other->EntryCount() && (EntryCount() || !other->IsSet()))
    SetIndex(static_cast<int>(other->GetInteger()));
  else
    Set(source->GetString());
}

const char* cct_EnumType::EntryName(int) const { return nullptr; }
int cct_EnumType::EntryCount() const { return 0; }

void cct_EnumType::Set(const char* text) {
  MarkModified();
  if (!text) {
    FreeText();
    SetFlag(cct_UNSET);
    return;
  }
  // Copied before FreeText runs, so text may point to the value held here. The comparison below is
  // exact, so enumerators are matched by their lower-case names.
  char* lower = LowerCopy(text);
  int entries = EntryCount();
  if (entries == 0) {
    FreeText();
    // Ownership of the copy passes to value; FreeText frees it later.
    value.text = lower;
    holdsText_ = true;
    ClearFlag(cct_UNSET);
    return;
  }
  for (int i = 0; i < entries; ++i) {
    const char* entry = EntryName(i);
    if (entry && std::strcmp(entry, lower) == 0) {
      std::free(lower);
      // Also frees an old text and clears the unset flag.
      SetIndex(i);
      return;
    }
  }
  // An unknown literal leaves the previous value and its set or unset state as they were; just the
  // modified mark has changed.
  std::free(lower);
  cct_DiagnosticStream& report = cct_Diagnostics().Begin(cct_INVALID_ENUM);
  // The list of literals is built for a listener alone, which spares the loop when nobody would
  // receive it.
  if (report.Listening()) {
    std::string literals;
    for (int i = 0; i < entries; ++i)
      if (const char* entry = EntryName(i)) literals += (literals.empty() ? "" : ", ") + std::string(entry);
    report.Rule("enum-literal").Found(literals, text);
  }
  report.Text("'")
      << cct_OrEmpty(TypeName()) << "'.\n  Value " << '"' << text << '"' << " is not in the Set of allowed entries.";
}

void cct_EnumType::SetIndex(int i) {
  MarkModified();
  // A refused index keeps the old value. A type without enumerators refuses every index, since
  // EntryCount is 0.
  if (i < 0 || i >= EntryCount()) {
    cct_Diagnostics().Begin(cct_INVALID_ENUM).Text(TypeName());
    return;
  }
  // Must precede the assignment, because FreeText clears the whole value field.
  FreeText();
  value.integer = i;
  ClearFlag(cct_UNSET);
}

// ---------------------------------------------------------------- cct_SelectType

cct_SelectType::~cct_SelectType() { ReleaseMember(); }

// Frees what the member owns and resets its tags, but leaves cct_UNSET alone: the caller sets it,
// or clears it when it stores a new member.
void cct_SelectType::ReleaseMember() {
  if (IsSet()) {
    switch (memberKind) {
      case cct_KIND_INSTANCE:
        // A member kept by entry holds no counted reference, so there is nothing to release for
        // it.
        if (!(flags & cct_BY_ENTRY) && value.instance) value.instance->Release();
        break;
      case cct_KIND_ENUMERATION:
        // With a schema type's identifier the field holds an index, which must not be freed.
        if (memberTypeID == cct_ID_ENUMERATION) std::free(value.text);
        break;
      case cct_KIND_STRING:
      case cct_KIND_BINARY:
        std::free(value.text);
        break;
      default:
        break;
    }
  }
  value.pointer = nullptr;
  ClearFlag(cct_BY_ENTRY);
  memberKind = 0;
  memberTypeID = 0;
  typed_ = false;
}

int cct_SelectType::TestCompatibility(const cct_Type* source) const {
  if (!source) return 0;
  const int* allowed = AllowedTypeIDs();
  // A select without a list accepts any source.
  if (!allowed) return 1;
  int kind = source->TypeKind();
  // Accepted for now; Set unwraps it and tests the member on its next pass.
  if (kind == cct_KIND_SELECT) return 1;
  int mode = cct_CompatibilityMode();
  // Nothing is known of the target's type yet, so the mode alone decides. The result -1 is not
  // zero, and Set therefore accepts it like 1.
  if (kind == cct_KIND_PLACEHOLDER) return mode == 0 ? 0 : mode == 1 ? -1 : mode == 2 ? 1 : 0;
  int id = source->TypeID();
  // The list ends with 0. For a listed identifier 1005 the modes 0, 1 and 2 all give 1; for a
  // listed 12 they give 0, -1 and 1. Another mode gives 0 for both.
  for (const int* a = allowed; *a; ++a) {
    if (*a != id) continue;
    if (mode == 0) return id >= 1000 ? 1 : 0;
    if (mode == 1) return id >= 1000 ? 1 : -1;
    return mode == 2 ? 1 : 0;
  }
  return 0;
}

void cct_SelectType::Unset() {
  ReleaseMember();
  SetFlag(cct_UNSET);
}

void cct_SelectType::ProcessParameter(const cct_Type* source) {
  if (cct_ReportedNullSource(source, "cct_SelectType::ProcessParameter (const cct_Type *)")) return;
  Set(source);
}

void cct_SelectType::WriteP21(std::ostream& os) const {
  if (!IsSet()) {
    cct_Put(os, '$');
    return;
  }
  cct_Type* member = Get(0, 1);
  if (member) {
    // A value given as a typed parameter keeps its type: the type is what
    // tells two members of the same kind apart.
    const bool typed = typed_ && memberKind != cct_KIND_INSTANCE;
    if (typed) {
      cct_PutUpper(os, member->TypeName());
      cct_Put(os, '(');
    }
    member->WriteP21(os);
    if (typed) cct_Put(os, ')');
    Dispose(member);
  } else if ((flags & cct_BY_ENTRY) && value.entry) {
    // The instance could not be loaded; its name still stands for it.
    cct_ScopeEntry* entry = value.entry;
    cct_Put(os, '#');
    cct_Put(os, entry->Scope() ? entry->Scope()->Translate(entry->name) : entry->name);
  } else {
    // Reported by Get; the line stays valid with the value as unset.
    cct_Put(os, '$');
  }
}

int cct_SelectType::Check(int enter) {
  cct_Instance* direct = (IsSet() && memberKind == cct_KIND_INSTANCE && !(flags & cct_BY_ENTRY)) ? value.instance : nullptr;
  cct_ScopeEntry* entry = (IsSet() && memberKind == cct_KIND_INSTANCE && (flags & cct_BY_ENTRY)) ? value.entry : nullptr;
  if (!enter) {
    ClearFlag(cct_VISITING);
    if (direct) direct->Check(0);
    if (entry && entry->instance) entry->instance->Check(0);
    return 1;
  }
  SetFlag(cct_VISITING);
  if (direct) {
    if (direct->HasFlag(cct_VISITING) || direct->Check(1)) return 1;
    cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text("for SelectType ")
        << cct_OrEmpty(TypeName()) << ", unregistered instance failed check.";
    return 0;
  }
  if (!entry) return 1;
  if (!entry->instance && entry->Scope()) entry->Scope()->Lookup(entry->name, 1);
  if (!entry->instance) {
    std::ostream& os = cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text("for SelectType ");
    os << cct_OrEmpty(TypeName()) << ". Instance " << cct_OrEmpty(entry->name) << " not found";
    if (entry->Scope() && entry->Scope()->owner)
      os << " in file " << cct_OrEmpty(entry->Scope()->owner->path) << ".";
    else
      os << ".";
    return 0;
  }
  if (entry->instance->HasFlag(cct_VISITING) || entry->instance->Check(1)) return 1;
  cct_Diagnostics().Begin(0).Text("\nThe instance was part of a ") << "cct_SelectType " << cct_OrEmpty(TypeName())
                                                                    << ".";
  return 0;
}

// The caller owns the result in the sense of Dispose: a temporary holder is to be deleted, another
// instance released.
cct_Type* cct_SelectType::GetTypePtr() const { return Get(0, 1); }

void cct_SelectType::Copy(const cct_Type* source) { Set(source); }

const int* cct_SelectType::AllowedTypeIDs() const { return nullptr; }

void cct_SelectType::Set(const cct_Type* source) {
  // Without this test ReleaseMember would destroy the very value that is to be copied.
  if (source == this) return;
  // A nested select hands out its member as a holder of our own making.
  cct_Type* unwrapped = nullptr;
  // Each pass handles one source. For a select that holds an integer, pass 0 finds a select and
  // fetches its member, and pass 1 stores the integer and stops. A source that cannot be taken
  // becomes null, and the next pass then unsets this select.
  for (int depth = 0;; ++depth) {
    MarkModified();
    ReleaseMember();
    // Depths 0 to 64 are tried; at 65 the value is given up as unset.
    if (!source || depth > kMaxNesting) {
      SetFlag(cct_UNSET);
      break;
    }
    if (!TestCompatibility(source)) {
      SetFlag(cct_UNSET);
      cct_Diagnostics().Begin(cct_ERROR + cct_COMPATIBILITY_FAILED).Text(kSource) << " : cct_SelectType::Set().";
      break;
    }
    if (TakeMember(source)) break;
    if (source->TypeKind() == cct_KIND_SELECT) {
      auto* inner = cct_As<cct_SelectType>(source);
      // While a parse runs an instance that is not loaded yet is taken as
      // a placeholder, by its entry, like a reference read from the file.
      const int byName = cct_ParseGuard::Active() ? 1 : 0;
      cct_Type* next = inner && inner != this ? inner->Get(byName, 1) : nullptr;
      // The previous holder may be inner itself, so it is disposed of after its member has been
      // fetched.
      Dispose(unwrapped);
      unwrapped = next;
      source = next;
    } else {
      source = nullptr;
    }
  }
  // TakeMember has made its own copy, added its own reference or kept the scope entry, so the last
  // holder is no longer needed.
  Dispose(unwrapped);
}

bool cct_SelectType::TakeMember(const cct_Type* source) {
  // The tags are set before the value is stored, and the caller must have released the old member,
  // because ReleaseMember reads them to decide what to free.
  memberTypeID = source->TypeID();
  memberKind = source->TypeKind();
  // A holder of a schema type is what a typed parameter gives; a plain
  // value, a literal of the generic enumeration among them, has a built-in
  // identifier.
  typed_ = memberTypeID >= 1000 && memberTypeID <= 2999;
  ClearFlag(cct_UNSET);
  switch (memberKind) {
    case cct_KIND_PLACEHOLDER: {
      auto* placeholder = cct_As<cct_Instance>(source);
      const char* name = placeholder ? placeholder->InstanceName() : nullptr;
      cct_Scope* scope = placeholder ? placeholder->OwningScope() : nullptr;
      cct_ScopeEntry* entry = nullptr;
      if (name && scope) {
        entry = scope->Lookup(name, 0);
        // Reserves the name, so that an instance loaded under it later is found through this
        // entry.
        if (!entry) entry = scope->NameEntry(name);
      }
      if (!entry) {
        cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kSource)
            << " : cct_SelectType::Set()." << "\n   Incomplete forwardref.";
        // The select is left half set here; Set passes null on and its next pass clears it.
        return false;
      }
      value.entry = entry;
      SetFlag(cct_BY_ENTRY);
      // From here on a placeholder is treated like any instance kept by entry, so the other
      // methods need no case for it. memberTypeID keeps the placeholder's identifier.
      memberKind = cct_KIND_INSTANCE;
      return true;
    }
    case cct_KIND_INSTANCE: {
      auto* instance = cct_As<cct_Instance>(source);
      if (!instance) break;
      // A registered instance is reached through its entry without a counted reference; one
      // without an entry needs the reference to stay alive.
      if (instance->IsRegistered()) {
        value.entry = instance->Entry();
        SetFlag(cct_BY_ENTRY);
      } else {
        value.instance = const_cast<cct_Instance*>(instance);
        instance->AddReference();
      }
      return true;
    }
    case cct_KIND_INTEGER:
    case cct_KIND_BOOLEAN:
      // The value is narrowed to 32 bits.
      value.integer = static_cast<int32_t>(source->GetInteger());
      return true;
    case cct_KIND_REAL:
      value.real = source->GetReal();
      return true;
    case cct_KIND_LOGICAL: {
      auto* logical = cct_As<cct_LogicalType>(source);
      value.integer = static_cast<int32_t>(logical ? logical->GetLogical() : source->GetInteger());
      return true;
    }
    case cct_KIND_STRING:
    case cct_KIND_BINARY:
      // An own copy, which ReleaseMember frees.
      value.text = cct_StrDup(source->GetString());
      return true;
    case cct_KIND_ENUMERATION:
      TakeEnumeration(source);
      return true;
    case cct_KIND_SELECT:
      // Not an error and not reported: Set recognizes the select by its kind and unwraps it.
      return false;
    default:
      break;
  }
  // Saved for the report, because ReleaseMember sets memberTypeID to 0.
  int id = memberTypeID;
  ReleaseMember();
  cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kSource)
      << " : cct_SelectType::Set()." << "\n   Unsupported type. TypeID = " << id;
  return false;
}

// Resolves a generic literal to a member enumeration by creating a holder for each candidate type
// and searching its enumerators. An enumeration that already has a schema type is stored by its
// index at once.
void cct_SelectType::TakeEnumeration(const cct_Type* source) {
  const char* text = source->GetString();
  if (memberTypeID != cct_ID_ENUMERATION || !text) {
    value.integer = static_cast<int32_t>(source->GetInteger());
    return;
  }
  // A literal read from the file: the first enumeration among the members
  // that knows it wins.
  std::string chosen;
  bool found = false;
  const int* allowed = AllowedTypeIDs();
  // If 1003 and 1007 are both allowed and both know "red", the member becomes 1003 with its own
  // index for "red", and 1007 just causes the warning. The search goes on after a hit so that such
  // an overlap is noticed.
  for (const int* a = allowed; a && *a; ++a) {
    // Identifiers outside the schema range cannot name one of these enumerations, so no holder is
    // made for them.
    if (*a < 1000 || *a > 2999) continue;
    cct_Type* holder = CreateType(*a);
    if (!holder) {
      cct_ReportUnknownType(kSource, "cct_SelectType::Set()", *a);
      continue;
    }
    if (auto* enumeration = cct_As<cct_EnumType>(holder)) {
      int entries = enumeration->EntryCount();
      for (int i = 0; i < entries; ++i) {
        const char* entry = enumeration->EntryName(i);
        if (!entry || std::strcmp(entry, text) != 0) continue;
        if (!found) {
          found = true;
          // Copied, since the holder is deleted at the end of this pass and the name is still
          // wanted for a later warning.
          chosen = cct_OrEmpty(enumeration->TypeName());
          // With this the field counts as an index and no longer as a text. typed_ was settled
          // before and stays false, so the value is written without its type name.
          memberTypeID = *a;
          value.integer = i;
        } else {
          cct_Diagnostics().Begin(cct_PROGRAM_BUG).Text(" : Ambiguous enumeration entry")
              << " for select type " << cct_OrEmpty(TypeName()) << " '." << text << ".'. Taking "
              << "enumeration type '" << chosen << "' as select entry.";
        }
        // Leaves the search in this type alone; the next allowed type is still examined.
        break;
      }
    }
    delete holder;
  }
  // Kept as text under the generic identifier, which is how Get and ReleaseMember recognize it.
  if (!found) value.text = cct_StrDup(text);
}

cct_Type* cct_SelectType::Get(int makePlaceholder, int addRef) const {
  if (!IsSet()) return nullptr;
  if (memberKind == cct_KIND_INSTANCE) {
    cct_Instance* instance = nullptr;
    if (flags & cct_BY_ENTRY) {
      cct_ScopeEntry* entry = value.entry;
      if (!entry) return nullptr;
      if (!entry->instance && makePlaceholder) {
        instance = new cct_Instance;
        instance->SetFlag(cct_PLACEHOLDER | cct_TEMPORARY);
        instance->ScopeEntry(entry);
      } else {
        if (!entry->instance && entry->Scope()) entry->Scope()->Lookup(entry->name, 1);
        instance = cct_As<cct_Instance>(entry->instance);
      }
    } else {
      instance = value.instance;
      if (makePlaceholder && !instance) {
        cct_Diagnostics().Begin(cct_PROGRAM_BUG).Text(kSource)
            << " : cct_SelectType::Get()" << "\n   Can not return forwardref.";
        return nullptr;
      }
    }
    if (instance && addRef) instance->AddReference();
    return instance;
  }
  cct_Type* holder = CreateType(memberTypeID);
  if (!holder) {
    cct_ReportUnknownType(kSource, "cct_SelectType::Get()", memberTypeID);
    return nullptr;
  }
  holder->SetFlag(cct_TEMPORARY);
  bool generic = memberKind == cct_KIND_ENUMERATION && memberTypeID == cct_ID_ENUMERATION;
  if (memberKind == cct_KIND_SELECT) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kSource)
        << " : cct_SelectType::Set()" << "\n   Nested selects.";
  } else if (!cct_FillHolder(holder, memberKind, value, generic)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kSource)
        << " : cct_SelectType::Set()." << "\n   Unsupported type. TypeID = " << memberTypeID;
  }
  return holder;
}
