/*
 * Handles the elements that one- and two-dimensional aggregates keep in raw slots: testing,
 * storing, giving up, checking and writing them. The first entity element decides in
 * PreProcessEntity whether slots hold instance pointers or scope entries, and cct_BY_ENTRY then
 * tells the other methods how to read and release them. PutSlot and PutRaw store a value and give
 * up the one it replaces. The template at the end walks the native array by a linear index, so one
 * loop serves both shapes.
 */
#include "runtime/aggregate.h"

#include <cstring>

#include "runtime/aggregate_parts.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/instance.h"
#include "runtime/scope.h"
#include "runtime/writer.h"

using namespace cct_aggregate;

cct_BaseTypeDescriptor cct_DefaultDescriptor[2] = {
    {cct_KIND_EMPTY, 0, cct_UNBOUNDED, nullptr, 0},
    {0, 0, 0, nullptr, 0},
};

cct_BaseTypeDescriptor cct_DefaultDescriptor_2d[3] = {
    {cct_KIND_AGGREGATE, 0, cct_UNBOUNDED, nullptr, 0},
    {cct_KIND_EMPTY, 0, cct_UNBOUNDED, nullptr, 0},
    {0, 0, 0, nullptr, 0},
};

namespace {

// Slots are 1, 4 or 8 bytes wide; fixed-width moves for those.
bool SameBytes(const unsigned char* a, const unsigned char* b, int size) {
  // The copies through memcpy make no demand on the alignment of the slot bytes.
  switch (size) {
    case 8: {
      uint64_t x, y;
      std::memcpy(&x, a, 8);
      std::memcpy(&y, b, 8);
      return x == y;
    }
    case 4: {
      uint32_t x, y;
      std::memcpy(&x, a, 4);
      std::memcpy(&y, b, 4);
      return x == y;
    }
    case 1:
      return *a == *b;
    default:
      return std::memcmp(a, b, static_cast<size_t>(size)) == 0;
  }
}

void CopyBytes(unsigned char* to, const unsigned char* from, int size) {
  switch (size) {
    case 8: std::memcpy(to, from, 8); break;
    case 4: std::memcpy(to, from, 4); break;
    case 1: *to = *from; break;
    default: std::memcpy(to, from, static_cast<size_t>(size)); break;
  }
}

// What differs between the two shapes in shared code, mostly report texts, is kept in these
// tables; Operations() picks one by family.
const cct_AggregateOperations kOperations1d = {
    1,
    "cct_AggregateType_1d::SetType()",
    "cct_AggregateType_1d::_SetEnum()",
    "cct_AggregateType_1d::_SetSelect()",
    "cct_AggregateType_1d::_SetEntity()",
    "cct_AggregateType_1d::ElementHolder()",
    "cct_AggregateType_1d::ProcessParameter",
    "No entry in 1d-Aggregate ",
    "Wrong entry in 1d-Aggregate ",
};
const cct_AggregateOperations kOperations2d = {
    2,
    "cct_AggregateType_2d::SetType()",
    "cct_AggregateType_2d::_SetEnum()",
    "cct_AggregateType_2d::_SetSelect()",
    "cct_AggregateType_2d::_SetEntity()",
    "cct_AggregateType_2d::ElementHolder()",
    "cct_AggregateType_2d::ProcessParameter",
    "No entry in 2d-Aggregate ",
    "Wrong entry in 2d-Aggregate ",
};

}  // namespace

// ---------------------------------------------------------------- both classes

const cct_AggregateOperations& cct_AggregateType::Operations() const {
  return family == cct_Family::kAggregate2d ? kOperations2d : kOperations1d;
}

// Gathers two answers, e for an exact type match and k for a matching kind, and lets the
// compatibility mode weigh them. A REAL element of another type ID in a REAL aggregate has e 0 and
// k 1, which gives 0 in mode 0, -1 in mode 1 and 1 in mode 2.
int cct_AggregateType::TestCompatibility(const cct_Type* element) const {
  if (!element) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text(kAggr)
        << "\n   : cct_AggregateType::TestCompatibility(const cct_Type *).";
    return 0;
  }
  int mode = cct_CompatibilityMode();
  const int kind = element->TypeKind();
  if (mode == 2 && cct_IsAggregateKind(kind)) return 1;
  const cct_BaseTypeDescriptor* d = InnerDescriptor();
  int e = 0, k = 0;
  switch (d->elementKind) {
    // With e left at 0, an open element type is refused in mode 0, yields -1 in mode 1 and passes
    // in mode 2.
    case cct_KIND_EMPTY:
      k = 1;
      break;
    case cct_KIND_INTEGER:
    case cct_KIND_REAL:
    case cct_KIND_LOGICAL:
    case cct_KIND_ENUMERATION:
    case cct_KIND_STRING:
    case cct_KIND_BINARY:
    case cct_KIND_BOOLEAN:
      // Mode 2 decides by the kind alone.
      e = mode != 2 && element->TypeID() == d->elementTypeID;
      k = kind == d->elementKind;
      break;
    case cct_KIND_SELECT:
      e = k = 1;
      break;
    case cct_KIND_ENTITY:
      // A placeholder has no type to test yet, so it matches by kind alone; a real instance must
      // have the element type among its supertypes.
      switch (kind) {
        case cct_KIND_PLACEHOLDER:
          k = 1;
          break;
        case cct_KIND_INSTANCE:
          if (auto* instance = cct_As<cct_Instance>(element))
            e = k = instance->HasSupertype(d->elementTypeID);
          break;
        case cct_KIND_ENTITY:
          cct_Diagnostics().Begin(cct_ERROR + cct_MESSAGE).Text("(")
              << kAggr << ") " << "cct_AggregateType::TestCompatibility()" << "called whith EntityType.";
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
  switch (mode) {
    case 0: return e && k ? 1 : 0;
    case 1: return e ? (k ? 1 : 0) : (k ? -1 : 0);
    case 2: return k ? 1 : 0;
    default: return 0;
  }
}

const char* cct_AggregateType::TypeName() const { return "AGGREGATE"; }
int cct_AggregateType::TypeID() const { return cct_ID_AGGREGATE; }
int cct_AggregateType::TypeKind() const { return cct_KIND_AGGREGATE; }
int cct_AggregateType::Dimensions() const { return 0; }

bool cct_AggregateType::SlotFits(int size) const { return size == cct_ElementSize(ElementKind()); }

// Finds what an entity slot should hold: returns 1 for an instance pointer, 2 for a scope entry
// and 0 when the element is refused. Registered instances go in by entry, unregistered ones by
// pointer. It adds no reference itself.
int cct_AggregateType::PreProcessEntity(const cct_Type* element, void** slotValue) {
  if (!element) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text(kAggr)
        << "\n   : cct_AggregateType::PreProcessEntity().";
    return 0;
  }
  void* found = nullptr;
  int result = 0;
  switch (element->TypeKind()) {
    case cct_KIND_PLACEHOLDER: {
      auto* placeholder = cct_As<cct_Instance>(element);
      if (!placeholder) break;
      if (placeholder->IsRegistered()) {
        found = placeholder->Entry();
      } else {
        const char* name = placeholder->InstanceName();
        cct_Scope* scope = placeholder->OwningScope();
        if (name && scope) {
          // The 0 asks for the entry without loading the instance, so a name can be stored before
          // its definition is evaluated.
          cct_ScopeEntry* entry = scope->Lookup(name, 0);
          found = entry ? entry : scope->NameEntry(name);
        }
      }
      result = found ? 2 : 0;
      break;
    }
    case cct_KIND_INSTANCE: {
      auto* instance = cct_As<cct_Instance>(element);
      if (!instance) break;
      if (instance->IsRegistered()) {
        found = instance->Entry();
        result = 2;
      } else {
        found = const_cast<cct_Instance*>(instance);
        result = 1;
      }
      break;
    }
    case cct_KIND_ENTITY: {
      auto* reference = cct_As<cct_EntityType>(element);
      if (!reference || !reference->IsSet()) break;
      if (cct_ScopeEntry* entry = reference->Entry()) {
        found = entry;
        result = 2;
      } else if (cct_Instance* instance = reference->DirectInstance(1)) {
        // The reference for the slot is added when the slot is stored.
        found = instance;
        result = 1;
      }
      break;
    }
    default:
      break;
  }
  if (!result) return 0;
  // The first entity element decides whether instances or entries are kept.
  bool byEntry = result == 2;
  if (flags & cct_UNSET) {
    if (byEntry)
      SetFlag(cct_BY_ENTRY);
    else
      ClearFlag(cct_BY_ENTRY);
  } else if (byEntry != HasFlag(cct_BY_ENTRY)) {
    // One flag describes all slots, so the two forms cannot mix: after a first element kept by
    // entry, an unregistered instance is refused here. Otherwise SlotInstance would read one
    // pointer type as the other.
    return 0;
  }
  // A caller may pass null to learn just the result, but cct_BY_ENTRY has been set or cleared by
  // then if the aggregate was unset.
  if (slotValue) *slotValue = found;
  return result;
}

// Returns a borrowed pointer, with no reference added. Slots of an open element type hold a
// cct_Type object, which counts here if it is an instance.
cct_Instance* cct_AggregateType::SlotInstance(const void* slot, int load) const {
  if (!slot) return nullptr;
  int kind = ElementKind();
  if (kind != cct_KIND_ENTITY && kind != cct_KIND_EMPTY) return nullptr;
  void* p = ReadPointer(slot);
  if (!p) return nullptr;
  if (kind == cct_KIND_EMPTY) {
    auto* holder = static_cast<cct_Type*>(p);
    return holder->TypeKind() == cct_KIND_INSTANCE ? cct_As<cct_Instance>(holder) : nullptr;
  }
  if (!(flags & cct_BY_ENTRY)) return static_cast<cct_Instance*>(p);
  auto* entry = static_cast<cct_ScopeEntry*>(p);
  // Loading goes through the scope, and the entry is read again afterwards because the lookup may
  // have filled it. With load 0 an unloaded entry gives null.
  if (!entry->instance && load && entry->Scope()) entry->Scope()->Lookup(entry->name, 1);
  return cct_As<cct_Instance>(entry->instance);
}

// Loads the instance if need be; the caller owes a Release for each non-null result.
cct_Instance* cct_AggregateType::ElementInstance(const void* slot) const {
  cct_Instance* instance = SlotInstance(slot, 1);
  if (instance) instance->AddReference();
  return instance;
}

void cct_AggregateType::DestroySlot(unsigned char* slot, int size) {
  if (!SlotFits(size)) return;
  GiveUpSlot(slot, ElementKind());
  std::memset(slot, 0, static_cast<size_t>(size));
}

// Gives up n slots in one pass. arrayGoes says that the array itself is about to be freed, which
// spares zeroing slots that own nothing. A size that does not fit the element kind leaves
// everything untouched, since the bytes could not be read as pointers safely.
void cct_AggregateType::DestroySlots(unsigned char* slots, int64_t n, int size, bool arrayGoes) {
  if (!slots || n <= 0) return;
  const int kind = ElementKind();
  if (size != cct_ElementSize(kind)) return;
  // Entries belong to their scope: such slots own nothing either.
  if (!SlotKindOf(kind).giveUp || (kind == cct_KIND_ENTITY && (flags & cct_BY_ENTRY))) {
    if (!arrayGoes) std::memset(slots, 0, static_cast<size_t>(n) * static_cast<size_t>(size));
    return;
  }
  // Owning slots hold one pointer each; an empty one has nothing to give up.
  for (int64_t i = 0; i < n; ++i) {
    unsigned char* slot = slots + i * size;
    if (!ReadPointer(slot)) continue;
    GiveUpSlot(slot, kind);
    std::memset(slot, 0, static_cast<size_t>(size));
  }
}

// Shortcut for 8-byte slots: all-zero bytes mean there is no old value to give up, so the new
// bytes can go straight in.
bool cct_AggregateType::StoreInEmptySlot(unsigned char* slot, const unsigned char* bytes, int size) {
  if (size != 8) return false;
  uint64_t old;
  std::memcpy(&old, slot, sizeof old);
  if (old) return false;
  std::memcpy(slot, bytes, sizeof old);
  return true;
}

void cct_AggregateType::StoreSlot(unsigned char* slot, const unsigned char* bytes, int size) {
  if (StoreInEmptySlot(slot, bytes, size)) return;
  const int kind = ElementKind();
  StoreSlotOfKind(slot, bytes, size, kind, size == cct_ElementSize(kind));
}

// Bytes for an instance slot bring a reference that the slot takes over. Storing an instance the
// slot already holds would count it twice, so the extra reference is released; a different value
// first has the old one given up.
void cct_AggregateType::StoreSlotOfKind(unsigned char* slot, const unsigned char* bytes, int size, int kind,
                                        bool fits) {
  if (!SameBytes(slot, bytes, size)) {
    if (fits && SlotKindOf(kind).giveUp && ReadPointer(slot)) GiveUpSlot(slot, kind);
    CopyBytes(slot, bytes, size);
  } else if (kind == cct_KIND_ENTITY && !(flags & cct_BY_ENTRY) && fits) {
    // The same instance again: the slot already holds its reference.
    if (auto* instance = static_cast<cct_Instance*>(ReadPointer(slot))) instance->Release();
  }
}

// Carries out what a converter decided: kKeep leaves the slot alone, kZero empties it, and other
// outcomes store the bytes and mark the aggregate modified and set. kZero itself touches neither
// mark.
void cct_AggregateType::PutSlot(unsigned char* slot, Outcome outcome, const unsigned char* bytes, int size) {
  if (outcome == kKeep) return;
  const int kind = ElementKind();
  if (size != cct_ElementSize(kind)) {
    // Only a native resize behind the aggregate's back gets here.
    if (outcome == kZero) std::memset(slot, 0, static_cast<size_t>(size));
    return;
  }
  if (outcome == kZero) {
    // Zeros take the ordinary store path, so the old value is given up, while an already empty
    // slot compares equal and stays as it is.
    unsigned char zeros[kSlotBuffer] = {};
    StoreSlotOfKind(slot, zeros, size, kind, true);
    return;
  }
  MarkModified();
  if (!StoreInEmptySlot(slot, bytes, size)) StoreSlotOfKind(slot, bytes, size, kind, true);
  ClearFlag(cct_UNSET);
}

// A null element skips the converter and empties the slot.
void cct_AggregateType::PutConverted(const cct_Type* element, unsigned char* slot, int size, Converter convert) {
  unsigned char bytes[kSlotBuffer] = {};
  PutSlot(slot, element ? (this->*convert)(element, bytes) : kZero, bytes, size);
}

// Takes slot bytes as they are, without conversion. Unlike a bare kZero, a null value here also
// marks the aggregate modified and set.
void cct_AggregateType::PutRaw(const void* value, unsigned char* slot, int size) {
  MarkModified();
  if (value)
    StoreSlot(slot, static_cast<const unsigned char*>(value), size);
  else
    PutSlot(slot, kZero, nullptr, size);
  ClearFlag(cct_UNSET);
}

// Serves both walks of a check. The entering walk loads, tests and visits each element; the
// leaving walk passes load 0, so that nothing is loaded merely to clear a visiting mark.
int cct_AggregateType::CheckSlot(const void* slot, int enter, int i, int j) {
  if (!enter) {
    cct_Instance* instance = SlotInstance(slot, 0);
    if (instance && instance->HasFlag(cct_VISITING)) instance->Check(0);
    return 1;
  }
  cct_Instance* instance = ElementInstance(slot);
  if (!instance) {
    std::ostream& os = cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text(Operations().noEntry);
    os << cct_OrEmpty(TypeName()) << " on index [" << i;
    if (Operations().dimensions == 2) os << "] [" << j;
    os << "].";
    return 0;
  }
  int ok = 1;
  if (!instance->HasSupertype(InnerDescriptor()->elementTypeID)) {
    std::ostream& os = cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text(Operations().wrongEntry);
    os << cct_OrEmpty(TypeName()) << " on index [ " << i;
    if (Operations().dimensions == 2) os << "][ " << j;
    os << "].";
    ok = 0;
  }
  // An instance already marked as being visited is not entered again, which keeps instances that
  // refer to each other from recursing without end.
  if (!instance->HasFlag(cct_VISITING)) instance->Check(1);
  // Balances the reference taken by ElementInstance; the early return above had no instance and
  // owes none.
  instance->Release();
  return ok;
}

void cct_AggregateType::WriteSlot(std::ostream& os, const void* slot) const {
  cct_Type* holder = HolderForSlot(slot);
  if (!holder) {
    cct_Put(os, '$');
    return;
  }
  holder->WriteP21(os);
  // The holder may be a temporary made for this slot, which is deleted here. An instance is
  // exempt, as its lifetime goes by references.
  if (holder->HasFlag(cct_TEMPORARY) && holder->TypeKind() != cct_KIND_INSTANCE) delete holder;
}

// Returns the source as a one-dimensional list, or null if there is nothing to take over. Null is
// not proof of an error: an aggregate given itself as source also yields null, but without a
// report.
const cct_AggregateType_1d* cct_AggregateType::AcceptList(const cct_Type* source) const {
  const char* who = Operations().processParameter;
  if (!source) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text("(") << kAggr << ") " << who << " (const cct_Type *)";
    return nullptr;
  }
  if (source == this) return nullptr;
  if (!cct_IsAggregateKind(source->TypeKind())) {
    cct_Diagnostics().Begin(cct_ERROR + cct_AGGREGATE_CANNOT_HANDLE).Text(source->TypeName()) << ".";
    return nullptr;
  }
  auto* list = cct_As<cct_AggregateType_1d>(source);
  if (!list || list->Dimensions() != 1) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kAggr)
        << "\n--- : " << who << "()" << "\n    The parameter must be an 1-dimensional AggregateType.";
    return nullptr;
  }
  return list;
}

// Keeps an empty list apart from a missing value: the first is written as (), the second as $.
void cct_AggregateType::WriteUnset(std::ostream& os) const {
  if (givenEmpty_)
    cct_Put(os, "()", 2);
  else
    cct_Put(os, '$');
}

// ---------------------------------------------------------------- the core over the linear index

template <class Native>
void cct_AggregateCore<Native>::Clear() {
  // The slots must be given up while the array still exists; freeing it first would lose the
  // references and objects they own.
  DestroySlots(this->data, Cells(), this->elementSize, true);
  Native::FreeArray();
}

// Beyond Clear, this also forgets that an empty list was given, so WriteUnset writes $ afterwards.
template <class Native>
void cct_AggregateCore<Native>::Unset() {
  Clear();
  givenEmpty_ = false;
  SetFlag(cct_UNSET);
}

// Aggregates that are unset or hold no entities pass at once. A bad element does not stop the
// walk, so one call reports every faulty index.
template <class Native>
int cct_AggregateCore<Native>::Check(int enter) {
  if (ElementKind() != cct_KIND_ENTITY || !IsSet()) return 1;
  if (enter)
    SetFlag(cct_VISITING);
  else
    ClearFlag(cct_VISITING);
  int result = 1;
  const size_t cells = Native::CellCount();
  for (size_t n = 0; n < cells; ++n) {
    int i, j;
    // The linear index is turned back into i and j for the reports of CheckSlot.
    Native::IndicesOf(n, &i, &j);
    if (!CheckSlot(this->Cell(n), enter, i, j)) result = 0;
  }
  return result;
}

// The template bodies are in this source file, so both shapes are instantiated here for other
// files to link against.
template class cct_AggregateCore<cct_NativeAggregate_1d>;
template class cct_AggregateCore<cct_NativeAggregate_2d>;
