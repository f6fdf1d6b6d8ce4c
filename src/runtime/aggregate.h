// Aggregates: LIST, SET, BAG and ARRAY of one or two dimensions, and the
// parser's parenthesised lists.
//
//   #5=CARTESIAN_POINT('',(0.0,1.5,2.0));
//                         ^^^^^^^^^^^^^ elements stored natively, holders
//                                       made only when one is asked for
#pragma once

#include <cstdint>

#include "runtime/aggregate_native.h"
#include "runtime/types.h"

class cct_Instance;
class cct_AggregateType_1d;

struct cct_BaseTypeDescriptor {
  int32_t elementKind;
  int32_t lowerBound;
  int32_t upperBound;  // 2147483647 is unbounded
  const char* elementTypeName;
  int32_t elementTypeID;
};
constexpr int32_t cct_UNBOUNDED = 2147483647;

// Any holder, bounds 0 to unbounded: the parser's lists.
extern cct_BaseTypeDescriptor cct_DefaultDescriptor[2];
// Lists of such lists: what a two-dimensional aggregate starts with.
extern cct_BaseTypeDescriptor cct_DefaultDescriptor_2d[3];

// Size in bytes of one native slot for an element kind.
int cct_ElementSize(int elementKind);

// The texts by which an aggregate class names its operations in reports.
struct cct_AggregateOperations {
  int dimensions;
  const char* setType;
  const char* setEnum;
  const char* setSelect;
  const char* setEntity;
  const char* elementHolder;
  const char* processParameter;  // without the parentheses
  const char* noEntry;
  const char* wrongEntry;
};

// What both aggregate classes share: the test of an element, the slots of
// every element kind (aggregate_slots.cpp: how an element becomes a slot's
// bytes and back, what a slot owns) and the storing of slots.
class cct_AggregateType : public cct_Type {
 public:
  explicit cct_AggregateType(cct_Family family) : cct_Type(family) {}
  // Final: every element put into an aggregate is tested, and the test is
  // the same for both holders.
  int TestCompatibility(const cct_Type* element) const final;
  const char* TypeName() const override;
  int TypeID() const override;
  int TypeKind() const override;
  virtual void BaseType(const cct_BaseTypeDescriptor* descriptor) = 0;  // slot 15
  virtual int Dimensions() const;                                      // slot 16

  // The record of the innermost dimension. The two holders fix their
  // number of dimensions for good, so their family tells it.
  const cct_BaseTypeDescriptor* InnerDescriptor() const {
    const cct_BaseTypeDescriptor* d = Descriptor() ? Descriptor() : cct_DefaultDescriptor;
    int dims = family == cct_Family::kAggregate1d ? 1 : family == cct_Family::kAggregate2d ? 2 : Dimensions();
    return dims > 1 ? d + (dims - 1) : d;
  }
  // 0 rejected, 1 direct instance, 2 scope entry.
  int PreProcessEntity(const cct_Type* element, void** slotValue);
  // () is a complete value where the lower bound admits no elements; left
  // unset, a valid empty list would be reported as a missing attribute.
  bool AdmitsEmpty() const { return Descriptor() && Descriptor()[0].lowerBound <= 0; }
  // The instance of an entity slot, with one reference added.
  cct_Instance* ElementInstance(const void* slot) const;

  // The element kind and bounds of each dimension, null for none. An
  // aggregate has no value of its own, so the holder's value slot keeps
  // them, and every aggregate of a file is a pointer smaller.
  const cct_BaseTypeDescriptor* Descriptor() const { return value.descriptor; }

 protected:
  void SetDescriptor(const cct_BaseTypeDescriptor* d) { value.descriptor = d; }
  // Given () where the lower bound wants elements: the aggregate stays
  // unset, but () is what was read, and it is written so again. (It takes
  // the base's padding, so the holder does not grow.)
  bool givenEmpty_ = false;

  // What a conversion leaves for the slot: store the converted bytes, empty
  // the slot, or leave it as it is.
  enum Outcome { kStore, kZero, kKeep };
  using Converter = Outcome (cct_AggregateType::*)(const cct_Type*, unsigned char*);
  // One element kind's slots.
  struct SlotKind {
    int8_t size;  // bytes
    // How ElementHolder hands the slot out: the holder it keeps, the
    // instance it refers to, or a new holder of its value.
    enum Handed : int8_t { kValue, kHolder, kInstance } handed;
    // An element into the slot's bytes; null: the kind holds no values.
    Converter convert;
    // The slot's bytes as a holder's value, for the kinds of cct_FillHolder.
    void (*read)(const void* slot, cct_Value* value);
    // Gives up what a set slot holds (a text, a holder, a reference); null:
    // the slot owns nothing.
    void (*giveUp)(const cct_AggregateType& aggregate, unsigned char* slot);
  };
  static const SlotKind& SlotKindOf(int kind);
  friend int cct_ElementSize(int elementKind);
  // Room for the widest slot of any element kind.
  static constexpr int kSlotBuffer = 16;

  void WriteUnset(std::ostream& os) const;

  // The texts of this class's reports.
  const cct_AggregateOperations& Operations() const;
  int ElementKind() const { return InnerDescriptor()->elementKind; }
  // Slots are only read by their kind when their width is that kind's.
  bool SlotFits(int size) const;
  Outcome ConvertElement(const cct_Type* element, unsigned char* out);
  Outcome KeepHolder(const cct_Type* element, unsigned char* out);
  Outcome ConvertInteger(const cct_Type* element, unsigned char* out);
  Outcome ConvertReal(const cct_Type* element, unsigned char* out);
  Outcome ConvertLogical(const cct_Type* element, unsigned char* out);
  Outcome ConvertBoolean(const cct_Type* element, unsigned char* out);
  Outcome ConvertText(const cct_Type* element, unsigned char* out);
  Outcome ConvertEnum(const cct_Type* element, unsigned char* out);
  Outcome ConvertSelect(const cct_Type* element, unsigned char* out);
  Outcome ConvertEntity(const cct_Type* element, unsigned char* out);
  // A holder for the slot's element; TEMPORARY unless owned by the slot.
  cct_Type* HolderForSlot(const void* slot) const;
  // The instance of an entity slot without adding a reference; load asks
  // the scope for an instance that is not loaded yet.
  cct_Instance* SlotInstance(const void* slot, int load) const;
  // Gives up what a slot owns (texts, holders, the reference on an
  // instance) and empties it; arrayGoes: the array is freed next, so slots
  // that owned nothing are left as they are.
  void DestroySlot(unsigned char* slot, int size);
  void DestroySlots(unsigned char* slots, int64_t n, int size, bool arrayGoes = false);
  // What a slot of that kind owns is given up; its bytes stay as they are.
  void GiveUpSlot(unsigned char* slot, int kind);
  // Replaces a slot's bytes, giving up what the old ones owned.
  void StoreSlot(unsigned char* slot, const unsigned char* bytes, int size);
  // An empty slot (the parser fills its lists in order) gives up nothing
  // and holds no reference: it only takes the bytes. False when the slot
  // is not an empty 8-byte one.
  static bool StoreInEmptySlot(unsigned char* slot, const unsigned char* bytes, int size);
  // fits: the slot has the width of that kind's slots.
  void StoreSlotOfKind(unsigned char* slot, const unsigned char* bytes, int size, int kind, bool fits);
  void PutSlot(unsigned char* slot, Outcome outcome, const unsigned char* bytes, int size);
  // The element converted and stored; a null element empties the slot.
  void PutConverted(const cct_Type* element, unsigned char* slot, int size, Converter convert);
  // The slot's bytes taken as they are (the address of a holder pointer
  // for a holder element); null empties the slot.
  void PutRaw(const void* value, unsigned char* slot, int size);
  // i and j: the element's indices, for the reports.
  int CheckSlot(const void* slot, int enter, int i, int j);
  // The parser's one-dimensional list that ProcessParameter takes, or null
  // after the report of why not.
  const cct_AggregateType_1d* AcceptList(const cct_Type* source) const;
  void WriteSlot(std::ostream& os, const void* slot) const;
};

// The element operations of both aggregate classes over the linear index of
// their native array: an operation is given the element's indices, one or
// two, which the array checks and turns into the index of its cell.
template <class Native>
class cct_AggregateCore : public cct_AggregateType, public Native {
 public:
  ~cct_AggregateCore() override { DestroySlots(this->data, Cells(), this->elementSize, true); }
  void Unset() override;
  int Check(int enter) override;
  int Dimensions() const final { return Native::kDimensions; }
  virtual int DimensionCount() const { return Native::kDimensions; }  // slot 17

  template <class... Index>
  void SetType(const cct_Type* element, Index... at) {
    Put(element, Native::CellIndex(at...), &cct_AggregateCore::ConvertElement);
  }
  // value points to one slot's bytes (for a holder element: the address of
  // the holder pointer); null empties the slot. The slot's old contents are
  // given up, and a holder stored this way belongs to the aggregate.
  template <class... Index>
  void SetElement(const void* value, Index... at) {
    PutRaw(value, this->Cell(Native::CellIndex(at...)), this->elementSize);
  }
  template <class... Index>
  cct_Type* ElementHolder(Index... at) const {
    return IsSet() ? HolderForSlot(Native::ElementAt(at...)) : nullptr;
  }
  template <class... Index>
  void* Element(Index... at) const {
    return Native::ElementAt(at...);
  }
  template <class... Index>
  void _SetEntity(const cct_Type* element, Index... at) {
    Put(element, Native::CellIndex(at...), &cct_AggregateCore::ConvertEntity);
  }
  template <class... Index>
  void _SetEnum(const cct_Type* element, Index... at) {
    Put(element, Native::CellIndex(at...), &cct_AggregateCore::ConvertEnum);
  }
  template <class... Index>
  void _SetSelect(const cct_Type* element, Index... at) {
    Put(element, Native::CellIndex(at...), &cct_AggregateCore::ConvertSelect);
  }

 protected:
  explicit cct_AggregateCore(cct_Family family) : cct_AggregateType(family) {}
  int64_t Cells() const { return static_cast<int64_t>(Native::CellCount()); }
  void Put(const cct_Type* element, size_t cell, Converter convert) {
    PutConverted(element, this->Cell(cell), this->elementSize, convert);
  }
  // Every slot given up and the array freed.
  void Clear();
};

class cct_AggregateType_1d : public cct_AggregateCore<cct_NativeAggregate_1d> {
 public:
  using FamilyRoot = cct_AggregateType_1d;
  static constexpr cct_Family kFamily = cct_Family::kAggregate1d;
  // Without a descriptor the parser's default (any holder) is used.
  explicit cct_AggregateType_1d(const cct_BaseTypeDescriptor* descriptor = nullptr);
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  void Copy(const cct_Type* source) override;
  void BaseType(const cct_BaseTypeDescriptor* descriptor) override;

  int SetDimensions(int n) {
    if (n == count) return 1;
    // Growth inside the room (the parser's way of appending): the slots
    // from count on are empty already.
    if (n > count && n <= capacity && data &&
        static_cast<uint32_t>(n) <= static_cast<uint32_t>(Descriptor()->upperBound) + 1u) {
      count = n;
      return 1;
    }
    return Redimension(n);
  }
  int Count() const { return count; }

 private:
  // SetDimensions past the quick cases: bounds, shrinking, a new array;
  // exact: a new array has room for n slots only.
  int Redimension(int n, bool exact = false);
  // Room for growing to n slots.
  int32_t BoundedRoom(int n) const;
};

class cct_AggregateType_2d : public cct_AggregateCore<cct_NativeAggregate_2d> {
 public:
  using FamilyRoot = cct_AggregateType_2d;
  static constexpr cct_Family kFamily = cct_Family::kAggregate2d;
  explicit cct_AggregateType_2d(const cct_BaseTypeDescriptor* descriptor = nullptr);
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  void Copy(const cct_Type* source) override;
  void BaseType(const cct_BaseTypeDescriptor* descriptor) override;

  int SetDimensions(int rows, int columns);
  void _Copy(const cct_Type* source);
};

extern template class cct_AggregateCore<cct_NativeAggregate_1d>;
extern template class cct_AggregateCore<cct_NativeAggregate_2d>;
