#include "runtime/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "runtime/on_threads.h"

#if defined(CCT_SANITIZED_MEMORY)
#include <sanitizer/asan_interface.h>
#endif
#if defined(__linux__)
#include <sys/mman.h>
#endif

// ---------------------------------------------------------- the chunk pool

namespace {

// Every block and bulk region mapped from the system, for a process that
// gives them back on many threads as it ends; below this much, the threads
// would cost more than they save.
constexpr size_t kGivenBackOnThreadsFrom = size_t{64} << 20;
std::mutex g_mappedLock;
std::map<void*, size_t>* g_mapped = nullptr;

// A mapping not noted, for want of memory, is not given back early.
void NoteMapped(void* start, size_t size) noexcept {
  std::lock_guard<std::mutex> hold(g_mappedLock);
  try {
    if (!g_mapped) g_mapped = new std::map<void*, size_t>;
    (*g_mapped)[start] = size;
  } catch (const std::bad_alloc&) {
  }
}

void ForgetMapped(void* start) noexcept {
  std::lock_guard<std::mutex> hold(g_mappedLock);
  if (g_mapped) g_mapped->erase(start);
}

// Chunks by size class (8-byte steps up to kPooledSize); larger ones go
// to the heap directly. Nothing kept in the pool needs more than 8-byte
// alignment, and the holders, instances and texts of a file spread over
// sizes 8 apart: coarser steps leave a good part of every chunk unused.
// Plain zero-initialised data: holders may be deleted during static
// destruction.
constexpr size_t kGrain = 8;
constexpr size_t kPooledSize = 256;
constexpr size_t kClasses = kPooledSize / kGrain;

size_t SizeClass(size_t size) { return (size - 1) / kGrain; }
size_t ClassBytes(size_t c) { return (c + 1) * kGrain; }

void EndThreadPool();
// A thread that has taken chunks hands its pool on when it ends, whether it
// took them over from an ended one or made them: the viewer opens each file
// on a thread of its own, and what that thread's pool held would be lost.
void EndPoolWithThread() {
  struct Ending {
    ~Ending() { EndThreadPool(); }
  };
  static thread_local Ending ending;
  (void)ending;
}

#if defined(CCT_SANITIZED_MEMORY)
// Under the address sanitizer each chunk comes from the heap on its own, so
// a holder that is never deleted is still a leak it sees, and at most
// kKeptChunks per class wait for reuse. They are listed here rather than
// linked through their own bytes, which stay unreadable until reused, so a
// holder used after its deletion is caught too.
constexpr int kKeptChunks = 1024;
struct ChunkPool {
  void* kept[kClasses][kKeptChunks] = {};
  int counts[kClasses] = {};
};
constinit thread_local ChunkPool g_pool;

void* NewChunk(size_t c) {
  EndPoolWithThread();
  return std::malloc(ClassBytes(c));
}

void* ReuseChunk(size_t c) {
  if (g_pool.counts[c] == 0) return nullptr;
  void* chunk = g_pool.kept[c][--g_pool.counts[c]];
  ASAN_UNPOISON_MEMORY_REGION(chunk, ClassBytes(c));
  return chunk;
}

void KeepChunk(void* p, size_t c) {
  if (g_pool.counts[c] >= kKeptChunks) {
    std::free(p);
    return;
  }
  g_pool.kept[c][g_pool.counts[c]++] = p;
  ASAN_POISON_MEMORY_REGION(p, ClassBytes(c));
}
#else
// Otherwise chunks are cut from blocks of kBlockSize, which saves a heap
// call and the heap's bookkeeping for nearly every holder and instance of a
// loaded file, and a freed chunk waits, linked through its own bytes, for
// the next object of its class. Blocks are never given back: what a closed
// document held serves the next one.
//
// A loaded file's holders fill hundreds of megabytes. Touching each page
// for the first time costs a fault about as dear as making a few holders,
// so where the system can, a block's pages are mapped a stretch at a time in
// one call, each stretch once the one before is used up: a block mapped
// whole at once would leave most of a block unused but counted with every
// thread that loads.
// PERF: open_bench --file on the million-instance file: 0.552 s on one
// thread with stretches of 512 KiB, 0.602 s with pages faulted one by one,
// 0.575 s with stretches of 256 KiB; blocks mapped whole at once cost 20
// bytes per instance more with fifteen threads. Memory.* and every test
// that loads a file use the pool as it is.
constexpr size_t kBlockSize = 2 * 1024 * 1024;
constexpr size_t kStretch = 512 * 1024;
// PERF: open_bench --file --threads 15: 209.8 bytes per instance beyond the
// file with the threads' stretches as long as the main thread's, 205.2 with
// these, at the same speed.
constexpr size_t kStretchBesideOthers = 128 * 1024;
struct FreeChunk {
  FreeChunk* next;
};
struct ChunkPool {
  FreeChunk* heads[kClasses] = {};
  unsigned char* block = nullptr;
  size_t left = 0;      // mapped, from block on
  size_t unmapped = 0;  // after those, not yet
};
constinit thread_local ChunkPool g_pool;
constinit thread_local size_t g_stretch = kStretch;

#if defined(__linux__)
#if !defined(MADV_POPULATE_WRITE)
#define MADV_POPULATE_WRITE 23
#endif
// Where the system cannot, the pages come with their first touch.
void MapStretch(unsigned char* from, size_t bytes) { ::madvise(from, bytes, MADV_POPULATE_WRITE); }
#endif

// A block with its first stretch mapped.
bool NewBlock() {
#if defined(__linux__)
  void* block = mmap(nullptr, kBlockSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block != MAP_FAILED) {
    NoteMapped(block, kBlockSize);
    g_pool.block = static_cast<unsigned char*>(block);
    MapStretch(g_pool.block, g_stretch);
    g_pool.left = g_stretch;
    g_pool.unmapped = kBlockSize - g_stretch;
    return true;
  }
#endif
  auto* bytes = static_cast<unsigned char*>(std::malloc(kBlockSize));
  if (!bytes) return false;
  g_pool.block = bytes;
  g_pool.left = kBlockSize;
  g_pool.unmapped = 0;
  return true;
}

void* NewChunk(size_t c) {
  const size_t n = ClassBytes(c);
  if (g_pool.left < n) {
#if defined(__linux__)
    if (g_pool.unmapped > 0) {
      // A pool taken over may have been mapped in other stretches.
      const size_t stretch = std::min(g_stretch, g_pool.unmapped);
      MapStretch(g_pool.block + g_pool.left, stretch);
      g_pool.left += stretch;
      g_pool.unmapped -= stretch;
    }
#endif
    if (g_pool.left < n) {
      EndPoolWithThread();
      // The few bytes left at the end of the old block stay unused.
      if (!NewBlock()) return nullptr;
    }
  }
  void* chunk = g_pool.block;
  g_pool.block += n;
  g_pool.left -= n;
  return chunk;
}

void* ReuseChunk(size_t c) {
  FreeChunk* chunk = g_pool.heads[c];
  if (chunk) g_pool.heads[c] = chunk->next;
  return chunk;
}

void KeepChunk(void* p, size_t c) {
  auto* chunk = static_cast<FreeChunk*>(p);
  chunk->next = g_pool.heads[c];
  g_pool.heads[c] = chunk;
}
#endif

#if defined(STEPNC_COUNT_CHUNKS)
// The last one counts what goes to the heap.
int64_t g_live[kClasses + 1];
void Count(size_t size, int64_t n) { g_live[size == 0 || size > kPooledSize ? kClasses : SizeClass(size)] += n; }
#else
void Count(size_t, int64_t) {}
#endif

#if defined(CCT_SANITIZED_MEMORY)
void EndThreadPool() {
  for (size_t c = 0; c < kClasses; ++c) {
    while (g_pool.counts[c] > 0) {
      void* chunk = g_pool.kept[c][--g_pool.counts[c]];
      ASAN_UNPOISON_MEMORY_REGION(chunk, ClassBytes(c));
      std::free(chunk);
    }
  }
}
void BeginThreadPool() {}
#else
// A thread that ends leaves its free chunks and the rest of its block to
// the next thread that begins, since blocks are never given back.
std::mutex g_leftPoolsLock;
std::vector<ChunkPool>* g_leftPools = nullptr;

void EndThreadPool() {
  bool empty = !g_pool.block;
  for (size_t c = 0; c < kClasses && empty; ++c) empty = !g_pool.heads[c];
  if (empty) return;
  std::lock_guard<std::mutex> hold(g_leftPoolsLock);
  if (!g_leftPools) g_leftPools = new std::vector<ChunkPool>;
  g_leftPools->push_back(g_pool);
  g_pool = ChunkPool{};
}
void BeginThreadPool() {
  std::lock_guard<std::mutex> hold(g_leftPoolsLock);
  if (!g_leftPools || g_leftPools->empty()) return;
  g_pool = g_leftPools->back();
  g_leftPools->pop_back();
}
#endif

}  // namespace

int cct_CountedChunks(cct_ChunkCount* counts, int capacity) {
  int filled = 0;
#if defined(STEPNC_COUNT_CHUNKS)
  for (size_t c = 0; c <= kClasses && filled < capacity; ++c)
    if (g_live[c]) counts[filled++] = {c < kClasses ? ClassBytes(c) : 0, g_live[c]};
#else
  (void)counts;
  (void)capacity;
#endif
  return filled;
}

// A pool taken over is handed on again even when the thread makes no block.
void cct_BeginThreadChunks(bool besideOthers) {
#if !defined(CCT_SANITIZED_MEMORY)
  g_stretch = besideOthers ? kStretchBesideOthers : kStretch;
#else
  (void)besideOthers;
#endif
  EndPoolWithThread();
  BeginThreadPool();
}
void cct_EndChunksWithThread() { EndPoolWithThread(); }

void* cct_TakeChunk(size_t size) {
  Count(size, 1);
  if (size == 0 || size > kPooledSize) return std::malloc(size ? size : 1);
  const size_t c = SizeClass(size);
  if (void* chunk = ReuseChunk(c)) return chunk;
  return NewChunk(c);
}

void cct_GiveChunk(void* p, size_t size) {
  if (!p) return;
  Count(size, -1);
  if (size == 0 || size > kPooledSize) {
    std::free(p);
    return;
  }
  KeepChunk(p, SizeClass(size));
}

void* cct_TakeChunkOrThrow(size_t size) {
  if (void* p = cct_TakeChunk(size)) return p;
  throw std::bad_alloc();
}

void* cct_TakeZeroedChunks(size_t count, size_t size) {
  size_t bytes;
  if (__builtin_mul_overflow(count, size, &bytes)) return nullptr;
  void* p = cct_TakeChunk(bytes);
  if (p) std::memset(p, 0, bytes);
  return p;
}

// ---------------------------------------------------------- cct_BulkMemory

namespace {
constexpr size_t kFirstRegion = 64 * 1024;
constexpr size_t kLargestRegion = 8 * 1024 * 1024;
// Regions from this size on are mapped from the system directly: they come
// zeroed, and only the pages touched cost memory.
constexpr size_t kMappedFrom = 1024 * 1024;

void* MapZeroed(size_t size) {
#if defined(__linux__)
  void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (start == MAP_FAILED) return nullptr;
  NoteMapped(start, size);
  return start;
#else
  return std::calloc(1, size);
#endif
}

void Unmap(void* start, size_t size) {
#if defined(__linux__)
  ForgetMapped(start);
  munmap(start, size);
#else
  (void)size;
  std::free(start);
#endif
}
}  // namespace

struct alignas(16) cct_BulkMemory::Region {
  Region* next;
  size_t size;  // of the whole region, this header included
  bool mapped;
};

void* cct_BulkMemory::TakeRegion(size_t bytes) {
  size_t size = bytes + sizeof(Region);
  bool mapped = size >= kMappedFrom;
  void* start = mapped ? MapZeroed(size) : std::calloc(1, size);
  if (!start) return nullptr;
  auto region = static_cast<Region*>(start);
  region->next = regions_;
  region->size = size;
  region->mapped = mapped;
  regions_ = region;
  bytes_ += size;
  return region + 1;
}

void* cct_BulkMemory::TakeMore(size_t bytes, size_t alignment) {
#if defined(CCT_SANITIZED_MEMORY)
  // Every piece on its own, so that the sanitizer sees a run over its end.
  auto own = reinterpret_cast<uintptr_t>(TakeRegion(bytes + alignment - 1));
  if (!own) return nullptr;
  return reinterpret_cast<void*>((own + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
#else
  // Regions double up to a limit, so a small table holds little and a large
  // one asks the system rarely; a piece larger than a quarter of the largest
  // region gets a region of its own, and the one being filled goes on.
  size_t size = nextSize_ ? nextSize_ : kFirstRegion;
  while (bytes + alignment > size / 4 && size < kLargestRegion) size *= 2;
  if (bytes + alignment > size / 4) {
    auto own = reinterpret_cast<uintptr_t>(TakeRegion(bytes + alignment));
    if (!own) return nullptr;
    return reinterpret_cast<void*>((own + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
  }
  auto fresh = static_cast<char*>(TakeRegion(size - sizeof(Region)));
  if (!fresh) return nullptr;
  nextSize_ = size < kLargestRegion ? 2 * size : size;
  at_ = fresh;
  end_ = reinterpret_cast<char*>(regions_) + regions_->size;
  return Take(bytes, alignment);
#endif
}

void cct_BulkMemory::Free() {
  while (regions_) {
    Region* next = regions_->next;
    if (regions_->mapped)
      Unmap(regions_, regions_->size);
    else
      std::free(regions_);
    regions_ = next;
  }
  at_ = end_ = nullptr;
  nextSize_ = 0;
  bytes_ = 0;
}


void cct_GiveBackMappedMemory(int threads) {
#if defined(__linux__)
  std::vector<std::pair<void*, size_t>> mapped;
  {
    std::lock_guard<std::mutex> hold(g_mappedLock);
    if (g_mapped) mapped.assign(g_mapped->begin(), g_mapped->end());
  }
  size_t bytes = 0;
  for (const auto& m : mapped) bytes += m.second;
  if (bytes < kGivenBackOnThreadsFrom || threads < 2) return;
  const auto n = static_cast<size_t>(std::min<int>(threads, 16));
  cct_OnThreads(n, [&](size_t first) {
    for (size_t i = first; i < mapped.size(); i += n) ::madvise(mapped[i].first, mapped[i].second, MADV_DONTNEED);
  });
#else
  (void)threads;
#endif
}

// Under the sanitizers a table of its own, so that a run over its end is
// seen.
cct_MappedTable::cct_MappedTable(size_t bytes) : bytes_(bytes ? bytes : 1) {
#if defined(CCT_SANITIZED_MEMORY)
  data_ = std::calloc(1, bytes_);
#else
  data_ = MapZeroed(bytes_);
#endif
}

cct_MappedTable::~cct_MappedTable() {
#if defined(CCT_SANITIZED_MEMORY)
  std::free(data_);
#else
  if (data_) Unmap(data_, bytes_);
#endif
}
