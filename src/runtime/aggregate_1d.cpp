// The one-dimensional aggregate: LIST, SET, BAG and ARRAY of one
// dimension, and the parser's parenthesised lists.
#include <algorithm>
#include <cstring>

#include "runtime/aggregate.h"
#include "runtime/aggregate_parts.h"
#include "runtime/diagnostics.h"
#include "runtime/writer.h"

using namespace cct_aggregate;

// BaseType on a new holder: there is nothing to empty yet.
cct_AggregateType_1d::cct_AggregateType_1d(const cct_BaseTypeDescriptor* d)
    : cct_AggregateCore(kFamily) {
  SetDescriptor(d ? d : cct_DefaultDescriptor);
  SetDimensions(Descriptor()->upperBound == cct_UNBOUNDED ? 0 : Descriptor()->lowerBound);
}


void cct_AggregateType_1d::ProcessParameter(const cct_Type* source) {
  const cct_AggregateType_1d* list = AcceptList(source);
  if (!list) return;
  int n = list->count;
  givenEmpty_ = n == 0 && !IsSet();
  // The list's length is the attribute's for good: no room to grow into.
  if (count < n && (!Redimension(n, true) || count < n)) {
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
    if (!holder) continue;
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
  if (n == 0 && count == 0 && AdmitsEmpty()) MarkSet();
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
      WriteSlot(os, ElementAt(i));
    }
  }
  cct_Put(os, ')');
}


void cct_AggregateType_1d::Copy(const cct_Type* source) { ProcessParameter(source); }

void cct_AggregateType_1d::BaseType(const cct_BaseTypeDescriptor* d) {
  if (!d) {
    cct_Diagnostics().Begin(cct_ERROR + cct_NULL_PARAMETER).Text(kAggr) << " : cct_AggregateType_1d::BaseType().";
    return;
  }
  // Slots are read by the element kind: they cannot outlive a change of it.
  if (d != Descriptor()) cct_AggregateCore::Unset();
  SetDescriptor(d);
  SetDimensions(d->upperBound == cct_UNBOUNDED ? 0 : d->lowerBound);
}

int cct_AggregateType_1d::Redimension(int n, bool exact) {
  if (ExceedsBound(n, Descriptor()->upperBound)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAggr)
        << "\n--- : cct_AggregateType_1d::SetDimensions().";
    return 0;
  }
  if (!data && n > 0) {
    // A first array (the way of every new bounded aggregate and parsed
    // list): nothing to keep, clip or give up.
    TakeFirstArray(cct_ElementSize(ElementKind()), n, exact ? n : BoundedRoom(n));
    return 1;
  }
  int size = data ? elementSize : cct_ElementSize(ElementKind());
  if (n > 0 && n < count)
    DestroySlots(data + static_cast<size_t>(n) * static_cast<size_t>(elementSize), count - n, elementSize);
  Resize(size, n, n <= capacity ? capacity : exact ? n : BoundedRoom(n));
  return 1;
}

int32_t cct_AggregateType_1d::BoundedRoom(int n) const {
  // No room beyond the declared upper bound: a bounded attribute's array is
  // made with its holder, and rarely holds the one element more that
  // ExceedsBound lets in.
  uint32_t most = std::max(static_cast<uint32_t>(Descriptor()->upperBound), static_cast<uint32_t>(n));
  int32_t room = GrownRoom(n);
  if (most > 0 && static_cast<uint32_t>(room) > most) room = static_cast<int32_t>(most);
  return room;
}

