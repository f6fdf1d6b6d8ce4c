#include "runtime/containers.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>
#include <thread>

#include "runtime/diagnostics.h"

#if defined(__linux__)
#include <sys/mman.h>
#endif


// ------------------------------------------------------ cct_DoubleLinkList

cct_DoubleLinkNode* cct_DoubleLinkList::Unchain(cct_DoubleLinkNode* node) {
  if (!node) {
    ReportParseMessage(cct_PARSE_MESSAGE_BUG, "cct_DoubleLinkList::Unchain(node) --- node == NULL", 0);
    return nullptr;
  }
  auto next = static_cast<cct_DoubleLinkNode*>(node->next);
  cct_DoubleLinkNode* prev = node->prev;
  if (!next && !prev && node != head) return nullptr;
  if (node == head) head = next;
  if (node == tail) tail = prev;
  if (prev) prev->next = next;
  if (next) next->prev = prev;
  node->next = nullptr;
  node->prev = nullptr;
  --count;
  return prev;
}

void cct_DoubleLinkList::Append(cct_DoubleLinkNode* node) {
  node->prev = tail;
  cct_LinkList<cct_DoubleLinkNode>::Append(node);
}

// ---------------------------------------------------------- cct_BulkMemory

namespace {
constexpr size_t kFirstRegion = 64 * 1024;
constexpr size_t kLargestRegion = 8 * 1024 * 1024;
// Regions from this size on are mapped from the system directly: they come
// zeroed, and only the pages touched cost memory.
constexpr size_t kMappedFrom = 1024 * 1024;
// Once a table has taken this much it is likely to take more, so the next
// region is made ready on another thread while the current one fills.
constexpr size_t kReadyAfter = 4 * 1024 * 1024;
constexpr size_t kPage = 4096;

void* MapZeroed(size_t size) {
#if defined(__linux__)
  void* start = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return start == MAP_FAILED ? nullptr : start;
#else
  return std::calloc(1, size);
#endif
}

void Unmap(void* start, size_t size) {
#if defined(__linux__)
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

// The first touch of every page of a fresh mapping costs a fault that takes
// longer than filling the page; a spare region has its pages touched on a
// thread of its own, which is joined before the region is handed out.
struct cct_BulkMemory::Spare {
  void* start = nullptr;
  size_t size = 0;
  std::thread toucher;

  static Spare* Make(size_t size) {
    void* start = MapZeroed(size);
    if (!start) return nullptr;
    auto spare = new (std::nothrow) Spare;
    if (!spare) {
      Unmap(start, size);
      return nullptr;
    }
    spare->start = start;
    spare->size = size;
    try {
      spare->toucher = std::thread([start, size] {
        // Writing zeros keeps the mapping as it came.
        for (size_t at = 0; at < size; at += kPage) static_cast<volatile char*>(start)[at] = 0;
      });
    } catch (...) {
      // Without a thread the pages are simply touched when first used.
    }
    return spare;
  }
  // The mapping, ready to be used by the caller's thread.
  void* Finish() {
    if (toucher.joinable()) toucher.join();
    return start;
  }
};

void* cct_BulkMemory::TakeRegion(size_t bytes, bool filling) {
  size_t size = bytes + sizeof(Region);
  bool mapped = size >= kMappedFrom;
  void* start = nullptr;
  if (spare_) {
    if (filling && spare_->size == size) {
      start = spare_->Finish();
      delete spare_;
      spare_ = nullptr;
    }
  }
  if (!start) start = mapped ? MapZeroed(size) : std::calloc(1, size);
  if (!start) return nullptr;
  auto region = static_cast<Region*>(start);
  region->next = regions_;
  region->size = size;
  region->mapped = mapped;
  regions_ = region;
  bytes_ += size;
  if (filling && !spare_ && bytes_ >= kReadyAfter) {
    size_t next = size < kLargestRegion ? 2 * size : size;
    spare_ = Spare::Make(next);
  }
  return region + 1;
}

void* cct_BulkMemory::TakeMore(size_t bytes, size_t alignment) {
#if defined(__SANITIZE_ADDRESS__)
  // Every piece on its own, so that the sanitizer sees a run over its end.
  auto own = reinterpret_cast<uintptr_t>(TakeRegion(bytes + alignment - 1, false));
  if (!own) return nullptr;
  return reinterpret_cast<void*>((own + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
#else
  // Regions double up to a limit, so a small table holds little and a large
  // one asks the system rarely; a piece larger than a quarter of the largest
  // region gets a region of its own, and the one being filled goes on.
  size_t size = nextSize_ ? nextSize_ : kFirstRegion;
  while (bytes + alignment > size / 4 && size < kLargestRegion) size *= 2;
  if (bytes + alignment > size / 4) {
    auto own = reinterpret_cast<uintptr_t>(TakeRegion(bytes + alignment, false));
    if (!own) return nullptr;
    return reinterpret_cast<void*>((own + alignment - 1) & ~static_cast<uintptr_t>(alignment - 1));
  }
  auto fresh = static_cast<char*>(TakeRegion(size - sizeof(Region), true));
  if (!fresh) return nullptr;
  nextSize_ = size < kLargestRegion ? 2 * size : size;
  at_ = fresh;
  end_ = reinterpret_cast<char*>(regions_) + regions_->size;
  return Take(bytes, alignment);
#endif
}

void cct_BulkMemory::Free() {
  if (spare_) {
    Unmap(spare_->Finish(), spare_->size);
    delete spare_;
    spare_ = nullptr;
  }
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

// ---------------------------------------------------------- cct_Dictionary

namespace {
constexpr int32_t kHashPrime = 1048583;
constexpr uint32_t kSplitLimit = 1u << 28;
}  // namespace

struct cct_Dictionary::PoolBlock {
  Item items[kPoolBlock];
};
static_assert(sizeof(cct_Dictionary::Item) == 24, "an item is two pointers and two numbers");

namespace {
constexpr uint32_t kFirstIndexSlots = 1024;
constexpr uint32_t kNumberedFloor = 1u << 16;

uint64_t PackSlot(uint32_t hash, uint32_t number) { return (static_cast<uint64_t>(hash) << 32) | (number + 1u); }
uint32_t SlotHash(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
uint32_t SlotNumber(uint64_t slot) { return static_cast<uint32_t>(slot) - 1u; }

// The index places keys by SipHash-1-3 under a key drawn once per process:
// the text hash is fixed and public, so a file can pick names that share
// its slots (nine-digit numbers that fill one run of a million slots are
// found in seconds), and every new name would then walk the whole run. The
// chains keep the text hash, since the order of iteration follows from it;
// no operation walks a chain for a single key.
struct SipKey {
  uint64_t k0;
  uint64_t k1;
};

SipKey DrawSipKey() {
  SipKey key = {0x243f6a8885a308d3ull, 0x13198a2e03707344ull};
  try {
    std::random_device device;
    key.k0 ^= static_cast<uint64_t>(device()) << 32 ^ device();
    key.k1 ^= static_cast<uint64_t>(device()) << 32 ^ device();
  } catch (...) {
    // Without a source of randomness the clock and the stack's address
    // still keep the key from being known in advance.
    key.k0 ^= static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    key.k1 ^= static_cast<uint64_t>(reinterpret_cast<uintptr_t>(&key));
  }
  return key;
}

const SipKey& ProcessSipKey() {
  static const SipKey key = DrawSipKey();
  return key;
}

uint64_t Rotate(uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

// Blocks are read in the machine's byte order: the hash is never stored or
// compared across processes.
uint64_t SipHash13(const char* key, size_t length, const SipKey& secret) {
  uint64_t v0 = 0x736f6d6570736575ull ^ secret.k0, v1 = 0x646f72616e646f6dull ^ secret.k1;
  uint64_t v2 = 0x6c7967656e657261ull ^ secret.k0, v3 = 0x7465646279746573ull ^ secret.k1;
  auto round = [&] {
    v0 += v1, v1 = Rotate(v1, 13), v1 ^= v0, v0 = Rotate(v0, 32);
    v2 += v3, v3 = Rotate(v3, 16), v3 ^= v2;
    v0 += v3, v3 = Rotate(v3, 21), v3 ^= v0;
    v2 += v1, v1 = Rotate(v1, 17), v1 ^= v2, v2 = Rotate(v2, 32);
  };
  auto p = reinterpret_cast<const unsigned char*>(key);
  const unsigned char* end = p + (length & ~static_cast<size_t>(7));
  for (; p != end; p += 8) {
    uint64_t m;
    std::memcpy(&m, p, 8);
    v3 ^= m;
    round();
    v0 ^= m;
  }
  uint64_t last = static_cast<uint64_t>(length) << 56;
  for (size_t i = 0; i < (length & 7); ++i) last |= static_cast<uint64_t>(p[i]) << (8 * i);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round();
  round();
  round();
  return v0 ^ v1 ^ v2 ^ v3;
}

uint32_t TextHash(const char* key) {
  uint32_t h = 0;
  for (auto p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
    h = (37u * h) ^ static_cast<uint32_t>(static_cast<int32_t>(*p) - 32);
  return h;
}

// The number that a key spells as a plain decimal below 10^9, or -1: "0",
// "7", "123", but not "007", "12a", "" or a ten-digit text. Tells the key's
// length too when asked, since the key is read to its end anyway.
int64_t KeyNumber(const char* key, size_t* length = nullptr) {
  auto first = reinterpret_cast<const unsigned char*>(key);
  auto p = first;
  uint64_t number = 0;
  for (; *p; ++p) {
    unsigned digit = *p - static_cast<unsigned>('0');
    if (digit > 9) break;
    number = 10 * number + digit;
  }
  size_t digits = static_cast<size_t>(p - first);
  bool numeric = !*p && digits >= 1 && digits <= 9 && (*first != '0' || digits == 1);
  if (length) *length = *p ? digits + std::strlen(reinterpret_cast<const char*>(p)) : digits;
  return numeric ? static_cast<int64_t>(number) : -1;
}

// A key's remainder is worked out only when the chains are first linked:
// until then nothing reads it, and the scan of a file registers a million
// names without one. No true remainder is this low.
constexpr int32_t kRemainderLater = INT32_MIN;
}  // namespace

cct_Dictionary::cct_Dictionary(uint32_t requestedSize) {
  const SipKey& key = ProcessSipKey();
  sipKey_[0] = key.k0;
  sipKey_[1] = key.k1;
  size_ = kMinimumSize;
  while (size_ < requestedSize && size_ < kSplitLimit / 2) size_ <<= 1;
  // Segments are allocated when the chains are first linked.
  directory_ = static_cast<BucketLinks**>(std::calloc(kDirectorySize, sizeof(BucketLinks*)));
  segments_ = size_ / kSegmentSize;
}

cct_Dictionary::~cct_Dictionary() {
  for (uint32_t s = 0; s < segments_; ++s) std::free(directory_[s]);
  std::free(directory_);
  std::free(poolBlocks_);
  std::free(index_);
  std::free(numbered_);
}

int32_t cct_Dictionary::Hash(const char* key) { return static_cast<int32_t>(TextHash(key)); }

uint32_t cct_Dictionary::BucketOfRemainder(int32_t m) const {
  uint32_t bits = static_cast<uint32_t>(m);
  uint32_t b = bits & (size_ - 1);
  if (b < split_) b = bits & (2 * size_ - 1);
  return b;
}

uint32_t cct_Dictionary::Bucket(const char* key) const { return BucketOfRemainder(Hash(key) % kHashPrime); }

cct_Dictionary::BucketLinks* cct_Dictionary::BucketAt(uint32_t bucket) const {
  return &directory_[bucket / kSegmentSize][bucket % kSegmentSize];
}

cct_Dictionary::Item* cct_Dictionary::ItemNumber(uint32_t number) const {
  return &poolBlocks_[number / kPoolBlock]->items[number % kPoolBlock];
}

uint32_t cct_Dictionary::ItemsMade() const {
  return poolBlockCount_ ? (poolBlockCount_ - 1) * kPoolBlock + poolUsed_ : 0;
}

uint32_t cct_Dictionary::IndexHash(const char* key, size_t length) const {
  return static_cast<uint32_t>(SipHash13(key, length, SipKey{sipKey_[0], sipKey_[1]}) >> 32);
}

uint32_t cct_Dictionary::SlotOf(uint32_t hash) const { return (hash >> indexShift_) & indexMask_; }

cct_Dictionary::Slot* cct_Dictionary::Probe(const char* key, uint32_t hash) const {
  for (uint32_t i = SlotOf(hash);; i = (i + 1) & indexMask_) {
    Slot* slot = &index_[i];
    if (!*slot) return slot;
    if (SlotHash(*slot) == hash && std::strcmp(ItemNumber(SlotNumber(*slot))->key, key) == 0) return slot;
  }
}

void cct_Dictionary::GrowIndex() {
  uint32_t oldSlots = index_ ? indexMask_ + 1 : 0;
  uint32_t slots = oldSlots ? oldSlots * 2 : kFirstIndexSlots;
  Slot* old = index_;
  index_ = static_cast<Slot*>(std::calloc(slots, sizeof(Slot)));
  indexMask_ = slots - 1;
  indexShift_ = 32;
  for (uint32_t n = slots; n > 1; n >>= 1) --indexShift_;
  for (uint32_t i = 0; i < oldSlots; ++i) {
    if (!old[i]) continue;
    uint32_t j = SlotOf(SlotHash(old[i]));
    while (index_[j]) j = (j + 1) & indexMask_;
    index_[j] = old[i];
  }
  std::free(old);
}

// Linear probing: the slots behind a freed one move up where their probe
// would otherwise stop short of them.
void cct_Dictionary::RemoveSlot(Slot* slot) {
  uint32_t hole = static_cast<uint32_t>(slot - index_);
  index_[hole] = 0;
  for (uint32_t j = (hole + 1) & indexMask_; index_[j]; j = (j + 1) & indexMask_) {
    uint32_t home = SlotOf(SlotHash(index_[j]));
    bool reachable = hole <= j ? (home <= hole || home > j) : (home <= hole && home > j);
    if (!reachable) continue;
    index_[hole] = index_[j];
    index_[j] = 0;
    hole = j;
  }
}

// The numbered table grows to take a new number only while it stays within
// a few slots per item, so that one far-out name cannot claim gigabytes; a
// number beyond goes to the index.
uint32_t* cct_Dictionary::NumberedSlot(int64_t number) {
  auto n = static_cast<uint64_t>(number);
  if (n < numberedSize_) return &numbered_[n];
  uint64_t limit = 8 * (static_cast<uint64_t>(items_) + 1);
  if (n >= (limit > kNumberedFloor ? limit : kNumberedFloor)) return nullptr;
  uint64_t size = numberedSize_ ? numberedSize_ : kNumberedFloor;
  while (size <= n) size *= 2;
  auto grown = static_cast<uint32_t*>(std::realloc(numbered_, size * sizeof(uint32_t)));
  if (!grown) return nullptr;
  std::memset(grown + numberedSize_, 0, (size - numberedSize_) * sizeof(uint32_t));
  numbered_ = grown;
  numberedSize_ = static_cast<uint32_t>(size);
  return &numbered_[n];
}

void* cct_Dictionary::Find(const char* key) const {
  if (!key) return nullptr;
  size_t length = 0;
  int64_t number = KeyNumber(key, &length);
  if (number >= 0) {
    if (static_cast<uint64_t>(number) < numberedSize_ && numbered_[number])
      return ItemNumber(numbered_[number] - 1)->value;
    if (!numbersInIndex_) return nullptr;
  }
  if (!index_) return nullptr;
  Slot* slot = Probe(key, IndexHash(key, length));
  return *slot ? ItemNumber(SlotNumber(*slot))->value : nullptr;
}

cct_Dictionary::Item* cct_Dictionary::NewItem(uint32_t& number) {
  if (!poolBlockCount_ || poolUsed_ == kPoolBlock) {
    if (poolBlockCount_ == poolBlockCapacity_) {
      poolBlockCapacity_ = poolBlockCapacity_ ? 2 * poolBlockCapacity_ : 16;
      poolBlocks_ = static_cast<PoolBlock**>(std::realloc(poolBlocks_, poolBlockCapacity_ * sizeof(PoolBlock*)));
    }
    poolBlocks_[poolBlockCount_++] = static_cast<PoolBlock*>(pool_.Take(sizeof(PoolBlock)));
    poolUsed_ = 0;
  }
  number = (poolBlockCount_ - 1) * kPoolBlock + poolUsed_;
  return &poolBlocks_[poolBlockCount_ - 1]->items[poolUsed_++];
}

void cct_Dictionary::Append(BucketLinks* bucket, uint32_t number) const {
  if (bucket->tail)
    ItemNumber(bucket->tail - 1)->next = number + 1;
  else
    bucket->head = number + 1;
  bucket->tail = number + 1;
}

cct_Dictionary::Item* cct_Dictionary::FindOrAdd(const char* key) {
  size_t length = 0;
  int64_t number = -1;
  return FindOrAdd(key, length, number);
}

cct_Dictionary::Item* cct_Dictionary::FindOrAdd(const char* key, size_t& length, int64_t& number) {
  if (!key) return nullptr;
  ++changes_;
  number = KeyNumber(key, &length);
  uint32_t* numbered = number >= 0 ? NumberedSlot(number) : nullptr;
  if (numbered && *numbered) return ItemNumber(*numbered - 1);
  uint32_t hash = !numbered || numbersInIndex_ ? IndexHash(key, length) : 0;
  Slot* slot = nullptr;
  if (numbered) {
    // A number that once was too far out may sit in the index still.
    if (numbersInIndex_) {
      Slot* there = Probe(key, hash);
      if (*there) return ItemNumber(SlotNumber(*there));
    }
  } else {
    if (!index_ || static_cast<uint64_t>(indexed_ + 1) * 8 > static_cast<uint64_t>(indexMask_ + 1) * 5) GrowIndex();
    slot = Probe(key, hash);
    if (*slot) return ItemNumber(SlotNumber(*slot));
  }
  uint32_t itemNumber = 0;
  Item* item = NewItem(itemNumber);
  int32_t m = linked_ ? Hash(key) % kHashPrime : kRemainderLater;
  item->key = key;
  item->value = nullptr;
  item->next = 0;
  item->remainder = m;
  if (numbered) {
    *numbered = itemNumber + 1;
  } else {
    *slot = PackSlot(hash, itemNumber);
    ++indexed_;
    if (number >= 0) ++numbersInIndex_;
  }
  if (linked_) Append(BucketAt(BucketOfRemainder(m)), itemNumber);
  ++items_;
  // items / buckets > kMaxLoad in whole numbers, without a division per item.
  if (static_cast<uint64_t>(items_) >= static_cast<uint64_t>(kMaxLoad + 1) * kSegmentSize * segments_) SplitOne();
  return item;
}

void cct_Dictionary::Insert(const char* key, void* value) {
  uint32_t before = items_;
  Item* item = FindOrAdd(key);
  if (item && items_ != before) item->value = value;
}

void cct_Dictionary::SplitOne() {
  uint32_t target = split_ + size_;
  if (target >= kSplitLimit) return;
  if (target % kSegmentSize == 0) {
    if (linked_)
      directory_[target / kSegmentSize] = static_cast<BucketLinks*>(std::calloc(kSegmentSize, sizeof(BucketLinks)));
    ++segments_;
  }
  if (linked_) {
    // Items keep their relative order in both chains, which the iteration
    // order depends on.
    BucketLinks* keep = BucketAt(split_);
    BucketLinks* move = BucketAt(target);
    uint32_t link = keep->head;
    keep->head = keep->tail = 0;
    uint32_t mask = 2 * size_ - 1;
    while (link) {
      Item* item = ItemNumber(link - 1);
      uint32_t next = item->next;
      item->next = 0;
      // A removed item leaves its chain here.
      if (item->key)
        Append((static_cast<uint32_t>(item->remainder) & mask) == target ? move : keep, link - 1);
      else
        --removedInChains_;
      link = next;
    }
  }
  if (++split_ == size_) {
    size_ *= 2;
    split_ = 0;
  }
}

void cct_Dictionary::LinkChains() const {
  for (uint32_t s = 0; s < segments_; ++s) {
    if (directory_[s])
      std::memset(directory_[s], 0, kSegmentSize * sizeof(BucketLinks));
    else
      directory_[s] = static_cast<BucketLinks*>(std::calloc(kSegmentSize, sizeof(BucketLinks)));
  }
  // Putting each item in front of its chain, last item first, gives the
  // same chains as appending them first to last, and writes only the item
  // in hand instead of the one that was its chain's end.
  for (uint32_t n = ItemsMade(); n-- > liveFrom_;) {
    Item* item = ItemNumber(n);
    if (!item->key) continue;
    if (item->remainder == kRemainderLater) item->remainder = Hash(item->key) % kHashPrime;
    BucketLinks* bucket = BucketAt(BucketOfRemainder(item->remainder));
    item->next = bucket->head;
    if (!bucket->head) bucket->tail = n + 1;
    bucket->head = n + 1;
  }
  linked_ = true;
}

void cct_Dictionary::Remove(const char* key) {
  if (!key) return;
  ++changes_;
  size_t length = 0;
  int64_t number = KeyNumber(key, &length);
  Item* item = nullptr;
  uint32_t itemNumber = 0;
  if (number >= 0 && static_cast<uint64_t>(number) < numberedSize_ && numbered_[number]) {
    itemNumber = numbered_[number] - 1;
    item = ItemNumber(itemNumber);
    numbered_[number] = 0;
  } else {
    if (!index_ || (number >= 0 && !numbersInIndex_)) return;
    Slot* slot = Probe(key, IndexHash(key, length));
    if (!*slot) return;
    itemNumber = SlotNumber(*slot);
    item = ItemNumber(itemNumber);
    RemoveSlot(slot);
    --indexed_;
    if (number >= 0) --numbersInIndex_;
  }
  // A removed item stays in its chain, where walks pass over it and the
  // next split of its bucket drops it: unlinking it here would walk a chain
  // whose length the keys decide.
  if (linked_) ++removedInChains_;
  item->key = nullptr;
  item->value = nullptr;
  --items_;
}

void cct_Dictionary::Clear() {
  // The chains are linked afresh, from the items made after this, when the
  // next iteration starts.
  ++changes_;
  linked_ = false;
  removedInChains_ = 0;
  liveFrom_ = ItemsMade();
  // Both look-up tables go: emptying them would touch every page again.
  std::free(index_);
  index_ = nullptr;
  std::free(numbered_);
  numbered_ = nullptr;
  numberedSize_ = 0;
  indexed_ = 0;
  numbersInIndex_ = 0;
  items_ = 0;
}

void cct_Dictionary::Begin(Iterator& it) const { it = Iterator(); }

const cct_Dictionary::Item* cct_Dictionary::Next(Iterator& it) const {
  if (!linked_) LinkChains();
  uint32_t link = 0;
  if (!it.started) {
    it.started = true;
    it.bucket = 0;
    link = BucketAt(0)->head;
  } else if (it.item) {
    link = it.item->next;
  }
  uint32_t buckets = segments_ * kSegmentSize;
  for (;;) {
    while (!link && it.bucket + 1 < buckets) link = BucketAt(++it.bucket)->head;
    it.item = link ? ItemNumber(link - 1) : nullptr;
    // PERF: open_bench's million-instance open. The walk some names ahead
    // of the loads hands out items it has not read yet, so an item is
    // read only when removed ones may lie in the chains. DictionaryOrder.*
    // and DictionaryItems.* hold the walk to the model of the table.
    if (!it.item || !removedInChains_ || it.item->key) return it.item;
    link = it.item->next;
  }
}

size_t cct_Dictionary::MemoryUsed() const {
  size_t bytes = sizeof(*this) + kDirectorySize * sizeof(BucketLinks*) +
                 pool_.Bytes() + poolBlockCapacity_ * sizeof(PoolBlock*) +
                 static_cast<size_t>(numberedSize_) * sizeof(uint32_t);
  for (uint32_t s = 0; s < segments_; ++s)
    if (directory_[s]) bytes += kSegmentSize * sizeof(BucketLinks);
  if (index_) bytes += (static_cast<size_t>(indexMask_) + 1) * sizeof(Slot);
  return bytes;
}
