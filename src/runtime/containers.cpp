#include "runtime/containers.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "runtime/diagnostics.h"
#include "runtime/on_threads.h"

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

// ---------------------------------------------------------- cct_Dictionary

namespace {
constexpr int32_t kHashPrime = 1048583;
constexpr uint32_t kSplitLimit = 1u << 28;
}  // namespace

// kPoolBlock items, each itemBytes_ long.
struct cct_Dictionary::PoolBlock {
  unsigned char bytes[1];
};
static_assert(sizeof(cct_Dictionary::Item) == 12, "an item is a pointer and a number");

namespace {
constexpr uint32_t kFirstIndexSlots = 1024;
constexpr uint32_t kNumberedFloor = 1u << 16;
// Fewer items are linked on one thread: threads would cost more.
constexpr uint32_t kLinkedOnThreadsFrom = 1u << 16;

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

}  // namespace

cct_Dictionary::cct_Dictionary(uint32_t requestedSize, KeyInValue keyInValue) : cct_Dictionary(requestedSize) {
  keyOffset_ = keyInValue.offset;
  itemBytes_ = sizeof(Item);
}

cct_Dictionary::cct_Dictionary(uint32_t requestedSize) : itemBytes_(sizeof(Item) + sizeof(const char*)) {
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
  return reinterpret_cast<Item*>(poolBlocks_[number / kPoolBlock]->bytes + (number % kPoolBlock) * itemBytes_);
}

const char* cct_Dictionary::KeyOfNumber(uint32_t number) const {
  if (addingKey_ && number == addingNumber_) return addingKey_;
  return Key(ItemNumber(number));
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
    if (SlotHash(*slot) != hash) continue;
    // An item whose value holds its key and has none yet matches nothing.
    const char* there = Key(ItemNumber(SlotNumber(*slot)));
    if (there && std::strcmp(there, key) == 0) return slot;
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
  if (n < numberedSize_ || GrowNumbered(n, items_)) return &numbered_[n];
  return nullptr;
}

bool cct_Dictionary::NumberedTableTakes(uint64_t number, uint64_t items) {
  const uint64_t limit = 8 * (items + 1);
  return number < (limit > kNumberedFloor ? limit : kNumberedFloor);
}

bool cct_Dictionary::GrowNumbered(uint64_t n, uint64_t items) {
  if (n < numberedSize_) return true;
  if (!NumberedTableTakes(n, items)) return false;
  uint64_t size = numberedSize_ ? numberedSize_ : kNumberedFloor;
  while (size <= n) size *= 2;
  // A large table comes zeroed from the system: its pages are first
  // touched where the names are placed, which the scan does on threads.
  // PERF: open_bench --file --threads 8 on the million-instance file: the
  // dictionary's share of the scan's start 1.7 -> 0.3 ms (realloc and
  // memset before). DictionaryItems.NumberedKeysAreTextsLikeAnyOther and
  // ScopeLookup.NamesNumberedInOrderAndBeyond hold it.
  auto grown = static_cast<uint32_t*>(std::calloc(size, sizeof(uint32_t)));
  if (!grown) return false;
  if (numberedSize_) std::memcpy(grown, numbered_, numberedSize_ * sizeof(uint32_t));
  std::free(numbered_);
  numbered_ = grown;
  numberedSize_ = static_cast<uint32_t>(size);
  return true;
}

int64_t cct_Dictionary::PlainNumber(const char* key) { return key ? KeyNumber(key) : -1; }

bool cct_Dictionary::BeginNumbered(uint32_t count, int64_t largest, uint32_t& first) {
  if (linked_ || largest < 0 || count == 0) return false;
  const uint64_t made = ItemsMade();
  const uint64_t total = made + count;
  if (total >= UINT32_MAX || !GrowNumbered(static_cast<uint64_t>(largest), items_ + static_cast<uint64_t>(count)))
    return false;
  const uint64_t blocks = (total + kPoolBlock - 1) / kPoolBlock;
  if (!TakePoolBlocks(blocks)) return false;
  first = static_cast<uint32_t>(made);
  poolUsed_ = static_cast<uint32_t>(total - (static_cast<uint64_t>(poolBlockCount_) - 1) * kPoolBlock);
  return true;
}

bool cct_Dictionary::TakePoolBlocks(uint64_t blocks) {
  if (blocks > poolBlockCapacity_) {
    uint32_t capacity = poolBlockCapacity_ ? poolBlockCapacity_ : 16;
    while (capacity < blocks) capacity *= 2;
    auto grown = static_cast<PoolBlock**>(std::realloc(poolBlocks_, capacity * sizeof(PoolBlock*)));
    if (!grown) return false;
    poolBlocks_ = grown;
    poolBlockCapacity_ = capacity;
  }
  // Counted only once all are there.
  for (uint64_t b = poolBlockCount_; b < blocks; ++b) {
    poolBlocks_[b] = static_cast<PoolBlock*>(pool_.Take(static_cast<size_t>(kPoolBlock) * itemBytes_, 8));
    if (!poolBlocks_[b]) return false;
  }
  if (blocks > poolBlockCount_) poolBlockCount_ = static_cast<uint32_t>(blocks);
  return true;
}

void cct_Dictionary::EndNumbered(uint32_t count) {
  ++changes_;
  // The splits that adding them one by one would have made: with the chains
  // not linked, a split only counts.
  for (uint32_t i = 0; i < count; ++i)
    if (static_cast<uint64_t>(++items_) >= static_cast<uint64_t>(kMaxLoad + 1) * kSegmentSize * segments_) SplitOne();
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
    if (!TakePoolBlocks(static_cast<uint64_t>(poolBlockCount_) + 1)) throw std::bad_alloc();
    poolUsed_ = 0;
  }
  number = (poolBlockCount_ - 1) * kPoolBlock + poolUsed_;
  ++poolUsed_;
  return ItemNumber(number);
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
  return FindOrAdd(key, length);
}

cct_Dictionary::Item* cct_Dictionary::FindOrAdd(const char* key, size_t& length) {
  if (!key) return nullptr;
  ++changes_;
  const int64_t number = KeyNumber(key, &length);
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
  SetKey(item, key);
  item->value = nullptr;
  item->next = 0;
  if (numbered) {
    *numbered = itemNumber + 1;
  } else {
    *slot = PackSlot(hash, itemNumber);
    ++indexed_;
    if (number >= 0) ++numbersInIndex_;
  }
  if (linked_) Append(BucketAt(BucketOfRemainder(Hash(key) % kHashPrime)), itemNumber);
  ++items_;
  // items / buckets > kMaxLoad in whole numbers, without a division per item.
  if (static_cast<uint64_t>(items_) >= static_cast<uint64_t>(kMaxLoad + 1) * kSegmentSize * segments_) {
    addingKey_ = key;
    addingNumber_ = itemNumber;
    SplitOne();
    addingKey_ = nullptr;
  }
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
      if (const char* key = KeyOfNumber(link - 1))
        Append((static_cast<uint32_t>(Hash(key) % kHashPrime) & mask) == target ? move : keep, link - 1);
      link = next;
    }
  }
  if (++split_ == size_) {
    size_ *= 2;
    split_ = 0;
  }
}

void cct_Dictionary::LinkChains(int threads) const {
  for (uint32_t s = 0; s < segments_; ++s) {
    if (directory_[s])
      std::memset(directory_[s], 0, kSegmentSize * sizeof(BucketLinks));
    else
      directory_[s] = static_cast<BucketLinks*>(std::calloc(kSegmentSize, sizeof(BucketLinks)));
  }
  const uint32_t made = ItemsMade();
  // Each item's bucket, worked out side by side where there are threads and
  // items enough: hashing the keys is most of the linking.
  // PERF: open_bench --file --threads 8 on the million-instance file: the
  // loading's start 9.5 -> 7.0 ms (the linking 8 -> 5.7 ms).
  // DictionaryOrder.FollowsTheModelAcrossSplitsAndADoubling holds the
  // chains to the model, and DictionaryOrder.ChainsLinkedOnThreadsAreTheWalksOwn
  // the threads' to the walk's.
  // Not from the heap (3 MB of it left behind on the million-instance file
  // with fifteen threads).
  const bool onThreads = threads > 1 && made - liveFrom_ >= kLinkedOnThreadsFrom;
  const cct_MappedTable room(onThreads ? static_cast<size_t>(made - liveFrom_) * sizeof(uint32_t) : 0);
  auto* buckets = onThreads ? static_cast<uint32_t*>(room.data()) : nullptr;
  constexpr uint32_t kRemoved = UINT32_MAX;
  auto bucketOf = [&](uint32_t n) {
    const char* key = Key(ItemNumber(n));
    return key ? BucketOfRemainder(Hash(key) % kHashPrime) : kRemoved;
  };
  if (buckets) {
    const auto parts = static_cast<uint32_t>(std::min(threads, 16));
    cct_OnThreads(parts, [&](size_t part) {
      const uint32_t n = made - liveFrom_;
      const auto from = static_cast<uint32_t>(static_cast<uint64_t>(n) * part / parts);
      const auto to = static_cast<uint32_t>(static_cast<uint64_t>(n) * (part + 1) / parts);
      for (uint32_t i = from; i < to; ++i) buckets[i] = bucketOf(liveFrom_ + i);
    });
  }
  // Putting each item in front of its chain, last item first, gives the
  // same chains as appending them first to last, and writes only the item
  // in hand instead of the one that was its chain's end.
  for (uint32_t n = made; n-- > liveFrom_;) {
    const uint32_t b = buckets ? buckets[n - liveFrom_] : bucketOf(n);
    if (b == kRemoved) continue;
    BucketLinks* bucket = BucketAt(b);
    ItemNumber(n)->next = bucket->head;
    if (!bucket->head) bucket->tail = n + 1;
    bucket->head = n + 1;
  }
  linked_ = true;
}

void cct_Dictionary::LinkForWalks(int threads) const {
  if (!linked_) LinkChains(threads);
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
  SetKey(item, nullptr);
  item->value = nullptr;
  --items_;
}

void cct_Dictionary::Clear() {
  // The chains are linked afresh, from the items made after this, when the
  // next iteration starts.
  ++changes_;
  linked_ = false;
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
    if (!it.item || Live(it.item)) return it.item;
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
