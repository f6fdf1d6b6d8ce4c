/*
 * Keeps the cells of one- and two-dimensional aggregates in one zeroed block of equally wide
 * slots, and makes, resizes, copies and frees that block. Cells move as raw bytes: nothing here
 * knows what a slot owns, so the aggregate classes must give up owned contents before cells are
 * dropped. One dimension can keep spare room behind its count and grow in place; two dimensions
 * have none and take a new block when the shape changes. The new block is taken before the old one
 * is given back, so a failed allocation leaves the old cells and sizes standing.
 */
#include "runtime/aggregate_native.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "runtime/diagnostics.h"
#include "runtime/memory.h"

namespace {

const char kAt[] = "libcore\\src\\at";

// Shared by CopyAggregate and by the in-place shrink in Resize, so losing elements reads the same
// either way.
void ReportClipped1d() {
  cct_Diagnostics().Begin(cct_BOUNDS_VIOLATED).Text(kAt)
      << "\n   : cct_NativeAggregate_1d::CopyAggregate()"
      << "\n   The source aggregate is larger than the destination aggregate." << "\n   Clipping the source.";
}

void ReportSizeChanged(const char* operation, const char* sizes) {
  cct_Diagnostics().Begin(cct_MESSAGE).Text(kAt)
      << " : " << operation << "\n   The new and the old element " << sizes << " differ. Old entries"
      << "\n   are lost.";
}

// Multiplies in size_t, not int: 300 million cells of 8 bytes are 2.4 billion bytes, more than an
// int32_t holds.
size_t Bytes(size_t cells, int32_t elementSize) { return cells * static_cast<size_t>(elementSize); }

}  // namespace

// The source must have elementSize readable bytes; null zeroes the cell, which is the empty state.
// The old bytes are overwritten without giving up what they refer to.
void cct_NativeCells::FillCell(size_t n, const void* source) {
  if (source)
    std::memcpy(Cell(n), source, static_cast<size_t>(elementSize));
  else
    std::memset(Cell(n), 0, static_cast<size_t>(elementSize));
}

// ---------------------------------------------------------------- one dimension

cct_NativeAggregate_1d::~cct_NativeAggregate_1d() { GiveArray(); }

// The block was taken for capacity slots, not count, and has to be given back at that size. The
// fields stay as they are, so a caller that lives on must reset them, as FreeArray does.
void cct_NativeAggregate_1d::GiveArray() {
  if (data) cct_GiveChunk(data, Bytes(static_cast<size_t>(capacity), elementSize));
}

void cct_NativeAggregate_1d::FreeArray() {
  GiveArray();
  data = nullptr;
  elementSize = 0;
  count = 0;
  capacity = 0;
}

void cct_NativeAggregate_1d::SetDimensions(int newSize, int newCount) {
  Resize(newSize, newCount, GrownRoom(newCount));
}

// Doubling keeps repeated appends from copying each time: capacity 0 and 1 wanted give 4, capacity
// 4 and 5 wanted give 8. The sum is done in 64 bits, so doubling 1.5 billion is cut to INT32_MAX
// instead of overflowing.
int32_t cct_NativeAggregate_1d::GrownRoom(int32_t wanted) const {
  constexpr int32_t kFirstRoom = 4;
  int64_t grown = std::max<int64_t>({wanted, int64_t{capacity} * 2, kFirstRoom});
  return static_cast<int32_t>(std::min<int64_t>(grown, INT32_MAX));
}

// Falls back to exactly n slots when the spare room cannot be had. On failure no field has
// changed; on success data is overwritten, so a caller with an old array must have saved it first.
bool cct_NativeAggregate_1d::TakeFirstArray(int size, int n, int room) {
  auto* fresh = static_cast<unsigned char*>(cct_TakeZeroedChunks(static_cast<size_t>(room), static_cast<size_t>(size)));
  if (!fresh && room > n) {
    room = n;
    fresh = static_cast<unsigned char*>(cct_TakeZeroedChunks(static_cast<size_t>(room), static_cast<size_t>(size)));
  }
  if (!fresh) return false;
  data = fresh;
  elementSize = size;
  count = n;
  capacity = room;
  return true;
}

// A 0 keeps the present size or count, so the array cannot be resized to nothing here; negative
// values are ignored.
void cct_NativeAggregate_1d::Resize(int newSize, int newCount, int room) {
  if (newSize == 0) newSize = elementSize;
  if (newCount == 0) newCount = count;
  if ((newSize == elementSize && newCount == count) || newSize <= 0 || newCount <= 0) return;
  if (data && newSize == elementSize && newCount <= capacity) {
    if (newCount < count) {
      // What copying the old elements into a smaller array would report.
      ReportClipped1d();
      // Slots from count to capacity must stay zero, because later growth inside the room hands
      // them out as empty. Going from 5 to 3 slots of 8 bytes clears the 16 bytes from slot 3 on.
      std::memset(Cell(static_cast<size_t>(newCount)), 0, Bytes(static_cast<size_t>(count - newCount), elementSize));
    }
    count = newCount;
    return;
  }
  if (room < newCount) room = newCount;
  unsigned char* old = data;
  const int32_t oldSize = elementSize, oldCount = count, oldCapacity = capacity;
  if (!TakeFirstArray(newSize, newCount, room)) return;
  // What the slots own moves along with their bytes, so the old block is given back below without
  // releasing any of it.
  if (old && newSize == oldSize) {
    // Only growth gets here: a smaller count always fits the old array.
    std::memcpy(data, old, Bytes(static_cast<size_t>(oldCount), oldSize));
  } else if (old) {
    ReportSizeChanged("cct_NativeAggregate_1d::SetDimensions()", "size");
  }
  if (old) cct_GiveChunk(old, Bytes(static_cast<size_t>(oldCapacity), oldSize));
}

int cct_NativeAggregate_1d::Dimensions(int* n) const {
  if (n) *n = count;
  return elementSize;
}

// The bound shown is the last valid index, so a count of 3 prints <2>. Printed unsigned, an empty
// array shows <4294967295>, and so does an index of -1.
void cct_NativeAggregate_1d::OutOfBounds(int i) const {
  cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAt)
      << "\n   1 dimensional array with bounds <" << static_cast<uint32_t>(count - 1) << ">."
      << "\n   access error with index <" << static_cast<uint32_t>(i) << ">.";
  cct_GenericException().Raise();
}

// The source must hold slots of this array's own elementSize. The count does not change, and cells
// behind a shorter source keep their bytes.
void cct_NativeAggregate_1d::CopyAggregate(const void* source, int sourceCount) {
  if (!source || sourceCount <= 0 || !data) return;
  int n = sourceCount;
  if (count < sourceCount) {
    ReportClipped1d();
    n = count;
  }
  std::memcpy(data, source, Bytes(static_cast<size_t>(n), elementSize));
}

// ---------------------------------------------------------------- two dimensions

cct_NativeAggregate_2d::~cct_NativeAggregate_2d() { FreeArray(); }

// There is no spare room in two dimensions, so rows times columns is the block's size; it has to
// be computed before the fields are zeroed.
void cct_NativeAggregate_2d::FreeArray() {
  if (data) cct_GiveChunk(data, Bytes(CellCount(), elementSize));
  data = nullptr;
  elementSize = 0;
  rows = 0;
  columns = 0;
}

void cct_NativeAggregate_2d::SetDimensions(int newSize, int newRows, int newColumns) {
  if (newSize == 0) newSize = elementSize;
  if (newRows == 0) newRows = rows;
  if (newColumns == 0) newColumns = columns;
  if ((newSize == elementSize && newRows == rows && newColumns == columns) || newSize <= 0 || newRows <= 0 ||
      newColumns <= 0)
    return;
  // A change of columns moves the start of each row after the first, so the cells are laid out
  // afresh in a new block.
  const size_t cells = static_cast<size_t>(newRows) * static_cast<size_t>(newColumns);
  auto* fresh = static_cast<unsigned char*>(cct_TakeZeroedChunks(cells, static_cast<size_t>(newSize)));
  if (!fresh) return;
  unsigned char* old = data;
  const int oldSize = elementSize, oldRows = rows, oldColumns = columns;
  // Taken before the fields change, since CellCount would afterwards describe the new block.
  const size_t oldBytes = Bytes(CellCount(), elementSize);
  data = fresh;
  elementSize = newSize;
  rows = newRows;
  columns = newColumns;
  if (!old) return;
  // CopyAggregate reads the new shape from the fields just set and the old one from its arguments;
  // it also reports the clipping when a dimension shrank.
  if (oldSize == newSize)
    CopyAggregate(old, oldRows, oldColumns);
  else
    ReportSizeChanged("cct_NativeAggregate_2d::SetDimensions()", "sizes");
  cct_GiveChunk(old, oldBytes);
}

int cct_NativeAggregate_2d::Dimensions(int* r, int* c) const {
  if (r) *r = rows;
  if (c) *c = columns;
  return elementSize;
}

void cct_NativeAggregate_2d::OutOfBounds(int i, int j) const {
  cct_Diagnostics().Begin(cct_ERROR + cct_BOUNDS_VIOLATED).Text(kAt)
      << "\n   2 dimensional array with bounds <" << static_cast<uint32_t>(rows - 1) << ", "
      << static_cast<uint32_t>(columns - 1) << ">." << "\n   access error with indices <" << static_cast<uint32_t>(i)
      << ", " << static_cast<uint32_t>(j) << ">.";
  cct_GenericException().Raise();
}

void cct_NativeAggregate_2d::CopyAggregate(const void* source, int sourceRows, int sourceColumns) {
  if (!source || sourceRows <= 0 || sourceColumns <= 0 || !data) return;
  if (rows < sourceRows || columns < sourceColumns)
    cct_Diagnostics().Begin(cct_BOUNDS_VIOLATED).Text(kAt)
        << " : cct_NativeAggregate_2d::CopyAggregate()"
        << "\n   The source aggregate is in at least one dimension larger than the"
        << "\n   destination aggregate. Clipping the source.";
  // Rows are copied one by one because their starts differ: from 2x2 into 2x3, source row 1 begins
  // at cell 2 and lands at cell 3. Only the shorter width is copied, so cell (0,2) is left
  // untouched.
  const size_t rowBytes = Bytes(static_cast<size_t>(std::min(columns, sourceColumns)), elementSize);
  auto* from = static_cast<const unsigned char*>(source);
  for (int i = 0; i < std::min(rows, sourceRows); ++i)
    std::memcpy(Cell(static_cast<size_t>(i) * static_cast<size_t>(columns)),
                from + Bytes(static_cast<size_t>(i) * static_cast<size_t>(sourceColumns), elementSize), rowBytes);
}
