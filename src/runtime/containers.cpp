#include "runtime/containers.h"

#include <cstdlib>
#include <cstring>

#include "runtime/diagnostics.h"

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

struct cct_Dictionary::PoolBlock {
  Item items[kPoolBlock];
};

namespace {
constexpr uint32_t kFirstIndexSlots = 1024;

uint64_t PackSlot(uint32_t hash, uint32_t number) { return (static_cast<uint64_t>(hash) << 32) | (number + 1u); }
uint32_t SlotHash(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
uint32_t SlotNumber(uint64_t slot) { return static_cast<uint32_t>(slot) - 1u; }
}  // namespace

cct_Dictionary::cct_Dictionary(uint32_t requestedSize) {
  size_ = kMinimumSize;
  while (size_ < requestedSize && size_ < kSplitLimit / 2) size_ <<= 1;
  directory_ = static_cast<BucketLinks**>(std::calloc(kDirectorySize, sizeof(BucketLinks*)));
  segments_ = size_ / kSegmentSize;
  for (uint32_t s = 0; s < segments_; ++s)
    directory_[s] = static_cast<BucketLinks*>(std::calloc(kSegmentSize, sizeof(BucketLinks)));
}

cct_Dictionary::~cct_Dictionary() {
  for (uint32_t s = 0; s < segments_; ++s) std::free(directory_[s]);
  std::free(directory_);
  for (uint32_t b = 0; b < poolBlockCount_; ++b) std::free(poolBlocks_[b]);
  std::free(poolBlocks_);
  std::free(index_);
}

int32_t cct_Dictionary::Hash(const char* key) {
  uint32_t h = 0;
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(key); *p; ++p)
    h = (37u * h) ^ static_cast<uint32_t>(static_cast<int32_t>(*p) - 32);
  return static_cast<int32_t>(h);
}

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

cct_Dictionary::Item** cct_Dictionary::BucketHead(uint32_t bucket) const { return &BucketAt(bucket)->head; }

cct_Dictionary::Item* cct_Dictionary::ItemNumber(uint32_t number) const {
  return &poolBlocks_[number / kPoolBlock]->items[number % kPoolBlock];
}

// Texts of neighbouring numbers have nearly equal hashes, which would pile
// up in one run of slots; multiplying spreads them over the whole index.
uint32_t cct_Dictionary::SlotOf(uint32_t hash) const {
  return static_cast<uint32_t>((hash * 0x9E3779B97F4A7C15ull) >> indexShift_) & indexMask_;
}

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
  indexShift_ = 64;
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

void* cct_Dictionary::Find(const char* key) const {
  if (!key || !index_) return nullptr;
  Slot* slot = Probe(key, static_cast<uint32_t>(Hash(key)));
  return *slot ? ItemNumber(SlotNumber(*slot))->value : nullptr;
}

cct_Dictionary::Item* cct_Dictionary::NewItem(uint32_t& number) {
  if (!poolBlockCount_ || poolUsed_ == kPoolBlock) {
    if (poolBlockCount_ == poolBlockCapacity_) {
      poolBlockCapacity_ = poolBlockCapacity_ ? 2 * poolBlockCapacity_ : 16;
      poolBlocks_ = static_cast<PoolBlock**>(std::realloc(poolBlocks_, poolBlockCapacity_ * sizeof(PoolBlock*)));
    }
    poolBlocks_[poolBlockCount_++] = static_cast<PoolBlock*>(std::malloc(sizeof(PoolBlock)));
    poolUsed_ = 0;
  }
  number = (poolBlockCount_ - 1) * kPoolBlock + poolUsed_;
  return &poolBlocks_[poolBlockCount_ - 1]->items[poolUsed_++];
}

cct_Dictionary::Item* cct_Dictionary::FindOrAdd(const char* key) {
  if (!key) return nullptr;
  if (!index_ || static_cast<uint64_t>(items_ + 1) * 8 > static_cast<uint64_t>(indexMask_ + 1) * 5) GrowIndex();
  uint32_t hash = static_cast<uint32_t>(Hash(key));
  Slot* slot = Probe(key, hash);
  if (*slot) return ItemNumber(SlotNumber(*slot));
  uint32_t number = 0;
  Item* item = NewItem(number);
  int32_t m = static_cast<int32_t>(hash) % kHashPrime;
  item->key = key;
  item->value = nullptr;
  item->next = nullptr;
  item->remainder = m;
  item->hash = hash;
  *slot = PackSlot(hash, number);
  BucketLinks* bucket = BucketAt(BucketOfRemainder(m));
  if (bucket->tail)
    bucket->tail->next = item;
  else
    bucket->head = item;
  bucket->tail = item;
  ++items_;
  if (items_ / (kSegmentSize * segments_) > kMaxLoad) SplitOne();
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
    directory_[target / kSegmentSize] = static_cast<BucketLinks*>(std::calloc(kSegmentSize, sizeof(BucketLinks)));
    ++segments_;
  }
  // Items keep their relative order in both chains, which the iteration
  // order depends on.
  BucketLinks* keep = BucketAt(split_);
  BucketLinks* move = BucketAt(target);
  Item* item = keep->head;
  keep->head = keep->tail = nullptr;
  uint32_t mask = 2 * size_ - 1;
  while (item) {
    Item* next = item->next;
    item->next = nullptr;
    BucketLinks* to = (static_cast<uint32_t>(item->remainder) & mask) == target ? move : keep;
    if (to->tail)
      to->tail->next = item;
    else
      to->head = item;
    to->tail = item;
    item = next;
  }
  if (++split_ == size_) {
    size_ *= 2;
    split_ = 0;
  }
}

void cct_Dictionary::Remove(const char* key) {
  if (!key || !index_) return;
  Slot* slot = Probe(key, static_cast<uint32_t>(Hash(key)));
  if (!*slot) return;
  Item* item = ItemNumber(SlotNumber(*slot));
  BucketLinks* bucket = BucketAt(BucketOfRemainder(item->remainder));
  Item* before = nullptr;
  for (Item** link = &bucket->head; *link; link = &(*link)->next) {
    if (*link != item) {
      before = *link;
      continue;
    }
    *link = item->next;
    if (bucket->tail == item) bucket->tail = before;
    break;
  }
  RemoveSlot(slot);
  --items_;
}

void cct_Dictionary::Clear() {
  for (uint32_t s = 0; s < segments_; ++s) std::memset(directory_[s], 0, kSegmentSize * sizeof(BucketLinks));
  if (index_) std::memset(index_, 0, (static_cast<size_t>(indexMask_) + 1) * sizeof(Slot));
  items_ = 0;
}

void cct_Dictionary::Begin(Iterator& it) const { it = Iterator(); }

const cct_Dictionary::Item* cct_Dictionary::Next(Iterator& it) const {
  if (!it.started) {
    it.started = true;
    it.bucket = 0;
    it.item = *BucketHead(0);
  } else if (it.item) {
    it.item = it.item->next;
  }
  uint32_t buckets = segments_ * kSegmentSize;
  while (!it.item && it.bucket + 1 < buckets) it.item = *BucketHead(++it.bucket);
  return it.item;
}

size_t cct_Dictionary::MemoryUsed() const {
  size_t bytes = sizeof(*this) + kDirectorySize * sizeof(BucketLinks*) +
                 static_cast<size_t>(segments_) * kSegmentSize * sizeof(BucketLinks) +
                 static_cast<size_t>(poolBlockCount_) * sizeof(PoolBlock) + poolBlockCapacity_ * sizeof(PoolBlock*);
  if (index_) bytes += (static_cast<size_t>(indexMask_) + 1) * sizeof(Slot);
  return bytes;
}
