#include "runtime/entity_type.h"

#include <cstdlib>
#include <cstring>

#include "runtime/diagnostics.h"
#include "runtime/holder_util.h"
#include "runtime/input_file.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "runtime/writer.h"

namespace {

const char kSource[] = "libcore\\src\\ccType";

// The entry for a name in a scope, reserving the name when the scope does
// not know it yet, so that the instance can be loaded under it later.
cct_ScopeEntry* EntryFor(cct_Scope* scope, const char* name) {
  cct_ScopeEntry* entry = scope->Lookup(name, 0);
  return entry ? entry : scope->NameEntry(name);
}

}  // namespace

cct_EntityType::~cct_EntityType() { DropDirect(); }

const char* cct_EntityType::TypeText() const { return nullptr; }

cct_NamedEntityType::cct_NamedEntityType(const char* text, bool copy)
    : owned_(copy && text), text_(owned_ ? cct_StrDup(text) : text) {}

cct_NamedEntityType::~cct_NamedEntityType() {
  if (owned_) std::free(const_cast<char*>(text_));
}

bool cct_EntityType::IsDirect() const {
  // The flags are tested first because value holds an instance pointer in this state and an entry
  // pointer in the other.
  return !(flags & (cct_UNSET | cct_BY_ENTRY)) && value.instance;
}

bool cct_EntityType::IsByEntry() const {
  return !(flags & cct_UNSET) && (flags & cct_BY_ENTRY) && value.entry;
}

void cct_EntityType::DropDirect() {
  if (IsDirect()) {
    cct_Instance* held = value.instance;
    // The pointer is cleared before Release, so this object no longer counts as direct while the
    // target may be going away. The flags stay as they were; the caller must then store a new
    // target or call Clear.
    value.pointer = nullptr;
    held->Release();
  }
}

void cct_EntityType::Clear() {
  // Releases nothing, so a direct reference has to be dropped beforehand or its count is lost.
  value.pointer = nullptr;
  ClearFlag(cct_BY_ENTRY);
  SetFlag(cct_UNSET);
}

// Combines the result for the names, n, with a result k for the target. Here k = 2 stands for a
// target whose type cannot be told yet, 1 for the same type, and an instance is asked for its
// supertypes.
int cct_EntityType::TestCompatibility(const cct_Type* source) const {
  int n = NameResult(source);
  if (n == -1) return 0;
  int k = 0;
  switch (source->TypeKind()) {
    case cct_KIND_PLACEHOLDER:
      k = 2;
      break;
    case cct_KIND_INSTANCE:
      if (auto* instance = cct_As<cct_Instance>(source)) k = instance->HasSupertype(TypeName());
      break;
    case cct_KIND_ENTITY: {
      auto* other = cct_As<cct_EntityType>(source);
      if (!other) break;
      const char* name = other->ReferencedName();
      if (!name) {
        k = 2;
        break;
      }
      const char* mine = TypeName();
      const char* theirs = other->TypeName();
      // Either the same type name or the same identifier is enough, and the target is then not
      // looked up at all.
      if ((mine && theirs && std::strcmp(mine, theirs) == 0) || TypeID() == other->TypeID()) {
        k = 1;
        break;
      }
      cct_Scope* scope = other->ReferencedScope();
      if (scope && scope->Contains(name)) {
        // The look-up holds a reference for us; the answer about the target
        // stands as it is.
        cct_Instance* target = scope->Instance(name, 0);
        // The scope knows the name but yields no instance, which counts as incompatible rather
        // than undecided.
        if (!target) return 0;
        int result = TestCompatibility(target);
        target->Release();
        return result;
      }
      k = 2;
      break;
    }
    default:
      break;
  }
  return cct_CombineCompatibility(n, k);
}

void cct_EntityType::Unset() {
  DropDirect();
  Clear();
}

void cct_EntityType::ProcessParameter(const cct_Type* source) {
  if (cct_ReportedNullSource(source, "cct_EntityType::ProcessParameter (const cct_Type *)")) return;
  Set(source);
}

void cct_EntityType::WriteP21(std::ostream& os) const {
  if (flags & cct_UNSET) {
    cct_Put(os, '$');
    return;
  }
  // A target held directly that has been registered since can be named.
  cct_Instance* direct = IsDirect() ? value.instance : nullptr;
  // An entry "13" is written as # followed by what its scope translates "13" to, or by 13 itself
  // when there is no scope. The target need not be loaded for this.
  if (IsByEntry() || (direct && direct->IsRegistered())) {
    cct_Scope* scope = ReferencedScope();
    const char* name = ReferencedName();
    cct_Put(os, '#');
    cct_Put(os, scope ? scope->Translate(name) : name);
    return;
  }
  cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kSource)
      << " : cct_EntityType::WriteP21()." << "\n   Can't write STEP data for unregistered instance.";
  // The line stays valid with the value written as unset.
  cct_Put(os, '$');
}

int cct_EntityType::Check(int enter) {
  if (!enter) {
    // Leaving clears the mark here and in the target, so that a later check starts afresh.
    ClearFlag(cct_VISITING);
    if (IsSet())
      if (cct_Instance* target = Instance(0)) target->Check(0);
    return 1;
  }
  SetFlag(cct_VISITING);
  // An unset reference passes.
  if (!IsSet()) return 1;
  cct_Instance* target = Instance(0);
  if (!target) {
    std::ostream& os = cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text("for cct_EntityType ");
    os << cct_OrEmpty(TypeName()) << ". Could not find instance" << cct_OrEmpty(ReferencedName()) << ".";
    cct_Scope* scope = ReferencedScope();
    if (scope && scope->owner)
      os << " The instance was searched for in file " << cct_OrEmpty(scope->owner->path) << ".";
    return 0;
  }
  if (!target->HasSupertype(TypeID())) {
    cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text("for cct_EntityType ")
        << cct_OrEmpty(TypeName()) << ". Incompatible entry " << cct_OrEmpty(ReferencedName()) << " of type "
        << cct_OrEmpty(target->TypeName()) << ".";
    return 0;
  }
  // A target already marked is being checked further up or has been visited, so it counts as good;
  // this ends cycles of instances that refer to each other.
  if (target->HasFlag(cct_VISITING) || target->Check(1)) return 1;
  // Code 0 adds a line to the report that the failed target has begun.
  cct_Diagnostics().Begin(0).Text("\nThe instance is referenced by an cct_EntityType (")
      << cct_OrEmpty(TypeName()) << ").";
  return 0;
}

// The result carries a reference that the caller has to release; it is null for an unset or
// unresolved target.
cct_Type* cct_EntityType::GetTypePtr() const { return Instance(1); }

void cct_EntityType::Copy(const cct_Type* source) {
  auto* other = cct_As<cct_EntityType>(source);
  if (!other) {
    Set(source);
    return;
  }
  if (other == this) return;
  // The entry is shared as it is, so copying does not load the target. A direct or unset source
  // goes through Set below, which receives a plain instance or null and therefore does not come
  // back here.
  if (other->IsByEntry()) {
    MarkModified();
    DropDirect();
    value.entry = other->value.entry;
    SetFlag(cct_BY_ENTRY);
    ClearFlag(cct_UNSET);
    return;
  }
  Set(other->Instance(0));
}

const int* cct_EntityType::AllowedTypeIDs() const { return nullptr; }

void cct_EntityType::Set(const cct_Type* source) {
  MarkModified();
  if (auto* other = cct_As<cct_EntityType>(source)) {
    // Another reference: take over what it refers to.
    Copy(other);
    return;
  }
  if (source == value.instance && IsDirect()) return;
  DropDirect();
  if (!source) {
    Clear();
    return;
  }
  const cct_Instance* instance = cct_As<cct_Instance>(source);
  int kind = source->TypeKind();
  if (!instance || (kind != cct_KIND_PLACEHOLDER && kind != cct_KIND_INSTANCE)) {
    Clear();
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kSource)
        << " : cct_EntityType::Set()." << "\n   Unsupported type. TypeID = " << source->TypeID();
    return;
  }
  if (kind == cct_KIND_PLACEHOLDER) {
    RegisterForwardref(instance->InstanceName(), instance->OwningScope());
    return;
  }
  ClearFlag(cct_UNSET);
  if (instance->IsRegistered()) {
    SetFlag(cct_BY_ENTRY);
    value.entry = instance->Entry();
    return;
  }
  ClearFlag(cct_BY_ENTRY);
  value.instance = const_cast<cct_Instance*>(instance);
  instance->AddReference();
}

void cct_EntityType::RegisterForwardref(const char* name, cct_Scope* scope) {
  // Drops the old target first, so each early return below leaves the reference unset.
  Set(nullptr);
  if (!name || !scope) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text(kSource)
        << " : cct_EntityType::RegisterForwardref().";
    return;
  }
  cct_ScopeEntry* entry = EntryFor(scope, name);
  if (!entry) return;
  value.entry = entry;
  ClearFlag(cct_UNSET);
  SetFlag(cct_BY_ENTRY);
}

cct_Instance* cct_EntityType::Instance(int addRef) const {
  cct_Instance* instance = nullptr;
  if (IsByEntry()) {
    cct_ScopeEntry* entry = value.entry;
    if (!entry->instance && entry->Scope()) entry->Scope()->Lookup(entry->name, 1);
    instance = cct_As<cct_Instance>(entry->instance);
  } else if (IsDirect()) {
    instance = value.instance;
  }
  if (instance && addRef) instance->AddReference();
  return instance;
}

cct_Instance* cct_EntityType::DirectInstance(int noAddRef) const {
  if (!IsDirect()) return nullptr;
  // The argument works the other way round from that of Instance: 0 adds a reference. A target
  // kept by entry gives null, even when it is loaded.
  if (!noAddRef) value.instance->AddReference();
  return value.instance;
}

cct_ScopeEntry* cct_EntityType::Entry() const { return IsByEntry() ? value.entry : nullptr; }

const char* cct_EntityType::ReferencedName() const {
  if (IsByEntry()) return value.entry->name;
  if (IsDirect()) return value.instance->InstanceName();
  return nullptr;
}

cct_Scope* cct_EntityType::ReferencedScope() const {
  if (IsByEntry()) return value.entry->Scope();
  if (IsDirect()) return value.instance->OwningScope();
  return nullptr;
}

cct_Instance* cct_EntityType::operator->() const {
  cct_Instance* instance = Instance(0);
  if (!instance) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(ccType)cct_EntityType::operator ->")
        << "\n--- cct_EntityType is unset";
    // Raise throws, so the pointer returned below is not null.
    cct_NullPointerDereferenceException().Raise();
  }
  return instance;
}
