// Aggregates: LIST, SET, BAG and ARRAY of one or two dimensions, and the
// parser's parenthesised lists.
//
//   #5=CARTESIAN_POINT('',(0.0,1.5,2.0));
//                         ^^^^^^^^^^^^^ elements stored natively, holders
//                                       made only when one is asked for
#pragma once

#include <cstdint>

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

class cct_NativeAggregate_1d {
 public:
  virtual ~cct_NativeAggregate_1d();
  void SetDimensions(int elementSize, int count);
  int Dimensions(int* count) const;  // returns the element size
  void* ElementAt(int i) const {  // throws on i >= count
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(count)) OutOfBounds(i);
    return data + static_cast<size_t>(i) * static_cast<size_t>(elementSize);
  }
  void SetElement(const void* source, int i);
  void CopyAggregate(const void* source, int sourceCount);

  unsigned char* data = nullptr;
  int32_t elementSize = 0;
  int32_t count = 0;
  // Slots the array has room for; those from count on are all zero, so a
  // later growth within this room finds empty elements.
  int32_t capacity = 0;

 protected:
  // SetDimensions with a say in how much room a new array gets (at least
  // count slots; less when the memory for more is not there).
  void Resize(int elementSize, int count, int room);
  void FreeArray();

 private:
  void GiveArray();
  [[noreturn]] void OutOfBounds(int i) const;
};

class cct_NativeAggregate_2d {
 public:
  virtual ~cct_NativeAggregate_2d();
  void SetDimensions(int elementSize, int rows, int columns);
  int Dimensions(int* rows, int* columns) const;
  void* ElementAt(int i, int j) const;
  void SetElement(const void* source, int i, int j);
  void CopyAggregate(const void* source, int sourceRows, int sourceColumns);

  unsigned char* data = nullptr;
  int32_t elementSize = 0;
  int32_t rows = 0;
  int32_t columns = 0;
};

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
    const cct_BaseTypeDescriptor* d = descriptor ? descriptor : cct_DefaultDescriptor;
    int dims = family == cct_Family::kAggregate1d ? 1 : family == cct_Family::kAggregate2d ? 2 : Dimensions();
    return dims > 1 ? d + (dims - 1) : d;
  }
  // 0 rejected, 1 direct instance, 2 scope entry.
  int PreProcessEntity(const cct_Type* element, void** slotValue);
  // () is a complete value where the lower bound admits no elements; left
  // unset, a valid empty list would be reported as a missing attribute.
  bool AdmitsEmpty() const { return descriptor && descriptor[0].lowerBound <= 0; }
  // The instance of an entity slot, with one reference added.
  cct_Instance* ElementInstance(const void* slot) const;

  const cct_BaseTypeDescriptor* descriptor = nullptr;

 protected:
  // Given () where the lower bound wants elements: the aggregate stays
  // unset, but () is what was read, and it is written so again.
  bool givenEmpty_ = false;
  void WriteUnset(std::ostream& os) const;
  // What a conversion leaves for the slot: store the converted bytes, empty
  // the slot, or leave it as it is.
  enum Outcome { kStore, kZero, kKeep };
  // Room for the widest slot of any element kind.
  static constexpr int kSlotBuffer = 16;

  int ElementKind() const { return InnerDescriptor()->elementKind; }
  // Slots are only read by their kind when their width is that kind's.
  bool SlotFits(int size) const;
  // dims (1 or 2) chooses the texts of the reports.
  Outcome ConvertElement(const cct_Type* element, unsigned char* out, int dims);
  Outcome KeepHolder(const cct_Type* element, unsigned char* out, int dims);
  Outcome ConvertEnum(const cct_Type* element, unsigned char* out, int dims);
  Outcome ConvertSelect(const cct_Type* element, unsigned char* out, int dims);
  Outcome ConvertEntity(const cct_Type* element, unsigned char* out, int dims);
  // A holder for the slot's element; TEMPORARY unless owned by the slot.
  cct_Type* HolderForSlot(const void* slot, int dims) const;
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
  // Numbers, truth values and enumerator indices own nothing.
  static bool SlotOwns(int kind) {
    return kind == cct_KIND_EMPTY || kind == cct_KIND_STRING || kind == cct_KIND_BINARY || kind == cct_KIND_SELECT ||
           kind == cct_KIND_ENTITY;
  }
  // Replaces a slot's bytes, giving up what the old ones owned.
  void StoreSlot(unsigned char* slot, const unsigned char* bytes, int size);
  // An empty slot (the parser fills its lists in order) gives up nothing
  // and holds no reference: it only takes the bytes. False when the slot
  // is not an empty 8-byte one.
  static bool StoreInEmptySlot(unsigned char* slot, const unsigned char* bytes, int size);
  // fits: the slot has the width of that kind's slots.
  void StoreSlotOfKind(unsigned char* slot, const unsigned char* bytes, int size, int kind, bool fits);
  void PutSlot(unsigned char* slot, Outcome outcome, const unsigned char* bytes, int size);
  int CheckSlot(const void* slot, int enter, int dims, int i, int j);
  // The parser's one-dimensional list that ProcessParameter takes, or null
  // after the report of why not.
  const cct_AggregateType_1d* AcceptList(const cct_Type* source, int dims) const;
  using Converter = Outcome (cct_AggregateType::*)(const cct_Type*, unsigned char*, int);
  void WriteSlot(std::ostream& os, const void* slot, int dims) const;
};

class cct_AggregateType_1d : public cct_AggregateType, public cct_NativeAggregate_1d {
 public:
  using FamilyRoot = cct_AggregateType_1d;
  static constexpr cct_Family kFamily = cct_Family::kAggregate1d;
  // Without a descriptor the parser's default (any holder) is used.
  explicit cct_AggregateType_1d(const cct_BaseTypeDescriptor* descriptor = nullptr);
  ~cct_AggregateType_1d() override;
  void Unset() override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  int Check(int enter) override;
  void Copy(const cct_Type* source) override;
  void BaseType(const cct_BaseTypeDescriptor* descriptor) override;
  int Dimensions() const final { return 1; }
  virtual int DimensionCount() const { return 1; }  // slot 17

  int SetDimensions(int n) {
    if (n == count) return 1;
    // Growth inside the room (the parser's way of appending): the slots
    // from count on are empty already.
    if (n > count && n <= capacity && data &&
        static_cast<uint32_t>(n) <= static_cast<uint32_t>(descriptor->upperBound) + 1u) {
      count = n;
      return 1;
    }
    return Redimension(n);
  }
  int Count() const { return count; }
  void SetType(const cct_Type* element, int index);
  // value points to one slot's bytes (for a holder element: the address of
  // the holder pointer); null empties the slot. The slot's old contents are
  // given up, and a holder stored this way belongs to the aggregate.
  void SetElement(const void* value, int index);
  cct_Type* ElementHolder(int index) const;
  void* Element(int index) const { return ElementAt(index); }
  void _SetEntity(const cct_Type* element, int index);
  void _SetEnum(const cct_Type* element, int index);
  void _SetSelect(const cct_Type* element, int index);

 private:
  // SetDimensions past the quick cases: bounds, shrinking, a new array.
  int Redimension(int n);
  // Room for growing to n slots.
  int32_t BoundedRoom(int n) const;
  void Clear();
  void PutConverted(const cct_Type* element, int index, Converter convert);
};

class cct_AggregateType_2d : public cct_AggregateType, public cct_NativeAggregate_2d {
 public:
  using FamilyRoot = cct_AggregateType_2d;
  static constexpr cct_Family kFamily = cct_Family::kAggregate2d;
  explicit cct_AggregateType_2d(const cct_BaseTypeDescriptor* descriptor = nullptr);
  ~cct_AggregateType_2d() override;
  void Unset() override;
  void ProcessParameter(const cct_Type* source) override;
  void WriteP21(std::ostream& os) const override;
  int Check(int enter) override;
  void Copy(const cct_Type* source) override;
  void BaseType(const cct_BaseTypeDescriptor* descriptor) override;
  int Dimensions() const final { return 2; }
  virtual int DimensionCount() const { return 2; }  // slot 17

  int SetDimensions(int rows, int columns);
  void SetType(const cct_Type* element, int i, int j);
  void SetElement(const void* value, int i, int j);
  cct_Type* ElementHolder(int i, int j) const;
  void* Element(int i, int j) const { return ElementAt(i, j); }
  void _Copy(const cct_Type* source);
  void _SetEntity(const cct_Type* element, int i, int j);
  void _SetEnum(const cct_Type* element, int i, int j);
  void _SetSelect(const cct_Type* element, int i, int j);

 private:
  void Clear();
  void PutConverted(const cct_Type* element, int i, int j, Converter convert);
};
