// The slots of every element kind: how an element becomes a slot's bytes,
// how the bytes are handed out again as a holder, and what a slot owns.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/aggregate.h"
#include "runtime/aggregate_parts.h"
#include "runtime/diagnostics.h"
#include "runtime/entity_type.h"
#include "runtime/enum_select.h"
#include "runtime/holder_util.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"

using namespace cct_aggregate;

namespace {

// KeepHolder stores an element of these kinds as the very pointer it was given, whereas it clones
// any other holder that is not temporary.
bool IsInstanceKind(int kind) { return kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER; }

// The parser's lists nest as deep as the file's parentheses. Holders of
// lists are deleted one after the other, not inside each other, so that
// freeing a deep list never runs out of stack.
void DeleteOwnedHolder(cct_Type* holder) {
  // Queue and flag are per thread, so a thread deletes just the holders that its own deletes have
  // queued.
  thread_local std::vector<cct_Type*> pending;
  constinit thread_local bool draining = false;
  // True when a destructor running under one of the deletes below gives up a holder of its own.
  // For A holding B holding C, deleting A queues B, and C is queued only while B is deleted from
  // the loop, so the nesting stays one level deep.
  if (draining) {
    pending.push_back(holder);
    return;
  }
  draining = true;
  delete holder;
  while (!pending.empty()) {
    // Taken off before the delete, which may push more holders onto the same vector.
    cct_Type* next = pending.back();
    pending.pop_back();
    delete next;
  }
  draining = false;
}

// An owned copy of a holder that belongs to someone else, for elements of
// any kind; null when no holder of its type can be made.
cct_Type* CloneHolder(const cct_Type* source) {
  cct_Type* copy = nullptr;
  // Aggregates are built from the source's own descriptor, which a type ID alone does not supply.
  if (auto* a1 = cct_As<cct_AggregateType_1d>(source)) {
    auto* aggregate = new cct_AggregateType_1d(a1->Descriptor());
    if (a1->IsSet()) aggregate->Copy(a1);
    return aggregate;
  }
  if (auto* a2 = cct_As<cct_AggregateType_2d>(source)) {
    auto* aggregate = new cct_AggregateType_2d(a2->Descriptor());
    if (a2->IsSet()) aggregate->Copy(a2);
    return aggregate;
  }
  switch (source->TypeID()) {
    case cct_ID_SELECT: copy = new cct_SelectType; break;
    case cct_ID_ENTITYTYPE: copy = new cct_EntityType; break;
    default: copy = CreateType(source->TypeID()); break;
  }
  if (!copy) return nullptr;
  // An unset source gives an unset copy, whatever state a new holder starts in.
  if (source->IsSet())
    copy->Copy(source);
  else
    copy->Unset();
  return copy;
}

// Each reader undoes one converter of the table in SlotKindOf, filling the member of cct_Value
// that HolderForSlot passes on to cct_FillHolder.
void ReadInteger(const void* slot, cct_Value* v) { std::memcpy(&v->integer, slot, sizeof v->integer); }
void ReadReal(const void* slot, cct_Value* v) { std::memcpy(&v->real, slot, sizeof v->real); }
void ReadLogical(const void* slot, cct_Value* v) {
  // The signed cast brings the third state back as -1: ConvertLogical stores it as 255.
  v->integer = static_cast<int8_t>(*static_cast<const unsigned char*>(slot));
}
void ReadBoolean(const void* slot, cct_Value* v) { v->integer = *static_cast<const unsigned char*>(slot); }
// The value borrows the slot's text; no copy is made here, and the slot still frees it.
void ReadText(const void* slot, cct_Value* v) { v->text = static_cast<char*>(ReadPointer(slot)); }

// An instance is left alone, since KeepHolder took no reference on it. Other holders may be nested
// lists and go through the queue.
void GiveUpHolder(const cct_AggregateType&, unsigned char* slot) {
  auto* holder = static_cast<cct_Type*>(ReadPointer(slot));
  if (holder && holder->TypeKind() != cct_KIND_INSTANCE) DeleteOwnedHolder(holder);
}
void GiveUpText(const cct_AggregateType&, unsigned char* slot) { std::free(ReadPointer(slot)); }
void GiveUpSelect(const cct_AggregateType&, unsigned char* slot) { delete static_cast<cct_Type*>(ReadPointer(slot)); }
// Entries belong to their scope; a slot holds a reference on an instance
// only where it keeps the instance itself.
void GiveUpReference(const cct_AggregateType& aggregate, unsigned char* slot) {
  // Releases the reference that ConvertEntity added when it stored an instance.
  if (!aggregate.HasFlag(cct_BY_ENTRY))
    if (auto* instance = static_cast<cct_Instance*>(ReadPointer(slot))) instance->Release();
}

}  // namespace

// A row gives the slot's size, the way its contents are handed out, the converter, the reader and
// the clean-up. Without a converter ConvertElement reports a program bug; without a clean-up the
// slot owns nothing.
const cct_AggregateType::SlotKind& cct_AggregateType::SlotKindOf(int kind) {
  constexpr int8_t kPointer = static_cast<int8_t>(sizeof(void*));
  using A = cct_AggregateType;
  // Indexed by kind, 0 to 18; every other kind is a 4-byte slot of no values.
  static const SlotKind kKinds[] = {
      {kPointer, SlotKind::kHolder, &A::KeepHolder, nullptr, GiveUpHolder},  // any holder
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, &A::ConvertInteger, ReadInteger, nullptr},
      {8, SlotKind::kValue, &A::ConvertReal, ReadReal, nullptr},
      {1, SlotKind::kValue, &A::ConvertLogical, ReadLogical, nullptr},
      {4, SlotKind::kValue, &A::ConvertEnum, ReadInteger, nullptr},
      {kPointer, SlotKind::kValue, &A::ConvertText, ReadText, GiveUpText},  // STRING
      {kPointer, SlotKind::kValue, &A::ConvertText, ReadText, GiveUpText},  // BINARY
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {4, SlotKind::kValue, nullptr, nullptr, nullptr},
      {kPointer, SlotKind::kHolder, &A::ConvertSelect, nullptr, GiveUpSelect},
      {1, SlotKind::kValue, &A::ConvertBoolean, ReadBoolean, nullptr},
      {kPointer, SlotKind::kInstance, &A::ConvertEntity, nullptr, GiveUpReference},
  };
  static_assert(sizeof kKinds / sizeof kKinds[0] == cct_KIND_ENTITY + 1, "one row for every kind up to ENTITY");
  static const SlotKind kNoValues = {4, SlotKind::kValue, nullptr, nullptr, nullptr};
  // The unsigned cast lets one comparison catch both ends: -1 becomes 4294967295 and gets
  // kNoValues, as 19 does.
  return static_cast<unsigned>(kind) <= cct_KIND_ENTITY ? kKinds[kind] : kNoValues;
}

int cct_ElementSize(int elementKind) { return cct_AggregateType::SlotKindOf(elementKind).size; }

// Writes to out only when it returns kStore; the bytes then include ownership of whatever a stored
// pointer owns. An incompatible element gives kZero, and a kind that holds no values gives kKeep.
cct_AggregateType::Outcome cct_AggregateType::ConvertElement(const cct_Type* element, unsigned char* out) {
  const cct_BaseTypeDescriptor* d = InnerDescriptor();
  if (!TestCompatibility(element)) {
    // Both classes have always named the one-dimensional operation here.
    cct_Diagnostics().Begin(cct_ERROR + cct_COMPATIBILITY_FAILED).Text("(")
        << kAggr << ") " << "cct_AggregateType_1d::SetType() ---" << " Can not insert a "
        << cct_OrEmpty(element->TypeName()) << " into an aggregate that expects " << cct_OrEmpty(d->elementTypeName)
        << ".";
    return kZero;
  }
  Converter convert = SlotKindOf(d->elementKind).convert;
  if (!convert) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kAggr) << "\n   : " << Operations().setType << ".";
    return kKeep;
  }
  return (this->*convert)(element, out);
}

// The temporary flag is tested first, so a temporary placeholder, such as HolderForSlot makes, is
// taken over as well. Clearing the flag is what keeps DeleteIfTemporary from freeing a holder that
// the slot now owns.
cct_AggregateType::Outcome cct_AggregateType::KeepHolder(const cct_Type* element, unsigned char* out) {
  const cct_Type* kept = element;
  if (element->HasFlag(cct_TEMPORARY)) {
    // Made for us: the slot takes it over, so the caller must not delete it.
    element->flags &= static_cast<uint16_t>(~cct_TEMPORARY);
  } else if (!IsInstanceKind(element->TypeKind())) {
    // Somebody else's holder: the slot owns its own copy.
    kept = CloneHolder(element);
    if (!kept) {
      cct_ReportUnknownType(kAggr, Operations().setType, element->TypeID());
      return kZero;
    }
  }
  WritePointer(out, kept);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertInteger(const cct_Type* element, unsigned char* out) {
  int32_t v = static_cast<int32_t>(element->GetInteger());
  std::memcpy(out, &v, sizeof v);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertReal(const cct_Type* element, unsigned char* out) {
  double v = element->GetReal();
  std::memcpy(out, &v, sizeof v);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertLogical(const cct_Type* element, unsigned char* out) {
  auto* logical = cct_As<cct_LogicalType>(element);
  long v = logical ? logical->GetLogical() : element->GetInteger();
  // Three states fit in the byte: 0 and 1 stay as they are, and anything else, 2 or -1 alike,
  // becomes 255.
  out[0] = v == 0 ? 0 : v == 1 ? 1 : 255;
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertBoolean(const cct_Type* element, unsigned char* out) {
  out[0] = element->GetInteger() != 0 ? 1 : 0;
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertText(const cct_Type* element, unsigned char* out) {
  // The slot gets its own copy, which GiveUpText later releases with std::free.
  WritePointer(out, cct_StrDup(element->GetString()));
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertEnum(const cct_Type* element, unsigned char* out) {
  auto* enumeration = cct_As<cct_EnumType>(element);
  int32_t index = -1;
  // A plain number, or an enumeration that has its own entries, already yields an index. One
  // without entries has only its text, so a holder of the aggregate's element type is made to look
  // the text up.
  if (!enumeration || enumeration->EntryCount()) {
    index = static_cast<int32_t>(element->GetInteger());
  } else {
    int id = InnerDescriptor()->elementTypeID;
    cct_Type* holder = CreateType(id);
    auto* typed = cct_As<cct_EnumType>(holder);
    if (!typed) {
      // The holder may be null or of some type that is not an enumeration; both end here.
      delete holder;
      cct_ReportUnknownType(kAggr, Operations().setEnum, id);
      return kZero;
    }
    typed->Set(element->GetString());
    index = static_cast<int32_t>(typed->GetInteger());
    delete holder;
  }
  std::memcpy(out, &index, sizeof index);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertSelect(const cct_Type* element, unsigned char* out) {
  int id = InnerDescriptor()->elementTypeID;
  // With no particular select type named, a plain cct_SelectType wraps the element.
  cct_Type* holder = id == cct_ID_SELECT || id == 0 ? new cct_SelectType : CreateType(id);
  auto* select = cct_As<cct_SelectType>(holder);
  if (!select) {
    delete holder;
    cct_ReportUnknownType(kAggr, Operations().setSelect, id);
    return kZero;
  }
  select->Set(element);
  WritePointer(out, select);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertEntity(const cct_Type* element, unsigned char* out) {
  void* target = nullptr;
  int result = PreProcessEntity(element, &target);
  if (!result) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kAggr) << "   : " << Operations().setEntity << ".";
    return kZero;
  }
  // Result 1 means that target is an instance, which the slot keeps by reference; any other
  // nonzero result is stored without one.
  if (result == 1) static_cast<cct_Instance*>(target)->AddReference();
  WritePointer(out, target);
  return kStore;
}

// Ownership depends on the slot kind. Stored holders and instances are returned as they are and
// stay with their owners, while values and entries without an instance get a new holder at each
// call, flagged temporary for the caller to delete.
cct_Type* cct_AggregateType::HolderForSlot(const void* slot) const {
  const int kind = ElementKind();
  const SlotKind& slots = SlotKindOf(kind);
  if (slots.handed == SlotKind::kHolder) return static_cast<cct_Type*>(ReadPointer(slot));
  if (slots.handed == SlotKind::kInstance) {
    void* p = ReadPointer(slot);
    if (!p) return nullptr;
    if (!(flags & cct_BY_ENTRY)) return static_cast<cct_Instance*>(p);
    auto* entry = static_cast<cct_ScopeEntry*>(p);
    // An entry that has its instance hands that out; otherwise a placeholder carrying the entry
    // stands in for it.
    if (entry->instance) return entry->instance;
    auto* placeholder = new cct_Instance;
    placeholder->ScopeEntry(entry);
    placeholder->SetFlag(cct_PLACEHOLDER | cct_BY_ENTRY | cct_TEMPORARY);
    return placeholder;
  }
  int id = InnerDescriptor()->elementTypeID;
  cct_Type* holder = id ? CreateType(id) : cct_NewBuiltinHolder(kind);
  // Without a type ID a missing holder is a quiet null; with one it falls through to the report
  // below.
  if (!holder && !id) return nullptr;  // no element kind that holds values
  cct_Value v;
  // Cleared first because a kind without a reader leaves the value untouched.
  v.pointer = nullptr;
  if (slots.read) slots.read(slot, &v);
  // An enumeration text that matched no enumerator was kept as -1.
  bool filled = holder && (kind == cct_KIND_ENUMERATION && v.integer < 0
                               ? cct_As<cct_EnumType>(holder) != nullptr
                               : cct_FillHolder(holder, kind, v, false));
  // An enumeration read as -1 counts as filled although no value was set, so its holder goes out
  // just as it was created.
  if (!filled) {
    delete holder;
    cct_ReportUnknownType(kAggr, Operations().elementHolder, id);
    return nullptr;
  }
  // The flag tells DeleteIfTemporary to free the holder, and lets KeepHolder take it over without
  // cloning.
  holder->SetFlag(cct_TEMPORARY);
  return holder;
}

// Frees or releases what the slot owns but leaves its bytes alone, so the caller must overwrite or
// zero them before the slot is given up again.
void cct_AggregateType::GiveUpSlot(unsigned char* slot, int kind) {
  if (auto giveUp = SlotKindOf(kind).giveUp) giveUp(*this, slot);
}
