// The two-dimensional aggregate: lists of lists, rows end to end.
#include <algorithm>

#include "runtime/aggregate.h"
#include "runtime/aggregate_parts.h"
#include "runtime/diagnostics.h"
#include "runtime/writer.h"

using namespace cct_aggregate;

cct_AggregateType_2d::cct_AggregateType_2d(const cct_BaseTypeDescriptor* d)
    : cct_AggregateCore(kFamily) {
  BaseType(d ? d : cct_DefaultDescriptor_2d);
}


// Takes the parser's list of lists: the outer length gives the rows, and the longest inner list
// gives the columns, which grow as longer rows arrive. Into an empty unbounded aggregate,
// ((1,2),(3,4,5)) first records 2 rows, makes a 2x2 array at row 0 and widens it to 2x3 at row 1,
// so row 0 ends with an empty third cell. Sizes only grow here; cells beyond the list's keep what
// they held.
void cct_AggregateType_2d::ProcessParameter(const cct_Type* source) {
  const cct_AggregateType_1d* list = AcceptList(source);
  if (!list) return;
  auto growFailed = [] {
    cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAggr)
        << "\n--- : cct_AggregateType_2d::ProcessParameter().";
  };
  int n = list->count;
  givenEmpty_ = n == 0 && !IsSet();
  if (n == 0 && rows == 0 && AdmitsEmpty()) return MarkSet();
  // SetDimensions also returns 1 when no memory was had for the array, so the size itself is
  // tested again. The 0 leaves the columns as they are.
  if (rows < n && (!SetDimensions(n, 0) || rows < n)) return growFailed();
  for (int i = 0; i < n; ++i) {
    // The row may be a holder made just for this call, so each way out of the loop body has to
    // release it.
    cct_Type* row = list->ElementHolder(i);
    if (!row) continue;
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
    if (columns < m && (!SetDimensions(0, m) || columns < m)) {
      DeleteIfTemporary(row);
      return growFailed();
    }
    for (int j = 0; j < m; ++j) {
      cct_Type* holder = inner->ElementHolder(j);
      // A null holder is passed on too: SetType then empties the cell, so a gap in a row clears an
      // earlier value.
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
  // Rows are written at the full column count, so the empty cells behind a shorter row are written
  // as well. A set aggregate without rows gives ().
  for (int i = 0; i < rows; ++i) {
    if (i) cct_Put(os, ',');
    cct_Put(os, '(');
    for (int j = 0; j < columns; ++j) {
      if (j) cct_Put(os, ',');
      WriteSlot(os, ElementAt(i, j));
    }
    cct_Put(os, ')');
  }
  cct_Put(os, ')');
}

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
  if (!cct_IsAggregateKind(d->elementKind)) {
    cct_Diagnostics().Begin(cct_ERROR + cct_PROGRAM_BUG).Text("(")
        << kAggr << ") " << "cct_AggregateType_2d::BaseType(cct_BaseTypeDescriptor *) --- "
        << "The BaseTypeDescriptor is not suitable for 2-dim aggregates.";
    return;
  }
  // The cells were stored for the old element kind and would be misread under another, so they go
  // while the old descriptor is still in place.
  if (d != Descriptor()) cct_AggregateCore::Unset();
  SetDescriptor(d);
  // One open dimension is enough for a new holder to start without cells; bounds of 3 to 3 and 2
  // to 2 give a 3x2 array at once.
  if (d[0].upperBound == cct_UNBOUNDED || d[1].upperBound == cct_UNBOUNDED)
    SetDimensions(0, 0);
  else
    SetDimensions(d[0].lowerBound, d[1].lowerBound);
}

// A 0 for r or c keeps the present number, which lets a caller set one dimension without knowing
// the other.
int cct_AggregateType_2d::SetDimensions(int r, int c) {
  int newRows = r ? r : rows;
  int newColumns = c ? c : columns;
  if (newRows == rows && newColumns == columns) return 1;
  if (ExceedsBound(newRows, Descriptor()[0].upperBound) || ExceedsBound(newColumns, Descriptor()[1].upperBound)) {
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
  // Cells outside the new shape give up what they own while the old row length still locates them;
  // the native resize below moves only bytes. Going from 2x3 to 2x2 gives up (0,2) and (1,2).
  for (int i = 0; i < rows; ++i)
    for (int j = 0; j < columns; ++j)
      if (i >= newRows || j >= newColumns) DestroySlot(static_cast<unsigned char*>(ElementAt(i, j)), elementSize);
  cct_NativeAggregate_2d::SetDimensions(elementSize, newRows, newColumns);
  return 1;
}

// Each cell passes through a holder and SetType, so it is tested and converted for this
// aggregate's own element kind. A target at least as large in both dimensions keeps its size and
// its cells outside the source's shape.
void cct_AggregateType_2d::_Copy(const cct_Type* source) {
  auto* other = cct_As<cct_AggregateType_2d>(source);
  if (!other || other == this) return;
  int sourceRows = other->rows, sourceColumns = other->columns;
  if (rows < sourceRows || columns < sourceColumns) {
    if (!SetDimensions(sourceRows, sourceColumns) || rows < sourceRows || columns < sourceColumns) {
      cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text("(")
          << kAggr << ") " << "cct_AggregateType_2d::_Copy()";
      return;
    }
  }
  // The source may have rows or columns on record before any cell exists.
  if (!other->data) return;
  for (int i = 0; i < sourceRows; ++i)
    for (int j = 0; j < sourceColumns; ++j) {
      cct_Type* holder = other->ElementHolder(i, j);
      SetType(holder, i, j);
      DeleteIfTemporary(holder);
    }
}
