// Where the runtime's memory comes from, and when it goes back.
//
// A loaded file is millions of small objects, most of which live for one
// instance line, and a few tables that grow to millions of records and live
// as long as the file. Neither is served well by one heap call per object,
// so there are two sources, and everything the reader keeps takes its
// memory from one of them:
//
// - The chunk pool (cct_TakeChunk / cct_GiveChunk): holders, instances,
//   pool texts (cct_PoolText), the aggregates' slot arrays of one and two
//   dimensions, and the parser's keyword blocks, parameter lists and their
//   nodes. Sizes up to 256 bytes are served in 8-byte classes cut from
//   2 MiB blocks whose pages are mapped a stretch at a time (smaller ones
//   for the threads that load a file side by side, each of which leaves
//   one stretch partly used); a chunk given back
//   waits for the next object of its class, and the blocks are never given
//   back to the system, so what a closed document held serves the next one.
//   Larger sizes go to malloc and back to free. The giver names the size it
//   asked for: nothing from the pool may go to free. Each thread has a pool
//   of its own, so no chunk costs a lock; a chunk may go back on another
//   thread than the one it came from, and a thread that ends hands what its
//   pool holds to the next one to begin (cct_BeginThreadChunks).
// - Bulk regions (cct_BulkMemory): the scope's entries and name texts and the
//   dictionary's items. Zeroed memory handed out front to back in regions
//   that double up to 8 MiB; regions from 1 MiB on are mapped directly
//   and their pages cost memory only once touched. Everything goes back at
//   once when the owner (the scope) is destroyed.
//
// Outside both: texts handed between parts are malloc'ed copies owned by
// the receiver (cct_StrDup); the Bison stacks are malloc'ed by the grammar;
// the static work lists that free deep lists without recursion live beside
// their users (p21_ReleaseValue in the parser's actions, DeleteOwnedHolder
// in the aggregates) and keep their room for the next deep list.
//
// Under AddressSanitizer (CCT_SANITIZED_MEMORY) both sources hand out every
// piece as a malloc of its own, so that a run over its end, a leak and a use
// after free are still seen; a chunk given back stays poisoned until it is
// reused, and at most 1024 per class wait for reuse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define CCT_SANITIZED_MEMORY 1
#endif

// TakeChunk answers null when the system has nothing left. GiveChunk takes
// the size that TakeChunk was asked for; null is given back as nothing.
void* cct_TakeChunk(std::size_t size);
// A thread started to load takes over what an ended one left; like any
// thread that takes chunks, it hands its own pool on when it ends. The main
// thread does not call it. One of many threads that load side by side maps
// its blocks in smaller stretches.
void cct_BeginThreadChunks(bool besideOthers = false);
// Any thread that takes chunks hands its pool on when it ends. An object
// of a thread's own that gives chunks back when it is destroyed calls this
// while it is made, so that it is destroyed before the pool is handed on.
void cct_EndChunksWithThread();
void cct_GiveChunk(void* p, std::size_t size);
// For a process about to end, and nothing else: gives the pages of every
// block and bulk region back to the system on that many threads. The
// system frees what a process leaves on one thread as it ends, which takes
// a large loaded file a good part of its open; nothing may touch that
// memory afterwards. Small processes give nothing back here.
void cct_GiveBackMappedMemory(int threads);
// TakeChunk for callers that fail as new does: std::bad_alloc instead of
// null.
void* cct_TakeChunkOrThrow(std::size_t size);
// count * size zeroed bytes from the pool; null when the system has nothing
// left or the product does not fit a size. Given back with
// cct_GiveChunk(p, count * size).
void* cct_TakeZeroedChunks(std::size_t count, std::size_t size);

// Chunks taken and not given back, by size class, where the build counts
// them (STEPNC_COUNT_CHUNKS): the benchmarks' view of where a loaded file's
// bytes go. Fills at most capacity records of the classes in use, largest
// last (sizes above the pool's are one record of size 0), and answers how
// many it filled; 0 where nothing is counted.
struct cct_ChunkCount {
  std::size_t size;
  std::int64_t live;
};
int cct_CountedChunks(cct_ChunkCount* counts, int capacity);

// An object of a class that is not a holder, in the pool's memory: made
// with cct_MakePooled (which throws std::bad_alloc as new does), dropped
// with cct_DropPooled, never with delete.
template <class T, class... Args>
T* cct_MakePooled(Args&&... args) {
  return new (cct_TakeChunkOrThrow(sizeof(T))) T(std::forward<Args>(args)...);
}
template <class T>
void cct_DropPooled(T* object) {
  if (!object) return;
  object->~T();
  cct_GiveChunk(object, sizeof(T));
}

// Zeroed memory mapped from the system for a table that lives a short
// while, of any size: a large block from the heap, freed, would raise the
// heap's threshold for mapping, and what is allocated after it would then
// leave its old room behind in the heap. Null data when the system has
// nothing left.
class cct_MappedTable {
 public:
  explicit cct_MappedTable(std::size_t bytes);
  ~cct_MappedTable();
  cct_MappedTable(const cct_MappedTable&) = delete;
  cct_MappedTable& operator=(const cct_MappedTable&) = delete;
  void* data() const { return data_; }

 private:
  void* data_ = nullptr;
  std::size_t bytes_ = 0;
};

// Zeroed memory handed out front to back and given back all at once, for
// tables that grow to millions of small records: one heap call per record
// would cost more than the record, and what a record-sized block leaves
// for the heap's bookkeeping is a good part of the record again.
class cct_BulkMemory {
 public:
  cct_BulkMemory() = default;
  ~cct_BulkMemory() { Free(); }
  cct_BulkMemory(const cct_BulkMemory&) = delete;
  cct_BulkMemory& operator=(const cct_BulkMemory&) = delete;

  // Null when the system has no memory left. The alignment is a power of two.
  void* Take(size_t bytes, size_t alignment = 16) {
#if !defined(CCT_SANITIZED_MEMORY)
    auto at = reinterpret_cast<uintptr_t>(at_);
    uintptr_t aligned = (at + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1);
    if (at_ && aligned + bytes <= reinterpret_cast<uintptr_t>(end_)) {
      at_ = reinterpret_cast<char*>(aligned + bytes);
      return reinterpret_cast<void*>(aligned);
    }
#endif
    return TakeMore(bytes, alignment);
  }
  void Free();
  // Handed out so far, with what regions left unused behind them; the rest
  // of the region being filled is not touched yet.
  size_t Bytes() const { return bytes_ - static_cast<size_t>(end_ - at_); }

 private:
  struct Region;
  // A region for the pieces to come is filled front to back, and the next
  // one may be made ready meanwhile; a piece on its own is not.
  void* TakeRegion(size_t bytes);
  void* TakeMore(size_t bytes, size_t alignment);
  Region* regions_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t nextSize_ = 0;
  size_t bytes_ = 0;
};
