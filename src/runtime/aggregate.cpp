/*
 * Stores lists and tables of typed values in raw byte arrays and translates between those slots
 * and value holders. The native classes manage memory, dimensions and bounds, and know nothing of
 * ownership; the aggregate classes read the element kind from a descriptor and decide what a slot
 * owns. An element comes in through a Convert method, which fills a small buffer and returns an
 * outcome; PutSlot then gives up the old value and stores the new one. It goes out through
 * HolderForSlot, whose result may be temporary. The flags cct_UNSET and cct_BY_ENTRY describe the
 * aggregate as a whole, not single slots.
 */
#include "runtime/aggregate.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/diagnostics.h"
#include "runtime/enum_select.h"
#include "runtime/entity_type.h"
#include "runtime/holder_util.h"
#include "runtime/instance.h"
#include "runtime/registry.h"
#include "runtime/scope.h"
#include "runtime/writer.h"

// One unbounded dimension of kind EMPTY, whose slots are pointers to holders of whatever kind was
// stored, followed by an element of zeros.
cct_BaseTypeDescriptor cct_DefaultDescriptor[2] = {
    {cct_KIND_EMPTY, 0, cct_UNBOUNDED, nullptr, 0},
    {0, 0, 0, nullptr, 0},
};

// Element 0 carries the bounds of the rows and has to be of an aggregate kind, or
// cct_AggregateType_2d::BaseType refuses the descriptor; element 1 carries the bounds of the
// columns.
cct_BaseTypeDescriptor cct_DefaultDescriptor_2d[3] = {
    {cct_KIND_AGGREGATE, 0, cct_UNBOUNDED, nullptr, 0},
    {cct_KIND_EMPTY, 0, cct_UNBOUNDED, nullptr, 0},
    {0, 0, 0, nullptr, 0},
};

namespace {

const char kAt[] = "libcore\\src\\at";
const char kAggr[] = "libcore\\src\\aggr";

// The largest element count that a dimension's upper bound allows.
bool ExceedsBound(int n, int32_t upperBound) {
  // An upper bound of 5 admits 6 elements and refuses 7. The unsigned arithmetic keeps the
  // addition from overflowing a signed integer and turns a count of -1 into 4294967295, which a
  // bound of 5 refuses as well.
  return static_cast<uint32_t>(n) > static_cast<uint32_t>(upperBound) + 1u;
}

// Slots are plain bytes, so pointers move in and out with memcpy; reading them through a cast
// pointer could break the language's aliasing and alignment rules.
void* ReadPointer(const void* slot) {
  void* p;
  std::memcpy(&p, slot, sizeof p);
  return p;
}

void WritePointer(unsigned char* out, const void* p) { std::memcpy(out, &p, sizeof p); }

// Slots are 1, 4 or 8 bytes wide; fixed-width moves for those.
bool SameBytes(const unsigned char* a, const unsigned char* b, int size) {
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

void ReportClipped1d() {
  cct_Diagnostics().Begin(cct_BOUNDS_VIOLATED).Text(kAt)
      << "\n   : cct_NativeAggregate_1d::CopyAggregate()"
      << "\n   The source aggregate is larger than the destination aggregate." << "\n   Clipping the source.";
}

// Room for a one-dimensional array that has to grow to wanted slots: twice
// the old room at least, so that appending one element at a time copies
// each element a bounded number of times, and a few slots from the start,
// since most lists are short.
constexpr int32_t kFirstRoom = 4;
// Asking for 5 elements with a room of 4 gives 8, the first element gets 4, and a jump from a room
// of 8 to 100 gets exactly 100. The doubling is done in 64 bits, since twice a very large room
// would not fit in 32, and the result is then capped at INT32_MAX.
int32_t GrownCapacity(int32_t wanted, int32_t room) {
  int64_t grown = std::max<int64_t>({wanted, int64_t{room} * 2, kFirstRoom});
  return static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
}

// Holders handed out by ElementHolder for one caller.
void DeleteIfTemporary(cct_Type* holder) {
  // KeepHolder clears the flag on a holder that a slot has taken over, so this test has to come
  // after SetType and not before it.
  if (holder && holder->HasFlag(cct_TEMPORARY)) delete holder;
}

bool IsInstanceKind(int kind) { return kind == cct_KIND_INSTANCE || kind == cct_KIND_PLACEHOLDER; }

// The parser's lists nest as deep as the file's parentheses. Holders of
// lists are deleted one after the other, not inside each other, so that
// freeing a deep list never runs out of stack.
void DeleteOwnedHolder(cct_Type* holder) {
  // While a holder is being deleted, its destructor comes back here through DestroySlots and
  // GiveUpSlot for the holders in its own slots. Those calls just queue and return, so a list
  // nested 1000 deep needs no more stack than one nested twice.
  static std::vector<cct_Type*> pending;
  static bool draining = false;
  if (draining) {
    pending.push_back(holder);
    return;
  }
  draining = true;
  delete holder;
  while (!pending.empty()) {
    // The pointer is taken off the queue before the delete, because the destructor may push to
    // pending and move its storage.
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
  if (auto* a1 = cct_As<cct_AggregateType_1d>(source)) {
    // The copy shares the source's descriptor pointer, so the descriptor has to outlive both. An
    // unset source gives an aggregate that is not filled.
    auto* aggregate = new cct_AggregateType_1d(a1->descriptor);
    if (a1->IsSet()) aggregate->Copy(a1);
    return aggregate;
  }
  if (auto* a2 = cct_As<cct_AggregateType_2d>(source)) {
    auto* aggregate = new cct_AggregateType_2d(a2->descriptor);
    if (a2->IsSet()) aggregate->Copy(a2);
    return aggregate;
  }
  switch (source->TypeID()) {
    case cct_ID_SELECT: copy = new cct_SelectType; break;
    case cct_ID_ENTITYTYPE: copy = new cct_EntityType; break;
    default: copy = CreateType(source->TypeID()); break;
  }
  if (!copy) return nullptr;
  if (source->IsSet())
    copy->Copy(source);
  else
    copy->Unset();
  return copy;
}

}  // namespace

// The cast to unsigned sends negative kinds to the 4-byte default along with those past the table.
// SlotFits and DestroySlots compare this width with elementSize before they treat a slot as an
// owned pointer, so a wrong entry here would leave values unreleased or have a pointer read from
// too few bytes.
int cct_ElementSize(int elementKind) {
  // Indexed by kind, 0 to 18; every other kind takes 4 bytes.
  constexpr signed char kPointer = static_cast<signed char>(sizeof(void*));
  static constexpr signed char kSizes[] = {kPointer, 4, 4, 4, 4, 4, 8, 1, 4, kPointer, kPointer,
                                           4,        4, 4, 4, 4, kPointer, 1, kPointer};
  return static_cast<unsigned>(elementKind) < sizeof kSizes ? kSizes[elementKind] : 4;
}

// ---------------------------------------------------------------- native arrays

cct_NativeAggregate_1d::~cct_NativeAggregate_1d() { GiveArray(); }

// The chunk goes back with the byte count it was taken with, which is made from capacity and not
// from count. data still points at the returned memory afterwards, so a caller that lives on must
// replace it at once.
void cct_NativeAggregate_1d::GiveArray() {
  if (data) cct_GiveChunk(data, static_cast<size_t>(capacity) * static_cast<size_t>(elementSize));
}

// Whatever the slots point to is not released here; Clear runs DestroySlots first for that. With
// data null again, the next Redimension picks the slot width anew from the element kind.
void cct_NativeAggregate_1d::FreeArray() {
  GiveArray();
  data = nullptr;
  elementSize = 0;
  count = 0;
  capacity = 0;
}

void cct_NativeAggregate_1d::SetDimensions(int newSize, int newCount) {
  Resize(newSize, newCount, GrownCapacity(newCount, capacity));
}

// A zero for newSize or newCount means keep the present one, so this call cannot shrink an array
// to no elements. Slots between count and capacity stay zero: a new chunk is cleared behind the
// kept bytes, and a shrink clears the slots it drops. That is why growth within the room has
// nothing to do but raise count.
void cct_NativeAggregate_1d::Resize(int newSize, int newCount, int room) {
  if (newSize == 0) newSize = elementSize;
  if (newCount == 0) newCount = count;
  if ((newSize == elementSize && newCount == count) || newSize <= 0 || newCount <= 0) return;
  const size_t size = static_cast<size_t>(newSize);
  if (data && newSize == elementSize && newCount <= capacity) {
    if (newCount < count) {
      // What copying the old elements into a smaller array would report.
      ReportClipped1d();
      // This wipes bytes without releasing what they point to; Redimension has already run
      // DestroySlots on the slots from newCount up.
      std::memset(data + static_cast<size_t>(newCount) * size, 0, static_cast<size_t>(count - newCount) * size);
    }
    count = newCount;
    return;
  }
  if (room < newCount) room = newCount;
  auto* fresh = static_cast<unsigned char*>(cct_TakeChunk(static_cast<size_t>(room) * size));
  // If the generous room cannot be had, the exact count is tried. When that fails too, the old
  // array, size and count are still intact, and a caller notices because count is below what it
  // asked for.
  if (!fresh && room > newCount) {
    room = newCount;
    fresh = static_cast<unsigned char*>(cct_TakeChunk(static_cast<size_t>(room) * size));
  }
  if (!fresh) return;
  size_t kept = 0;
  if (data && newSize == elementSize) {
    // Only growth gets here: a smaller count always fits the old array.
    kept = static_cast<size_t>(count) * size;
    // The raw bytes move, and with them the ownership of whatever the slots point to. The old
    // chunk is therefore returned below without destroying its elements.
    std::memcpy(fresh, data, kept);
  } else if (data) {
    cct_Diagnostics().Begin(cct_MESSAGE).Text(kAt)
        << " : cct_NativeAggregate_1d::SetDimensions()" << "\n   The new and the old element size differ. Old entries"
        << "\n   are lost.";
  }
  std::memset(fresh + kept, 0, static_cast<size_t>(room) * size - kept);
  GiveArray();
  data = fresh;
  elementSize = newSize;
  count = newCount;
  capacity = room;
}

int cct_NativeAggregate_1d::Dimensions(int* n) const {
  if (n) *n = count;
  return elementSize;
}

// Both numbers are printed as unsigned, so index -1 appears as 4294967295, and an empty array
// shows that same number as its bound.
void cct_NativeAggregate_1d::OutOfBounds(int i) const {
  cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAt)
      << "\n   1 dimensional array with bounds <" << static_cast<uint32_t>(count - 1) << ">."
      << "\n   access error with index <" << static_cast<uint32_t>(i) << ">.";
  cct_GenericException().Raise();
}

// Copies elementSize bytes as they are and releases nothing. For slots that own something, the
// SetElement of the aggregate classes gives up the old value through StoreSlot.
void cct_NativeAggregate_1d::SetElement(const void* source, int i) {
  void* slot = ElementAt(i);
  if (source)
    std::memcpy(slot, source, static_cast<size_t>(elementSize));
  else
    std::memset(slot, 0, static_cast<size_t>(elementSize));
}

// The source must consist of elements of this array's elementSize and must not overlap it. A
// longer source is reported and cut: of 5 elements for an array of 3, the first 3 are copied.
void cct_NativeAggregate_1d::CopyAggregate(const void* source, int sourceCount) {
  if (!source || sourceCount <= 0 || !data) return;
  int n = sourceCount;
  if (count < sourceCount) {
    ReportClipped1d();
    n = count;
  }
  std::memcpy(data, source, static_cast<size_t>(n) * static_cast<size_t>(elementSize));
}

cct_NativeAggregate_2d::~cct_NativeAggregate_2d() { std::free(data); }

// A zero argument keeps the present value, as in one dimension. calloc returns cleared cells, so
// those that the old table does not cover read as zero or null. If it fails, no member has changed
// yet.
void cct_NativeAggregate_2d::SetDimensions(int newSize, int newRows, int newColumns) {
  if (newSize == 0) newSize = elementSize;
  if (newRows == 0) newRows = rows;
  if (newColumns == 0) newColumns = columns;
  if ((newSize == elementSize && newRows == rows && newColumns == columns) || newSize <= 0 || newRows <= 0 ||
      newColumns <= 0)
    return;
  size_t cells = static_cast<size_t>(newRows) * static_cast<size_t>(newColumns);
  auto* fresh = static_cast<unsigned char*>(std::calloc(cells, static_cast<size_t>(newSize)));
  if (!fresh) return;
  unsigned char* old = data;
  int oldSize = elementSize, oldRows = rows, oldColumns = columns;
  // The members must describe the new table before CopyAggregate runs, because it takes its
  // destination and its width from them.
  data = fresh;
  elementSize = newSize;
  rows = newRows;
  columns = newColumns;
  if (!old) return;
  if (oldSize == newSize)
    CopyAggregate(old, oldRows, oldColumns);
  else
    cct_Diagnostics().Begin(cct_MESSAGE).Text(kAt)
        << " : cct_NativeAggregate_2d::SetDimensions()" << "\n   The new and the old element sizes differ. Old entries"
        << "\n   are lost.";
  // Just the memory goes, since pointers in the copied cells now live in the new table. Cells that
  // get clipped must have been given up beforehand, as cct_AggregateType_2d::SetDimensions does.
  std::free(old);
}

int cct_NativeAggregate_2d::Dimensions(int* r, int* c) const {
  if (r) *r = rows;
  if (c) *c = columns;
  return elementSize;
}

// Cells lie row after row: with 4 columns, cell (1,2) is number 2 + 1 * 4 = 6. The comparison as
// unsigned numbers refuses negative indices along with those that are too large.
void* cct_NativeAggregate_2d::ElementAt(int i, int j) const {
  if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(rows) ||
      static_cast<uint32_t>(j) >= static_cast<uint32_t>(columns)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAt)
        << "\n   2 dimensional array with bounds <" << static_cast<uint32_t>(rows - 1) << ", "
        << static_cast<uint32_t>(columns - 1) << ">." << "\n   access error with indices <" << static_cast<uint32_t>(i)
        << ", " << static_cast<uint32_t>(j) << ">.";
    cct_GenericException().Raise();
  }
  size_t cell = static_cast<size_t>(j) + static_cast<size_t>(i) * static_cast<size_t>(columns);
  return data + cell * static_cast<size_t>(elementSize);
}

void cct_NativeAggregate_2d::SetElement(const void* source, int i, int j) {
  void* slot = ElementAt(i, j);
  if (source)
    std::memcpy(slot, source, static_cast<size_t>(elementSize));
  else
    std::memset(slot, 0, static_cast<size_t>(elementSize));
}

void cct_NativeAggregate_2d::CopyAggregate(const void* source, int sourceRows, int sourceColumns) {
  if (!source || sourceRows <= 0 || sourceColumns <= 0 || !data) return;
  if (rows < sourceRows || columns < sourceColumns)
    cct_Diagnostics().Begin(cct_BOUNDS_VIOLATED).Text(kAt)
        << " : cct_NativeAggregate_2d::CopyAggregate()"
        << "\n   The source aggregate is in at least one dimension larger than the"
        << "\n   destination aggregate. Clipping the source.";
  // Rows are copied one at a time because the two tables may differ in width. From 3 columns to 4,
  // row 1 starts at source cell 3 and at destination cell 4; 3 elements are copied, and the last
  // column keeps what it had.
  size_t size = static_cast<size_t>(elementSize);
  size_t n = static_cast<size_t>(std::min(columns, sourceColumns));
  auto* from = static_cast<const unsigned char*>(source);
  for (int i = 0; i < std::min(rows, sourceRows); ++i)
    std::memcpy(data + static_cast<size_t>(i) * static_cast<size_t>(columns) * size,
                from + static_cast<size_t>(i) * static_cast<size_t>(sourceColumns) * size, n * size);
}

// ---------------------------------------------------------------- cct_AggregateType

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
  // k says that the kind fits, e that the type ID fits as well. Mode 0 asks for both and mode 2
  // for the kind alone. Mode 1 returns -1 when just the kind fits: an INTEGER under another type
  // ID gives -1, which ConvertElement accepts because it tests for zero.
  int e = 0, k = 0;
  switch (d->elementKind) {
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
      // Whether the value suits the SELECT is not decided here; ConvertSelect hands it to the Set
      // of a new select holder.
      e = k = 1;
      break;
    case cct_KIND_ENTITY:
      switch (kind) {
        // A placeholder gives no type to compare, so e stays 0: mode 0 refuses it, mode 1 returns
        // -1 and mode 2 returns 1.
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

// False after a native SetDimensions call has given the slots another width than the element kind
// needs; DestroySlot then leaves the slot alone.
bool cct_AggregateType::SlotFits(int size) const { return size == cct_ElementSize(ElementKind()); }

// Finds what a slot should hold for an entity and returns its form: 2 for a scope entry, 1 for the
// instance itself, 0 for neither. Nothing is stored and no reference is added here, but on an
// unset aggregate the call already sets or clears cct_BY_ENTRY.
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
          // Looks for the entry without loading its instance. If there is none yet, NameEntry
          // supplies one, so a reference may come before the definition of the name it uses.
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
  // One flag covers the whole aggregate, so the form can be chosen just while the aggregate is
  // unset. If a registered instance came first, an unregistered one arriving later has the result
  // 1 while the flag says entries, and is refused with 0.
  if (flags & cct_UNSET) {
    if (byEntry)
      SetFlag(cct_BY_ENTRY);
    else
      ClearFlag(cct_BY_ENTRY);
  } else if (byEntry != HasFlag(cct_BY_ENTRY)) {
    return 0;
  }
  if (slotValue) *slotValue = found;
  return result;
}

// No reference is added, so the result is borrowed. With load 0, an entry that has no instance yet
// yields null.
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
  // Loading leaves the instance in the entry, as kvt_StepFile::EvaluateAt does. The entry is
  // therefore read again below, and the result of the lookup itself is not used.
  if (!entry->instance && load && entry->scope) entry->scope->Lookup(entry->name, 1);
  return cct_As<cct_Instance>(entry->instance);
}

// This may load the instance. The caller owns the added reference and has to call Release, as
// CheckSlot does.
cct_Instance* cct_AggregateType::ElementInstance(const void* slot) const {
  cct_Instance* instance = SlotInstance(slot, 1);
  if (instance) instance->AddReference();
  return instance;
}

// The value goes to out, a buffer of the caller, and not to the slot, since PutSlot still has to
// compare it with the old value and give that up. kStore means that out is filled, kZero that the
// slot is to be emptied, kKeep that it stays as it is.
cct_AggregateType::Outcome cct_AggregateType::ConvertElement(const cct_Type* element, unsigned char* out, int dims) {
  const cct_BaseTypeDescriptor* d = InnerDescriptor();
  if (!TestCompatibility(element)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_COMPATIBILITY_FAILED).Text("(")
        << kAggr << ") " << "cct_AggregateType_1d::SetType() ---" << " Can not insert a "
        << cct_OrEmpty(element->TypeName()) << " into an aggregate that expects " << cct_OrEmpty(d->elementTypeName)
        << ".";
    return kZero;
  }
  switch (d->elementKind) {
    case cct_KIND_EMPTY:
      return KeepHolder(element, out, dims);
    case cct_KIND_INTEGER: {
      int32_t v = static_cast<int32_t>(element->GetInteger());
      std::memcpy(out, &v, sizeof v);
      return kStore;
    }
    case cct_KIND_REAL: {
      double v = element->GetReal();
      std::memcpy(out, &v, sizeof v);
      return kStore;
    }
    case cct_KIND_LOGICAL: {
      auto* logical = cct_As<cct_LogicalType>(element);
      long v = logical ? logical->GetLogical() : element->GetInteger();
      // The byte holds 0, 1, or 255 for any other value. HolderForSlot reads it as a signed byte,
      // so 255 comes back as -1.
      out[0] = v == 0 ? 0 : v == 1 ? 1 : 255;
      return kStore;
    }
    case cct_KIND_ENUMERATION:
      return ConvertEnum(element, out, dims);
    case cct_KIND_STRING:
    case cct_KIND_BINARY:
      // The slot gets its own copy of the text, which GiveUpSlot later frees with std::free.
      WritePointer(out, cct_StrDup(element->GetString()));
      return kStore;
    case cct_KIND_SELECT:
      return ConvertSelect(element, out, dims);
    case cct_KIND_BOOLEAN:
      out[0] = element->GetInteger() != 0 ? 1 : 0;
      return kStore;
    case cct_KIND_ENTITY:
      return ConvertEntity(element, out, dims);
    default:
      cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kAggr)
          << (dims == 1 ? "\n   : cct_AggregateType_1d::SetType()." : "\n   : cct_AggregateType_2d::SetType().");
      return kKeep;
  }
}

// An instance is kept by its pointer without adding a reference, and GiveUpSlot accordingly leaves
// instances in slots of kind EMPTY alone. Clearing cct_TEMPORARY works because ProcessParameter
// tests the flag after SetType has returned.
cct_AggregateType::Outcome cct_AggregateType::KeepHolder(const cct_Type* element, unsigned char* out, int dims) {
  const cct_Type* kept = element;
  if (element->HasFlag(cct_TEMPORARY)) {
    // Made for us: the slot takes it over, so the caller must not delete it.
    element->flags &= static_cast<uint16_t>(~cct_TEMPORARY);
  } else if (!IsInstanceKind(element->TypeKind())) {
    // Somebody else's holder: the slot owns its own copy.
    kept = CloneHolder(element);
    if (!kept) {
      cct_ReportUnknownType(kAggr, dims == 1 ? "cct_AggregateType_1d::SetType()" : "cct_AggregateType_2d::SetType()",
                            element->TypeID());
      return kZero;
    }
  }
  WritePointer(out, kept);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertEnum(const cct_Type* element, unsigned char* out, int dims) {
  auto* enumeration = cct_As<cct_EnumType>(element);
  int32_t index = -1;
  // An enumeration holder without entries has a text but cannot say which number it stands for. In
  // that case a holder of the aggregate's own element type is made for a moment, looks the text
  // up, and gives the number for the slot.
  if (!enumeration || enumeration->EntryCount()) {
    index = static_cast<int32_t>(element->GetInteger());
  } else {
    int id = InnerDescriptor()->elementTypeID;
    cct_Type* holder = CreateType(id);
    auto* typed = cct_As<cct_EnumType>(holder);
    if (!typed) {
      delete holder;
      cct_ReportUnknownType(kAggr, dims == 1 ? "cct_AggregateType_1d::_SetEnum()" : "cct_AggregateType_2d::_SetEnum()",
                            id);
      return kZero;
    }
    typed->Set(element->GetString());
    index = static_cast<int32_t>(typed->GetInteger());
    delete holder;
  }
  std::memcpy(out, &index, sizeof index);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertSelect(const cct_Type* element, unsigned char* out, int dims) {
  int id = InnerDescriptor()->elementTypeID;
  // The slot owns a new select holder even when element is a select itself, and GiveUpSlot deletes
  // it. Type ID 0 gets the general select, like cct_ID_SELECT.
  cct_Type* holder = id == cct_ID_SELECT || id == 0 ? new cct_SelectType : CreateType(id);
  auto* select = cct_As<cct_SelectType>(holder);
  if (!select) {
    delete holder;
    cct_ReportUnknownType(kAggr, dims == 1 ? "cct_AggregateType_1d::_SetSelect()" : "cct_AggregateType_2d::_SetSelect()",
                          id);
    return kZero;
  }
  select->Set(element);
  WritePointer(out, select);
  return kStore;
}

cct_AggregateType::Outcome cct_AggregateType::ConvertEntity(const cct_Type* element, unsigned char* out, int dims) {
  void* target = nullptr;
  int result = PreProcessEntity(element, &target);
  if (!result) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kAggr)
        << (dims == 1 ? "   : cct_AggregateType_1d::_SetEntity()." : "   : cct_AggregateType_2d::_SetEntity().");
    return kZero;
  }
  // A slot that holds an instance counts as one reference, which GiveUpSlot releases. Entries
  // belong to their scope and are not counted.
  if (result == 1) static_cast<cct_Instance*>(target)->AddReference();
  WritePointer(out, target);
  return kStore;
}

// cct_TEMPORARY on the result tells the caller what to do with it. With the flag, the holder was
// made for this call and has to be deleted or taken over; without it, the holder still belongs
// elsewhere. Null means an empty slot, a kind without a holder, or a failure that has been
// reported.
cct_Type* cct_AggregateType::HolderForSlot(const void* slot, int dims) const {
  int kind = ElementKind();
  switch (kind) {
    case cct_KIND_EMPTY:
    case cct_KIND_SELECT:
      return static_cast<cct_Type*>(ReadPointer(slot));
    case cct_KIND_ENTITY: {
      void* p = ReadPointer(slot);
      if (!p) return nullptr;
      if (!(flags & cct_BY_ENTRY)) return static_cast<cct_Instance*>(p);
      auto* entry = static_cast<cct_ScopeEntry*>(p);
      if (entry->instance) return entry->instance;
      // The entry's instance is not loaded for this. The placeholder carries the entry instead, so
      // a reference can be written out or passed to another aggregate while its target is still
      // unread.
      auto* placeholder = new cct_Instance;
      placeholder->ScopeEntry(entry);
      placeholder->SetFlag(cct_PLACEHOLDER | cct_BY_ENTRY | cct_TEMPORARY);
      return placeholder;
    }
    default:
      break;
  }
  int id = InnerDescriptor()->elementTypeID;
  // A nonzero type ID makes a holder of that very type; 0 falls back to the built-in holder for
  // the kind.
  cct_Type* holder = id ? CreateType(id) : cct_NewBuiltinHolder(kind);
  if (!holder && !id) return nullptr;  // no element kind that holds values
  cct_Value v;
  v.pointer = nullptr;
  switch (kind) {
    case cct_KIND_INTEGER:
    case cct_KIND_ENUMERATION:
      std::memcpy(&v.integer, slot, sizeof v.integer);
      break;
    case cct_KIND_REAL:
      std::memcpy(&v.real, slot, sizeof v.real);
      break;
    case cct_KIND_LOGICAL:
      v.integer = static_cast<int8_t>(*static_cast<const unsigned char*>(slot));
      break;
    case cct_KIND_BOOLEAN:
      v.integer = *static_cast<const unsigned char*>(slot);
      break;
    case cct_KIND_STRING:
    case cct_KIND_BINARY:
      v.text = static_cast<char*>(ReadPointer(slot));
      break;
    default:
      break;
  }
  // An enumeration text that matched no enumerator was kept as -1.
  bool filled = holder && (kind == cct_KIND_ENUMERATION && v.integer < 0
                               ? cct_As<cct_EnumType>(holder) != nullptr
                               : cct_FillHolder(holder, kind, v, false));
  if (!filled) {
    delete holder;
    cct_ReportUnknownType(kAggr,
                          dims == 1 ? "cct_AggregateType_1d::ElementHolder()" : "cct_AggregateType_2d::ElementHolder()", id);
    return nullptr;
  }
  holder->SetFlag(cct_TEMPORARY);
  return holder;
}

// Releases what the slot owns but leaves its bytes standing. The caller has to overwrite or clear
// the slot, or free the array, before anything reads it again.
void cct_AggregateType::GiveUpSlot(unsigned char* slot, int kind) {
  switch (kind) {
    case cct_KIND_EMPTY: {
      auto* holder = static_cast<cct_Type*>(ReadPointer(slot));
      if (holder && holder->TypeKind() != cct_KIND_INSTANCE) DeleteOwnedHolder(holder);
      break;
    }
    case cct_KIND_STRING:
    case cct_KIND_BINARY:
      std::free(ReadPointer(slot));
      break;
    case cct_KIND_SELECT:
      delete static_cast<cct_Type*>(ReadPointer(slot));
      break;
    case cct_KIND_ENTITY:
      if (!(flags & cct_BY_ENTRY))
        if (auto* instance = static_cast<cct_Instance*>(ReadPointer(slot))) instance->Release();
      break;
    default:
      break;
  }
}

void cct_AggregateType::DestroySlot(unsigned char* slot, int size) {
  if (!SlotFits(size)) return;
  GiveUpSlot(slot, ElementKind());
  std::memset(slot, 0, static_cast<size_t>(size));
}

// arrayGoes says that the caller frees the array next, so slots that own nothing need no clearing.
// Owning slots are cleared in either case, each right after it has been given up.
void cct_AggregateType::DestroySlots(unsigned char* slots, int64_t n, int size, bool arrayGoes) {
  if (!slots || n <= 0) return;
  const int kind = ElementKind();
  if (size != cct_ElementSize(kind)) return;
  // Entries belong to their scope: such slots own nothing either.
  if (!SlotOwns(kind) || (kind == cct_KIND_ENTITY && (flags & cct_BY_ENTRY))) {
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

// An 8-byte slot of zero bytes has nothing to give up, so the new bytes can go in without a look
// at the element kind. A REAL of 0.0 also has zero bytes and is simply overwritten. False means
// that nothing was stored and the caller must take the longer way.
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

void cct_AggregateType::StoreSlotOfKind(unsigned char* slot, const unsigned char* bytes, int size, int kind,
                                        bool fits) {
  // The comparison has to come first. If a slot that owns a text or a holder were given its own
  // pointer again, giving up the old value would free the very thing that the slot then points to.
  if (!SameBytes(slot, bytes, size)) {
    if (fits && SlotOwns(kind) && ReadPointer(slot)) GiveUpSlot(slot, kind);
    CopyBytes(slot, bytes, size);
  } else if (kind == cct_KIND_ENTITY && !(flags & cct_BY_ENTRY) && fits) {
    // The same instance again: the slot already holds its reference.
    if (auto* instance = static_cast<cct_Instance*>(ReadPointer(slot))) instance->Release();
  }
}

// Carries out the outcome of a conversion. kStore marks the aggregate modified and clears
// cct_UNSET; kZero does neither, so a refused element leaves an unset aggregate unset.
void cct_AggregateType::PutSlot(unsigned char* slot, Outcome outcome, const unsigned char* bytes, int size) {
  if (outcome == kKeep) return;
  const int kind = ElementKind();
  if (size != cct_ElementSize(kind)) {
    // Only a native resize behind the aggregate's back gets here.
    if (outcome == kZero) std::memset(slot, 0, static_cast<size_t>(size));
    return;
  }
  if (outcome == kZero) {
    // The zeros go through StoreSlotOfKind, which gives up the old value before it overwrites the
    // pointer.
    unsigned char zeros[kSlotBuffer] = {};
    StoreSlotOfKind(slot, zeros, size, kind, true);
    return;
  }
  MarkModified();
  if (!StoreInEmptySlot(slot, bytes, size)) StoreSlotOfKind(slot, bytes, size, kind, true);
  ClearFlag(cct_UNSET);
}

// A check goes over the elements twice. With enter nonzero it loads each instance, tests its type
// and descends into it. With 0 it descends again into the instances that are flagged cct_VISITING,
// and neither loads nor reports in this method.
int cct_AggregateType::CheckSlot(const void* slot, int enter, int dims, int i, int j) {
  if (!enter) {
    cct_Instance* instance = SlotInstance(slot, 0);
    if (instance && instance->HasFlag(cct_VISITING)) instance->Check(0);
    return 1;
  }
  cct_Instance* instance = ElementInstance(slot);
  if (!instance) {
    std::ostream& os = cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text(
        dims == 1 ? "No entry in 1d-Aggregate " : "No entry in 2d-Aggregate ");
    os << cct_OrEmpty(TypeName()) << " on index [" << i;
    if (dims == 2) os << "] [" << j;
    os << "].";
    return 0;
  }
  int ok = 1;
  if (!instance->HasSupertype(InnerDescriptor()->elementTypeID)) {
    std::ostream& os = cct_Diagnostics().Begin(cct_ERROR + cct_CORRECTNESS_FAILED).Text(
        dims == 1 ? "Wrong entry in 1d-Aggregate " : "Wrong entry in 2d-Aggregate ");
    os << cct_OrEmpty(TypeName()) << " on index [ " << i;
    if (dims == 2) os << "][ " << j;
    os << "].";
    ok = 0;
  }
  // An instance that already carries the flag is being visited, so a ring of references does not
  // lead into it a second time.
  if (!instance->HasFlag(cct_VISITING)) instance->Check(1);
  // Gives back the reference that ElementInstance added, which held the instance during its check.
  instance->Release();
  return ok;
}

// An empty pointer slot has no holder and is written as $. A cleared INTEGER slot does get a
// holder and is written as a number.
void cct_AggregateType::WriteSlot(std::ostream& os, const void* slot, int dims) const {
  cct_Type* holder = HolderForSlot(slot, dims);
  if (!holder) {
    cct_Put(os, '$');
    return;
  }
  holder->WriteP21(os);
  if (holder->HasFlag(cct_TEMPORARY) && holder->TypeKind() != cct_KIND_INSTANCE) delete holder;
}

// Returns the list to copy from, or null when there is nothing to do. A source that is the target
// itself gives null without a report. A 2-dimensional target also takes a 1-dimensional list,
// whose elements are then the rows.
const cct_AggregateType_1d* cct_AggregateType::AcceptList(const cct_Type* source, int dims) const {
  const char* who = dims == 1 ? "cct_AggregateType_1d::ProcessParameter" : "cct_AggregateType_2d::ProcessParameter";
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

// ---------------------------------------------------------------- one dimension

// BaseType on a new holder: there is nothing to empty yet.
cct_AggregateType_1d::cct_AggregateType_1d(const cct_BaseTypeDescriptor* d)
    : cct_AggregateType(kFamily) {
  // With an upper bound, the aggregate starts with lowerBound cleared slots, so a lower bound of 3
  // gives a count of 3. Without one it starts with no slots.
  descriptor = d ? d : cct_DefaultDescriptor;
  SetDimensions(descriptor->upperBound == cct_UNBOUNDED ? 0 : descriptor->lowerBound);
}

// The base class returns the array after this destructor, so the slots can still be read here.
cct_AggregateType_1d::~cct_AggregateType_1d() { DestroySlots(data, count, elementSize, true); }

// The slots must be given up before FreeArray, which returns the memory without looking at them.
// cct_UNSET is not touched; Unset sets it.
void cct_AggregateType_1d::Clear() {
  DestroySlots(data, count, elementSize, true);
  FreeArray();
}

void cct_AggregateType_1d::Unset() {
  Clear();
  givenEmpty_ = false;
  SetFlag(cct_UNSET);
}

void cct_AggregateType_1d::ProcessParameter(const cct_Type* source) {
  const cct_AggregateType_1d* list = AcceptList(source, 1);
  if (!list) return;
  int n = list->count;
  // Remembers that an unset aggregate was given an empty list, so that WriteUnset writes ()
  // instead of $.
  givenEmpty_ = n == 0 && !IsSet();
  // Redimension returns 1 even when no memory could be had, so count has to be tested as well.
  if (count < n && (!SetDimensions(n) || count < n)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAggr)
        << "\n--- : cct_AggregateType_1d::ProcessParameter().";
    return;
  }
  // The parser's lists hold the holders themselves: what ElementHolder
  // would hand out is the slot's pointer.
  const bool holders =
      list->IsSet() && list->ElementKind() == cct_KIND_EMPTY && list->elementSize == static_cast<int>(sizeof(void*));
  // REAL numbers for a list of REAL, the bulk of a geometry file, are
  // stored at once; every other element goes through SetType.
  const bool reals = ElementKind() == cct_KIND_REAL && elementSize == static_cast<int>(sizeof(double));
  for (int i = 0; i < n; ++i) {
    cct_Type* holder = holders ? static_cast<cct_Type*>(ReadPointer(list->data + static_cast<size_t>(i) * sizeof(void*)))
                               : list->ElementHolder(i);
    // An empty element of the list leaves the target's slot as it is.
    if (!holder) continue;
    // Mode 2 goes by the kind alone. The other modes also weigh the type ID, so they have to take
    // the way through SetType.
    if (reals && cct_CompatibilityMode() == 2 && holder->TypeKind() == cct_KIND_REAL) {
      // What SetType does with it: the kind test admits it and the slot
      // takes its number.
      double v = holder->GetReal();
      MarkModified();
      std::memcpy(data + static_cast<size_t>(i) * sizeof(double), &v, sizeof v);
      ClearFlag(cct_UNSET);
    } else {
      SetType(holder, i);
    }
    DeleteIfTemporary(holder);
  }
  // An empty list stores no element, so nothing above has cleared cct_UNSET. An aggregate that
  // admits being empty is marked as set here instead.
  if (n == 0 && count == 0 && AdmitsEmpty()) MarkSet();
}

void cct_AggregateType::WriteUnset(std::ostream& os) const {
  if (givenEmpty_)
    cct_Put(os, "()", 2);
  else
    cct_Put(os, '$');
}

void cct_AggregateType_1d::WriteP21(std::ostream& os) const {
  if (!IsSet()) {
    WriteUnset(os);
    return;
  }
  cct_Put(os, '(');
  if (ElementKind() == cct_KIND_REAL && elementSize == static_cast<int>(sizeof(double))) {
    // PERF(write_bench): a list of REAL, the bulk of a geometry file, is
    // written from its slots without a holder made for each number; the
    // schema's REAL types only rename the built-in one and write alike.
    // Held to the holders' form by WriteRoundTrip.EveryRealSampleFile and
    // WrittenForms.RealIsTheTenDecimalFormWhereverThatReadsBack.
    for (int i = 0; i < count; ++i) {
      if (i) cct_Put(os, ',');
      double v;
      std::memcpy(&v, data + static_cast<size_t>(i) * sizeof v, sizeof v);
      cct_WriteReal(os, v);
    }
  } else {
    for (int i = 0; i < count; ++i) {
      if (i) cct_Put(os, ',');
      WriteSlot(os, ElementAt(i), 1);
    }
  }
  cct_Put(os, ')');
}

// Aggregates of kinds other than ENTITY have nothing to check and return 1. One bad slot makes the
// result 0, but the loop goes on so that the other bad indices are reported too.
int cct_AggregateType_1d::Check(int enter) {
  if (ElementKind() != cct_KIND_ENTITY || !IsSet()) return 1;
  if (enter)
    SetFlag(cct_VISITING);
  else
    ClearFlag(cct_VISITING);
  int result = 1;
  for (int i = 0; i < count; ++i)
    if (!CheckSlot(ElementAt(i), enter, 1, i, 0)) result = 0;
  return result;
}

void cct_AggregateType_1d::Copy(const cct_Type* source) { ProcessParameter(source); }

void cct_AggregateType_1d::BaseType(const cct_BaseTypeDescriptor* d) {
  if (!d) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text(kAggr) << " : cct_AggregateType_1d::BaseType().";
    return;
  }
  // Slots are read by the element kind: they cannot outlive a change of it.
  if (d != descriptor) cct_AggregateType_1d::Unset();
  // The new descriptor must be in place before SetDimensions, which takes the upper bound and the
  // slot width from it.
  descriptor = d;
  SetDimensions(d->upperBound == cct_UNBOUNDED ? 0 : d->lowerBound);
}

// Returns 0 when the upper bound refuses n and 1 otherwise, even if memory ran out or n is 0 and
// nothing changed. A 1 is thus no promise of n slots; callers that need them look at count.
int cct_AggregateType_1d::Redimension(int n) {
  if (ExceedsBound(n, descriptor->upperBound)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAggr)
        << "\n--- : cct_AggregateType_1d::SetDimensions().";
    return 0;
  }
  if (!data && n > 0) {
    // A first array (the way of every new bounded aggregate and parsed
    // list): nothing to keep, clip or give up.
    const int size = cct_ElementSize(ElementKind());
    int32_t room = BoundedRoom(n);
    auto* fresh = static_cast<unsigned char*>(cct_TakeChunk(static_cast<size_t>(room) * static_cast<size_t>(size)));
    if (!fresh && room > n) {
      room = n;
      fresh = static_cast<unsigned char*>(cct_TakeChunk(static_cast<size_t>(room) * static_cast<size_t>(size)));
    }
    if (!fresh) return 1;
    std::memset(fresh, 0, static_cast<size_t>(room) * static_cast<size_t>(size));
    data = fresh;
    elementSize = size;
    count = n;
    capacity = room;
    return 1;
  }
  int size = data ? elementSize : cct_ElementSize(ElementKind());
  // Slots that fall off are given up while count still covers them; Resize then clears their
  // bytes. Testing for n > 0 matches Resize, where 0 means no change: without it, n = 0 would
  // destroy elements that stay counted.
  if (n > 0 && n < count)
    DestroySlots(data + static_cast<size_t>(n) * static_cast<size_t>(elementSize), count - n, elementSize);
  Resize(size, n, n > capacity ? BoundedRoom(n) : capacity);
  return 1;
}

int32_t cct_AggregateType_1d::BoundedRoom(int n) const {
  // No room beyond what the bounds let the aggregate ever hold.
  uint32_t most = static_cast<uint32_t>(descriptor->upperBound) + 1u;
  // With an upper bound of 5 there can be 6 slots. Growing from a room of 4 to 5 elements doubles
  // to 8, which is cut to 6. Redimension has passed n through ExceedsBound before, so the cut does
  // not go below n. Where the sum above wraps to 0, no cut is made.
  int32_t room = GrownCapacity(n, capacity);
  if (most > 0 && static_cast<uint32_t>(room) > most) room = static_cast<int32_t>(most);
  return room;
}

void cct_AggregateType_1d::PutConverted(const cct_Type* element, int index, Converter convert) {
  auto* slot = static_cast<unsigned char*>(ElementAt(index));  // out of bounds raises before converting
  // The buffer holds the converted value until PutSlot has dealt with the old one. A null element
  // skips the conversion and empties the slot.
  unsigned char bytes[kSlotBuffer] = {};
  PutSlot(slot, element ? (this->*convert)(element, bytes, 1) : kZero, bytes, elementSize);
}

void cct_AggregateType_1d::SetType(const cct_Type* element, int index) {
  PutConverted(element, index, &cct_AggregateType_1d::ConvertElement);
}

// v points at the bytes of a slot value, which for an owning kind are a pointer; the slot takes
// over what it refers to without copying it. Unlike SetType with a null element, a null v still
// marks the aggregate modified and clears cct_UNSET.
void cct_AggregateType_1d::SetElement(const void* v, int index) {
  auto* slot = static_cast<unsigned char*>(ElementAt(index));
  MarkModified();
  if (v)
    StoreSlot(slot, static_cast<const unsigned char*>(v), elementSize);
  else
    PutSlot(slot, kZero, nullptr, elementSize);
  ClearFlag(cct_UNSET);
}

// An unset aggregate returns null before the index is looked at, so a bad index raises just on a
// set one.
cct_Type* cct_AggregateType_1d::ElementHolder(int index) const {
  if (!IsSet()) return nullptr;
  return HolderForSlot(ElementAt(index), 1);
}

// Goes straight to ConvertEntity without the TestCompatibility call in SetType. The type is
// therefore not tested here, and a cct_EntityType, which that test refuses, is accepted.
void cct_AggregateType_1d::_SetEntity(const cct_Type* element, int index) {
  PutConverted(element, index, &cct_AggregateType_1d::ConvertEntity);
}

void cct_AggregateType_1d::_SetEnum(const cct_Type* element, int index) {
  PutConverted(element, index, &cct_AggregateType_1d::ConvertEnum);
}

void cct_AggregateType_1d::_SetSelect(const cct_Type* element, int index) {
  PutConverted(element, index, &cct_AggregateType_1d::ConvertSelect);
}

// ---------------------------------------------------------------- two dimensions

cct_AggregateType_2d::cct_AggregateType_2d(const cct_BaseTypeDescriptor* d)
    : cct_AggregateType(kFamily) {
  BaseType(d ? d : cct_DefaultDescriptor_2d);
}

cct_AggregateType_2d::~cct_AggregateType_2d() {
  // The number of cells is formed in 64 bits, since the product of two int dimensions can exceed
  // an int.
  DestroySlots(data, static_cast<int64_t>(rows) * columns, elementSize, true);
}

void cct_AggregateType_2d::Clear() {
  DestroySlots(data, data ? static_cast<int64_t>(rows) * columns : 0, elementSize, true);
  // The cells come from calloc and go back with free, unlike the chunks of the 1-dimensional
  // class.
  std::free(data);
  data = nullptr;
  elementSize = 0;
  rows = 0;
  columns = 0;
}

void cct_AggregateType_2d::Unset() {
  Clear();
  givenEmpty_ = false;
  SetFlag(cct_UNSET);
}

void cct_AggregateType_2d::ProcessParameter(const cct_Type* source) {
  const cct_AggregateType_1d* list = AcceptList(source, 2);
  if (!list) return;
  auto growFailed = [] {
    cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAggr)
        << "\n--- : cct_AggregateType_2d::ProcessParameter().";
  };
  int n = list->count;
  givenEmpty_ = n == 0 && !IsSet();
  if (n == 0 && rows == 0 && AdmitsEmpty()) return MarkSet();
  // The number of rows is known first, and the width follows from the rows themselves. On a table
  // without dimensions, ((1,2),(3,4)) just notes 2 rows here; the first row then asks for 2
  // columns, and the 2 by 2 cells are made.
  if (rows < n && (!SetDimensions(n, 0) || rows < n)) return growFailed();
  for (int i = 0; i < n; ++i) {
    cct_Type* row = list->ElementHolder(i);
    if (!row) continue;
    // An element that is not an aggregate ends the copy; the rows stored before it stay.
    if (!cct_IsAggregateKind(row->TypeKind())) {
      cct_Diagnostics().Begin(cct_ERROR + cct_AGGREGATE_CANNOT_HANDLE).Text(row->TypeName()) << ".";
      DeleteIfTemporary(row);
      return;
    }
    auto* inner = cct_As<cct_AggregateType_1d>(row);
    if (!inner || inner->Dimensions() != 1) {
      cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text(kAggr)
          << "\n--- : cct_AggregateType_2d::ProcessParameter()" << "\n    The contents of the first aggregate must be"
          << "\n    1-dim aggregates too.";
      DeleteIfTemporary(row);
      return;
    }
    int m = inner->count;
    // A later row may be longer than the first: ((1),(2,3)) widens the table from 1 to 2 columns
    // at its second row, and cell (0,1) stays zero.
    if (columns < m && (!SetDimensions(0, m) || columns < m)) {
      DeleteIfTemporary(row);
      return growFailed();
    }
    for (int j = 0; j < m; ++j) {
      cct_Type* holder = inner->ElementHolder(j);
      // A null holder empties the cell here, where the 1-dimensional method skips it.
      SetType(holder, i, j);
      DeleteIfTemporary(holder);
    }
    DeleteIfTemporary(row);
  }
}

void cct_AggregateType_2d::WriteP21(std::ostream& os) const {
  if (!IsSet()) {
    WriteUnset(os);
    return;
  }
  cct_Put(os, '(');
  for (int i = 0; i < rows; ++i) {
    if (i) cct_Put(os, ',');
    cct_Put(os, '(');
    for (int j = 0; j < columns; ++j) {
      if (j) cct_Put(os, ',');
      WriteSlot(os, ElementAt(i, j), 2);
    }
    cct_Put(os, ')');
  }
  cct_Put(os, ')');
}

int cct_AggregateType_2d::Check(int enter) {
  if (ElementKind() != cct_KIND_ENTITY || !IsSet()) return 1;
  if (enter)
    SetFlag(cct_VISITING);
  else
    ClearFlag(cct_VISITING);
  int result = 1;
  if (!data) return result;
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      if (!CheckSlot(ElementAt(i, j), enter, 2, i, j)) result = 0;
  return result;
}

// A table is copied cell by cell; any other source goes to ProcessParameter, which expects a list
// of rows.
void cct_AggregateType_2d::Copy(const cct_Type* source) {
  if (cct_As<cct_AggregateType_2d>(source))
    _Copy(source);
  else
    ProcessParameter(source);
}

void cct_AggregateType_2d::BaseType(const cct_BaseTypeDescriptor* d) {
  if (!d) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text(kAggr) << " : cct_AggregateType_2d::BaseType().";
    return;
  }
  // Element 1 of the descriptor is read below and in SetDimensions, so a descriptor for a single
  // dimension has to be refused before it is stored.
  if (!cct_IsAggregateKind(d->elementKind)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
        << kAggr << ") " << "cct_AggregateType_2d::BaseType(cct_BaseTypeDescriptor *) --- "
        << "The BaseTypeDescriptor is not suitable for 2-dim aggregates.";
    return;
  }
  if (d != descriptor) cct_AggregateType_2d::Unset();
  descriptor = d;
  // One unbounded dimension is enough to start without cells, since SetDimensions(0, 0) changes
  // nothing.
  if (d[0].upperBound == cct_UNBOUNDED || d[1].upperBound == cct_UNBOUNDED)
    SetDimensions(0, 0);
  else
    SetDimensions(d[0].lowerBound, d[1].lowerBound);
}

// A zero keeps that dimension. As in one dimension, the result 1 does not tell whether memory was
// found, so callers compare rows and columns afterwards.
int cct_AggregateType_2d::SetDimensions(int r, int c) {
  int newRows = r ? r : rows;
  int newColumns = c ? c : columns;
  if (newRows == rows && newColumns == columns) return 1;
  if (ExceedsBound(newRows, descriptor[0].upperBound) || ExceedsBound(newColumns, descriptor[1].upperBound)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAggr)
        << "\n--- : cct_AggregateType_2d::SetDimensions().";
    return 0;
  }
  if (!data) {
    // Rows may be known before any row has told the number of columns
    // (and the other way round): no element exists until both are.
    if (newRows <= 0 || newColumns <= 0) {
      rows = std::max(newRows, 0);
      columns = std::max(newColumns, 0);
      return 1;
    }
    cct_NativeAggregate_2d::SetDimensions(cct_ElementSize(ElementKind()), newRows, newColumns);
    return 1;
  }
  // Cells outside the new dimensions are given up here, because the native method copies bytes and
  // frees the old table without releasing anything. Going from 3 by 2 to 2 by 2 destroys the two
  // cells of row 2.
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      if (i >= newRows || j >= newColumns) DestroySlot(static_cast<unsigned char*>(ElementAt(i, j)), elementSize);
  cct_NativeAggregate_2d::SetDimensions(elementSize, newRows, newColumns);
  return 1;
}

void cct_AggregateType_2d::PutConverted(const cct_Type* element, int i, int j, Converter convert) {
  auto* slot = static_cast<unsigned char*>(ElementAt(i, j));
  unsigned char bytes[kSlotBuffer] = {};
  PutSlot(slot, element ? (this->*convert)(element, bytes, 2) : kZero, bytes, elementSize);
}

void cct_AggregateType_2d::SetType(const cct_Type* element, int i, int j) {
  PutConverted(element, i, j, &cct_AggregateType_2d::ConvertElement);
}

// As in one dimension, the cell takes over the value that v points at, and a null v empties the
// cell but still clears cct_UNSET.
void cct_AggregateType_2d::SetElement(const void* v, int i, int j) {
  auto* slot = static_cast<unsigned char*>(ElementAt(i, j));
  MarkModified();
  if (v)
    StoreSlot(slot, static_cast<const unsigned char*>(v), elementSize);
  else
    PutSlot(slot, kZero, nullptr, elementSize);
  ClearFlag(cct_UNSET);
}

cct_Type* cct_AggregateType_2d::ElementHolder(int i, int j) const {
  if (!IsSet()) return nullptr;
  return HolderForSlot(ElementAt(i, j), 2);
}

void cct_AggregateType_2d::_Copy(const cct_Type* source) {
  auto* other = cct_As<cct_AggregateType_2d>(source);
  // A source that is no table, or is this table itself, is left alone without a report.
  if (!other || other == this) return;
  int sourceRows = other->rows, sourceColumns = other->columns;
  if (rows < sourceRows || columns < sourceColumns) {
    if (!SetDimensions(sourceRows, sourceColumns) || rows < sourceRows || columns < sourceColumns) {
      cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text("(")
          << kAggr << ") " << "cct_AggregateType_2d::_Copy()";
      return;
    }
  }
  // A source can know its rows before it has any cells; then there is nothing to copy beyond the
  // dimensions.
  if (!other->data) return;
  for (int i = 0; i < sourceRows; ++i)
    for (int j = 0; j < sourceColumns; ++j) {
      // Going through a holder converts each value for this table and gives its cells their own
      // copies of texts and selects. Copying the bytes would leave two tables owning the same
      // pointers.
      cct_Type* holder = other->ElementHolder(i, j);
      SetType(holder, i, j);
      DeleteIfTemporary(holder);
    }
}

// This method and the two below skip TestCompatibility, like their 1-dimensional counterparts.
void cct_AggregateType_2d::_SetEntity(const cct_Type* element, int i, int j) {
  PutConverted(element, i, j, &cct_AggregateType_2d::ConvertEntity);
}

void cct_AggregateType_2d::_SetEnum(const cct_Type* element, int i, int j) {
  PutConverted(element, i, j, &cct_AggregateType_2d::ConvertEnum);
}

void cct_AggregateType_2d::_SetSelect(const cct_Type* element, int i, int j) {
  PutConverted(element, i, j, &cct_AggregateType_2d::ConvertSelect);
}
