// The native arrays under the aggregates: fixed-width cells, one after the
// other, addressed by one linear index. The one-dimensional array counts its
// cells, the two-dimensional one lays its rows end to end; each turns its
// own indices into the linear one, with its own report when they are out of
// bounds.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The address of the cells, used as the pointer it holds. Its alignment is
// 4 rather than a pointer's 8, so that the arrays' members (this address
// and four-byte numbers) close up behind the holder's four-byte remainder
// instead of starting a new eight-byte step: every aggregate of a file is 8
// bytes smaller. The bytes are read and written whole (one unaligned move).
class cct_CellAddress {
 public:
  cct_CellAddress() = default;
  cct_CellAddress(unsigned char* p) { std::memcpy(bits_, &p, sizeof p); }  // NOLINT: a pointer by design
  operator unsigned char*() const {
    unsigned char* p;
    std::memcpy(&p, bits_, sizeof p);
    return p;
  }

 private:
  uint32_t bits_[2] = {0, 0};
};
static_assert(sizeof(cct_CellAddress) == sizeof(unsigned char*) && alignof(cct_CellAddress) == 4);

// The cells themselves, shared by both arrays. The arrays are only parts of
// the aggregate holders, which are made by the million and own them: they
// are neither polymorphic nor deleted through a pointer of their own type,
// so they add no second table pointer to every holder.
struct cct_NativeCells {
  unsigned char* Cell(size_t n) const { return data + n * static_cast<size_t>(elementSize); }
  // Copies one cell's bytes from source, or empties the cell for null.
  void FillCell(size_t n, const void* source);

  cct_CellAddress data;
  int32_t elementSize = 0;
};

class cct_NativeAggregate_1d : public cct_NativeCells {
 public:
  static constexpr int kDimensions = 1;
  ~cct_NativeAggregate_1d();
  void SetDimensions(int elementSize, int count);
  int Dimensions(int* count) const;  // returns the element size
  void* ElementAt(int i) const { return Cell(CellIndex(i)); }  // throws on i >= count
  void SetElement(const void* source, int i) { FillCell(CellIndex(i), source); }
  void CopyAggregate(const void* source, int sourceCount);

  // The linear index of element i; throws on i >= count.
  size_t CellIndex(int i) const {
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(count)) OutOfBounds(i);
    return static_cast<size_t>(i);
  }
  size_t CellCount() const { return data ? static_cast<size_t>(count) : 0; }
  void IndicesOf(size_t cell, int* i, int* j) const {
    *i = static_cast<int>(cell);
    *j = 0;
  }

  int32_t count = 0;
  // Slots the array has room for; those from count on are all zero, so a
  // later growth within this room finds empty elements.
  int32_t capacity = 0;

 protected:
  // SetDimensions with a say in how much room a new array gets (at least
  // count slots; less when the memory for more is not there).
  void Resize(int elementSize, int count, int room);
  // A first, empty array of count cells with room for more.
  bool TakeFirstArray(int elementSize, int count, int room);
  // Room for growing to wanted cells: twice the old room at least, so that
  // appending one element at a time copies each element a bounded number
  // of times, and a few cells from the start, since most lists are short.
  int32_t GrownRoom(int32_t wanted) const;
  void FreeArray();

 private:
  void GiveArray();
  [[noreturn]] void OutOfBounds(int i) const;
};

class cct_NativeAggregate_2d : public cct_NativeCells {
 public:
  static constexpr int kDimensions = 2;
  ~cct_NativeAggregate_2d();
  void SetDimensions(int elementSize, int rows, int columns);
  int Dimensions(int* rows, int* columns) const;
  void* ElementAt(int i, int j) const { return Cell(CellIndex(i, j)); }  // throws outside the bounds
  void SetElement(const void* source, int i, int j) { FillCell(CellIndex(i, j), source); }
  void CopyAggregate(const void* source, int sourceRows, int sourceColumns);

  // The linear index of element (i, j), rows end to end; throws outside the
  // bounds.
  size_t CellIndex(int i, int j) const {
    if (static_cast<uint32_t>(i) >= static_cast<uint32_t>(rows) ||
        static_cast<uint32_t>(j) >= static_cast<uint32_t>(columns))
      OutOfBounds(i, j);
    return static_cast<size_t>(j) + static_cast<size_t>(i) * static_cast<size_t>(columns);
  }
  size_t CellCount() const { return data ? static_cast<size_t>(rows) * static_cast<size_t>(columns) : 0; }
  void IndicesOf(size_t cell, int* i, int* j) const {
    *i = static_cast<int>(cell / static_cast<size_t>(columns));
    *j = static_cast<int>(cell % static_cast<size_t>(columns));
  }

  int32_t rows = 0;
  int32_t columns = 0;

 protected:
  void FreeArray();

 private:
  [[noreturn]] void OutOfBounds(int i, int j) const;
};
