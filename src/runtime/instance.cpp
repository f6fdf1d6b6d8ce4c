/*
 * Implements the base behaviour of STEP entity instances: naming and registration, type tests,
 * filling from a parsed parameter list, checking, copying, lifetime and writing. One value field
 * carries the identity in three forms told apart by flags: a plain owned name, an owned record of
 * name and scope, or the scope entry of a registered instance. Naming and registration switch
 * between these forms, and release, killing and writing then depend on which one holds. Attributes
 * are reached by index through virtual methods, and the loops without a count run until
 * Attribute() returns null.
 */
#include "runtime/instance.h"

#include <cstdlib>
#include <cstring>

#include "runtime/containers.h"
#include "runtime/diagnostics.h"
#include "runtime/input_file.h"
#include "runtime/scope.h"
#include "runtime/writer.h"

namespace {

const char kInstanceSource[] = "libcore\\src\\instance";

// Callers reach these operations through pointers that may be null. The
// compiler may assume `this` is never null and drop a plain test, so the
// pointer is passed through an opaque step first.
template <class T>
T* Opaque(T* pointer) {
  // The empty assembly claims to read and rewrite the pointer, so the compiler has to forget what
  // it assumed about it and keep the null test that follows.
  asm volatile("" : "+r"(pointer));
  return pointer;
}

[[noreturn]] void NullThis(const char* where) {
  cct_Diagnostics().Begin(cct_ERROR + cct_NULL_THIS).Text(where);
  cct_GenericException().Raise();
}

void UnregisteredWrite(const char* operation) {
  cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
      << kInstanceSource << ") " << operation << "\n   Can't write STEP data for unregistered instance.";
}

// A missing name matches nothing, not even another missing name, so Copy() never pairs two
// attributes that have no names.
bool SameName(const char* a, const char* b) { return a && b && std::strcmp(a, b) == 0; }

}  // namespace

cct_Instance::cct_Instance() : cct_Type(kFamily) {}

// The own name is a copy in the holders' memory: placeholders are named and
// dropped for nearly every reference a file makes.
cct_Instance::~cct_Instance() { DropOwnName(); }

// A registered instance owns nothing here, so its entry pointer is left as it is. Otherwise the
// text goes before the record, because with cct_SCOPED set the record is what holds the name
// pointer.
void cct_Instance::DropOwnName() {
  if (flags & cct_BY_ENTRY) return;
  cct_FreePoolText(OwnName());
  if (Unregistered* own = Own()) cct_DropPooled(own);
  flags &= static_cast<uint16_t>(~cct_SCOPED);
  value.pointer = nullptr;
}

const char* cct_Instance::TypeName() const { return "INSTANCE"; }
int cct_Instance::TypeID() const { return cct_ID_INSTANCE; }
int cct_Instance::TypeKind() const { return (flags & cct_PLACEHOLDER) ? cct_KIND_PLACEHOLDER : cct_KIND_INSTANCE; }

// These defaults describe an instance without attributes or supertypes: Attribute(0) is already
// null, which ends the attribute loops at once, and null supertype lists make both HasSupertype()
// tests answer 0.
const char* const* cct_Instance::SupertypeNames() const { return nullptr; }
int cct_Instance::AttributeCount() const { return 0; }
cct_Type* cct_Instance::Attribute(int) { return nullptr; }
int cct_Instance::FirstOwnAttribute() const { return 0; }
const char* cct_Instance::AttributeName(int) const { return nullptr; }
const int* cct_Instance::SupertypeIDs() const { return nullptr; }
const char* cct_Instance::NamePrefix() const { return nullptr; }

void cct_Instance::ProcessParameter(const cct_Type*) {
  ReportTexts(0, "(instance)cct_Instance::ProcessParameter(...) --- this function is not implemented\n");
}

// ------------------------------------------------------------------ naming

const char* cct_Instance::InstanceName() const {
  // The flag has to be tested before the value is read, since the same field is an entry, a record
  // or a bare text. An instance that was never named gives null.
  if (flags & cct_BY_ENTRY) return value.entry ? value.entry->name : nullptr;
  if (Unregistered* own = Own()) return own->name;
  return value.text;
}

// Names an unregistered instance only. A registered one takes its name from its scope entry, so a
// new name is reported and dropped, while a null name raises.
void cct_Instance::InstanceName(const char* name) {
  if (!Opaque(this)) NullThis("(instance)cct_Instance::InstanceName()");
  if (!name) {
    cct_Diagnostics().Begin(cct_NULL_PARAMETER).Text("(instance)cct_Instance::InstanceName(const char *name)");
    cct_GenericException().Raise();
  }
  if (IsRegistered()) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
        << kInstanceSource << ") " << "cct_Instance::InstanceName()"
        << "\n--- The instance is already registered under the name" << "\n    '" << cct_OrEmpty(InstanceName())
        << "'. The desired new name is" << "\n    '" << name << "'.";
    return;
  }
  // Copy first, free second: the argument may be this instance's own current name, as handed out
  // by InstanceName().
  char* copy = cct_PoolText(name);
  char*& own = OwnName();
  cct_FreePoolText(own);
  own = copy;
  flags &= static_cast<uint16_t>(~cct_UNSET);
}

// A null entry detaches the instance and leaves it without name or scope; any other entry
// registers it. Moving to another entry takes a detach first, as a second registration is reported
// and ignored.
void cct_Instance::ScopeEntry(cct_ScopeEntry* entry) {
  if (!entry) {
    // This call does nothing for a registered instance, so the flag and the entry pointer are
    // cleared separately below.
    DropOwnName();
    flags &= static_cast<uint16_t>(~(cct_BY_ENTRY | cct_UNSET));
    value.pointer = nullptr;
    return;
  }
  if (IsRegistered()) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
        << kInstanceSource << ") " << "cct_Instance::ScopeEntry(cct_Scope::Entry)" << "\n--- The Instance '"
        << cct_OrEmpty(InstanceName()) << "' has" << "\n    already been registered.";
    return;
  }
  // Has to run before the entry is stored: cct_BY_ENTRY is not set yet, and the value would be
  // freed as an owned name.
  DropOwnName();
  value.entry = entry;
  flags &= static_cast<uint16_t>(~cct_UNSET);
  flags |= cct_BY_ENTRY;
}

void cct_Instance::SetScope(cct_Scope* s) {
  if (flags & cct_BY_ENTRY) return;
  if (Unregistered* own = Own()) {
    own->scope = s;
    return;
  }
  // The record is made only for the first real scope, so an instance without one keeps just its
  // name pointer. A later null scope clears the field but keeps the record.
  if (!s) return;
  // Ownership of the name text moves into the record without a copy; from here on the value must
  // be read through Own(), which cct_SCOPED announces.
  value.pointer = cct_MakePooled<Unregistered>(Unregistered{value.text, s});
  flags |= cct_SCOPED;
}

cct_Scope* cct_Instance::OwningScope() const {
  if (flags & cct_BY_ENTRY) return value.entry ? value.entry->Scope() : nullptr;
  Unregistered* own = Own();
  return own ? own->scope : nullptr;
}

// ------------------------------------------------------------ type tests

int cct_Instance::HasSupertype(const char* name) const {
  if (!Opaque(this)) NullThis("(instance)cct_Instance::HasSupertype()");
  const char* const* names = SupertypeNames();
  if (!name || !names) return 0;
  // The list ends at a null pointer or at an empty string.
  for (; *names && **names; ++names)
    if (std::strcmp(*names, name) == 0) return 1;
  return 0;
}

// The list is ended by 0, so a typeID of 0 is never found.
int cct_Instance::HasSupertype(int typeID) const {
  if (!Opaque(this)) NullThis("(instance)cct_Instance::HasSupertype()");
  const int* ids = SupertypeIDs();
  if (!ids) return 0;
  for (; *ids; ++ids)
    if (*ids == typeID) return 1;
  return 0;
}

// Combines two results: n from the name test, where -1 refuses at once, and k from the kind of the
// source. A placeholder gets k = 2 without a look at its type, an instance gets 1 if this type is
// among its supertypes, and other kinds keep 0.
int cct_Instance::TestCompatibility(const cct_Type* source) const {
  if (!Opaque(this)) NullThis("(instance)cct_Instance::TestCompatibility()");
  int n = NameResult(source);
  if (n == -1) return 0;
  int k = 0;
  switch (source->TypeKind()) {
    case cct_KIND_PLACEHOLDER:
      k = 2;
      break;
    case cct_KIND_ENTITY: {
      // A reference stands for its target; one that leads nowhere fits no
      // entity type. The reference lent for the test is handed back without
      // the consequences of a release.
      auto target = cct_As<cct_Instance>(source->GetTypePtr());
      if (!target) return 0;
      int result = TestCompatibility(target);
      // Only the count goes down. Release() would delete an unregistered target on reaching 0, or
      // defer a registered one to its scope.
      if (target->refcount > 0) --target->refcount;
      return result;
    }
    case cct_KIND_INSTANCE: {
      auto instance = cct_As<cct_Instance>(source);
      k = instance ? instance->HasSupertype(TypeName()) : 0;
      break;
    }
    default:
      break;
  }
  return cct_CombineCompatibility(n, k);
}

// -------------------------------------------------------- filling, checks

cct_ParameterInspector cct_InspectParameter = nullptr;

void cct_Instance::ProcessAttributeList(const cct_LinkList<cct_LinkNode>* list, const cct_InputFile* file) {
  if (!Opaque(this)) NullThis("(instance)cct_Instance::ProcessAttributeList()");
  if (!list) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text("(instance)cct_Instance::ProcessAttributeList()");
    return;
  }
  // For kind 19 the list holds only the type's own attributes: if FirstOwnAttribute() is 6, the
  // first parameter goes to attribute 6.
  int i = TypeKind() == 19 ? FirstOwnAttribute() : 0;
  cct_Type* attribute = Attribute(i);
  const cct_DiagnosticScope keep;
  cct_DiagnosticContext& context = cct_Diagnostics().context;
  context.instance = this;
  for (const cct_LinkNode* node = list->head; node; node = node->next) {
    auto parameter = static_cast<const cct_Type*>(node->data);
    context.attribute = i;
    // A null or derived parameter assigns nothing but still uses up its position: with a derived
    // second parameter of three, attributes 0 and 2 are filled and 1 stays as it was.
    if (parameter && !(parameter->flags & cct_DERIVED)) {
      if (!attribute) {
        cct_Diagnostics().Begin(cct_READING_STEP).Location(file).Text("Too many parameters for entity ")
            << cct_OrEmpty(TypeName()) << ".";
        return;
      }
      // The inspector sees the parameter before the compatibility test, so also one that is then
      // refused.
      if (cct_InspectParameter) cct_InspectParameter(this, i, attribute, parameter);
      if (attribute->TestCompatibility(parameter))
        attribute->ProcessParameter(parameter);
      else
        cct_Diagnostics().Begin(cct_ERROR + cct_COMPATIBILITY_FAILED).Location(file).Text("for entity ")
            << cct_OrEmpty(TypeName()) << "::" << cct_OrEmpty(AttributeName(i)) << " := "
            << cct_OrEmpty(parameter->TypeName()) << ".";
    }
    attribute = Attribute(++i);
  }
  context.attribute = -1;
  // Looks only at the attribute following the last parameter.
  if (attribute && !(attribute->flags & cct_OPTIONAL))
    cct_Diagnostics().Begin(cct_READING_STEP).Location(file).Text("Not enough attributes for entity ")
        << cct_OrEmpty(TypeName()) << ".";
}

// Reports each unset attribute that is not optional and returns their number. It looks at this
// instance alone and does not descend.
int cct_Instance::TestAllSet() {
  if (!Opaque(this)) NullThis("(instance)cct_Instance::TestAllSet()");
  int unset = 0;
  int count = AttributeCount();
  const cct_DiagnosticScope keep;
  cct_DiagnosticContext& context = cct_Diagnostics().context;
  context.instance = this;
  for (int i = 0; i < count; ++i) {
    const cct_Type* attribute = Attribute(i);
    if (!attribute || attribute->IsSet() || (attribute->flags & cct_OPTIONAL)) continue;
    ++unset;
    context.attribute = i;
    const char* name = InstanceName();
    std::ostream& os = cct_Diagnostics().Begin(cct_UNSET_NON_OPTIONAL).Text(name ? " (" : "( ");
    os << cct_OrEmpty(attribute->TypeName()) << ")\n"
       << cct_OrEmpty(TypeName()) << "::" << cct_OrEmpty(AttributeName(i));
    if (name)
      os << " in instance " << name;
    else
      os << " in instance.";
  }
  return unset;
}

// Works in two passes: Check(1) marks and examines, Check(0) takes the marks away again. The
// result is 1 in either case; what was found is in the diagnostics.
int cct_Instance::Check(int enter) {
  if (!enter) {
    if (!(flags & cct_VISITING)) return 1;
    // Cleared before descending, so that a cycle leading back here stops at the test above and the
    // reference is dropped only once.
    flags &= static_cast<uint16_t>(~cct_VISITING);
    int count = AttributeCount();
    for (int i = 0; i < count; ++i) {
      cct_Type* attribute = Attribute(i);
      if (attribute && !(attribute->flags & cct_DERIVED) && (attribute->flags & cct_VISITING)) attribute->Check(0);
    }
    // An unregistered instance belongs to whoever holds it; the walk only
    // borrowed it and must not delete it.
    if (IsRegistered())
      Release();
    else if (refcount > 0)
      --refcount;
    return 1;
  }
  if (flags & cct_VISITING) return 1;
  flags |= cct_VISITING;
  // Held until the matching Check(0), so that the instance outlives the walk between the two
  // passes.
  AddReference();
  cct_Scope* owningScope = OwningScope();
  // A file is set only for a registered instance, which is what allows Entry()->line to be read
  // below.
  const cct_InputFile* file = IsRegistered() && owningScope ? owningScope->owner : nullptr;
  int count = AttributeCount();
  for (int i = 0; i < count; ++i) {
    cct_Type* attribute = Attribute(i);
    if (!attribute || (attribute->flags & (cct_DERIVED | cct_VISITING))) continue;
    if (!attribute->IsSet()) {
      if (attribute->flags & cct_OPTIONAL) continue;
      std::ostream& os = cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text("In instance ");
      os << cct_OrEmpty(InstanceName());
      if (file)
        os << ", defined in file " << cct_OrEmpty(file->path) << " in line " << Entry()->line << ". The attribute "
           << cct_OrEmpty(AttributeName(i)) << " is not OPTIONAL and not set.";
      continue;
    }
    if (attribute->Check(1)) continue;
    std::ostream& os = cct_Diagnostics().Begin(0).Text(" In instance ");
    os << cct_OrEmpty(InstanceName());
    if (file) os << ", defined in file " << cct_OrEmpty(file->path) << " in line " << Entry()->line << ".";
    os << " Attribute Name is " << cct_OrEmpty(AttributeName(i)) << ".";
  }
  return 1;
}

// ------------------------------------------------------- copy, life cycle

void cct_Instance::Copy(const cct_Type* source) {
  if (!source) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text("(")
        << kInstanceSource << ") " << "cct_Instance::Copy()";
    return;
  }
  auto from = cct_As<cct_Instance>(source);
  int i = 0;
  bool matched = false;
  // Pairs attributes by name, with j over this instance and i over the source. The source is
  // searched onward from the last match and again from its start when it runs out. With (a, b)
  // here and (b, a) there, a is found at 1, the search wraps, and b is found at 0.
  for (int j = 0; Attribute(j);) {
    const cct_Type* theirs = from ? from->Attribute(i) : nullptr;
    if (!theirs) {
      // A whole pass without a match means attribute j has no counterpart. Requiring a match
      // before each restart also guarantees the loop ends. Attributes copied before this point
      // keep their new values.
      if (!matched) {
        cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
            << kInstanceSource << ") " << "cct_Instance::Copy()." << "--- The instances are not compatible.";
        return;
      }
      i = 0;
      matched = false;
      continue;
    }
    if (SameName(AttributeName(j), from->AttributeName(i))) {
      cct_Type* mine = Attribute(j);
      if (!theirs->IsSet())
        mine->Unset();
      else if (mine != theirs)
        mine->Copy(theirs);
      ++j;
      matched = true;
    }
    ++i;
  }
}

// At the last reference an unregistered instance is deleted, so the caller must not touch it
// afterwards. A registered one is handed to its scope instead.
void cct_Instance::Release() {
  if (refcount == 0) return;
  if (--refcount > 0) return;
  if (!IsRegistered()) {
    delete this;
    return;
  }
  // The flag keeps an instance from being deferred twice, and a modified one is not deferred at
  // all.
  if ((flags & cct_RELEASED) || IsModified()) return;
  flags |= cct_RELEASED;
  if (cct_Scope* s = OwningScope()) s->Defer(this);
}

// A positive answer is kept in the instance's own flag; a negative one is worked out anew on the
// next call.
int cct_Instance::IsModified() {
  if (flags & cct_MODIFIED) return 1;
  int count = AttributeCount();
  for (int i = 0; i < count; ++i) {
    const cct_Type* attribute = Attribute(i);
    if (attribute && (attribute->flags & cct_MODIFIED)) {
      flags |= cct_MODIFIED;
      return 1;
    }
  }
  return 0;
}

void cct_Instance::Kill() {
  if (!Opaque(this)) NullThis("(instance)cct_Instance::Kill()");
  if (!IsRegistered() && !OwningScope()) {
    delete this;
    return;
  }
  // A placeholder that is registered or has a scope is left unmarked.
  if (TypeKind() != cct_KIND_INSTANCE) return;
  flags |= cct_KILLED;
  cct_Scope* s = OwningScope();
  if (!s) return;
  if (s->owner)
    s->owner->Kill(0);
  else
    s->Defer(this);
}

// ---------------------------------------------------------------- writing

// A value that cannot be written still takes its place, so that the line
// stays valid: as unset.
void cct_Instance::WriteP21(std::ostream& os) const {
  if (!IsRegistered() || !value.entry) {
    UnregisteredWrite("cct_Instance::WriteP21()");
    cct_Put(os, '$');
    return;
  }
  WriteName(os);
}

// Needs a non-null entry, which both callers test first. The scope may translate the name; without
// a scope, an entry named 12 is written as #12.
void cct_Instance::WriteName(std::ostream& os) const {
  cct_Scope* s = value.entry->Scope();
  cct_Put(os, '#');
  cct_Put(os, s ? s->Translate(value.entry->name) : value.entry->name);
}

// Attributes are written in index order up to the first null one, giving NAME(a,b), or NAME() when
// there are none.
void cct_Instance::WriteP21Record(std::ostream& os) const {
  cct_PutUpper(os, TypeName());
  cct_Put(os, '(');
  for (int i = 0; const cct_Type* attribute = Attribute(i); ++i) {
    if (i > 0) cct_Put(os, ',');
    attribute->WriteP21(os);
  }
  cct_Put(os, ')');
}

void cct_Instance::WriteP21Instance(std::ostream& os) {
  if (!IsRegistered() || !value.entry) {
    UnregisteredWrite("cct_Instance::WriteP21Instance()");
    return;
  }
  // Unset attributes are reported, but the record is written all the same.
  TestAllSet();
  WriteName(os);
  cct_Put(os, '=');
  WriteP21Record(os);
  cct_Put(os, ";\n", 2);
}
