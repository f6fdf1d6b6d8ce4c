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
constexpr uint32_t kNumberedFloor = 1u << 16;

uint64_t PackSlot(uint32_t hash, uint32_t number) { return (static_cast<uint64_t>(hash) << 32) | (number + 1u); }
uint32_t SlotHash(uint64_t slot) { return static_cast<uint32_t>(slot >> 32); }
uint32_t SlotNumber(uint64_t slot) { return static_cast<uint32_t>(slot) - 1u; }

// The number that a key spells as a plain decimal below 10^9, or -1: "0",
// "7", "123", but not "007", "12a", "" or a ten-digit text. Reads the key in
// the same pass as its hash, which every insertion needs as well.
int64_t KeyNumber(const char* key, uint32_t* hash = nullptr) {
  auto p = reinterpret_cast<const unsigned char*>(key);
  uint32_t h = 0;
  uint64_t number = 0;
  int digits = 0;
  bool numeric = *p != '0' || !p[1];
  for (; *p; ++p) {
    h = (37u * h) ^ static_cast<uint32_t>(static_cast<int32_t>(*p) - 32);
    unsigned digit = *p - static_cast<unsigned>('0');
    if (digit > 9 || ++digits > 9) numeric = false;
    if (!numeric && !hash) return -1;
    number = 10 * number + digit;
  }
  if (hash) *hash = h;
  return numeric && digits ? static_cast<int64_t>(number) : -1;
}
}  // namespace

cct_Dictionary::cct_Dictionary(uint32_t requestedSize) {
  size_ = kMinimumSize;
  while (size_ < requestedSize && size_ < kSplitLimit / 2) size_ <<= 1;
  // Segments are allocated when the chains are first linked.
  directory_ = static_cast<BucketLinks**>(std::calloc(kDirectorySize, sizeof(BucketLinks*)));
  segments_ = size_ / kSegmentSize;
}

cct_Dictionary::~cct_Dictionary() {
  for (uint32_t s = 0; s < segments_; ++s) std::free(directory_[s]);
  std::free(directory_);
  for (uint32_t b = 0; b < poolBlockCount_; ++b) std::free(poolBlocks_[b]);
  std::free(poolBlocks_);
  std::free(index_);
  std::free(numbered_);
}

int32_t cct_Dictionary::Hash(const char* key) {
  uint32_t h = 0;
  KeyNumber(key, &h);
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

uint32_t cct_Dictionary::ItemsMade() const {
  return poolBlockCount_ ? (poolBlockCount_ - 1) * kPoolBlock + poolUsed_ : 0;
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
  int64_t number = KeyNumber(key);
  if (number >= 0) {
    if (static_cast<uint64_t>(number) < numberedSize_ && numbered_[number])
      return ItemNumber(numbered_[number] - 1)->value;
    if (!numbersInIndex_) return nullptr;
  }
  if (!index_) return nullptr;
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

void cct_Dictionary::Append(BucketLinks* bucket, Item* item) const {
  if (bucket->tail)
    bucket->tail->next = item;
  else
    bucket->head = item;
  bucket->tail = item;
}

cct_Dictionary::Item* cct_Dictionary::FindOrAdd(const char* key) {
  if (!key) return nullptr;
  ++changes_;
  uint32_t hash = 0;
  int64_t number = KeyNumber(key, &hash);
  uint32_t* numbered = number >= 0 ? NumberedSlot(number) : nullptr;
  if (numbered && *numbered) return ItemNumber(*numbered - 1);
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
  int32_t m = static_cast<int32_t>(hash) % kHashPrime;
  item->key = key;
  item->value = nullptr;
  item->next = nullptr;
  item->remainder = m;
  if (numbered) {
    *numbered = itemNumber + 1;
  } else {
    *slot = PackSlot(hash, itemNumber);
    ++indexed_;
    if (number >= 0) ++numbersInIndex_;
  }
  if (linked_) Append(BucketAt(BucketOfRemainder(m)), item);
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
    Item* item = keep->head;
    keep->head = keep->tail = nullptr;
    uint32_t mask = 2 * size_ - 1;
    while (item) {
      Item* next = item->next;
      item->next = nullptr;
      Append((static_cast<uint32_t>(item->remainder) & mask) == target ? move : keep, item);
      item = next;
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
  for (uint32_t n = liveFrom_, made = ItemsMade(); n < made; ++n) {
    Item* item = ItemNumber(n);
    if (!item->key) continue;
    item->next = nullptr;
    Append(BucketAt(BucketOfRemainder(item->remainder)), item);
  }
  linked_ = true;
}

void cct_Dictionary::Remove(const char* key) {
  if (!key) return;
  ++changes_;
  int64_t number = KeyNumber(key);
  Item* item = nullptr;
  if (number >= 0 && static_cast<uint64_t>(number) < numberedSize_ && numbered_[number]) {
    item = ItemNumber(numbered_[number] - 1);
    numbered_[number] = 0;
  } else {
    if (!index_ || (number >= 0 && !numbersInIndex_)) return;
    Slot* slot = Probe(key, static_cast<uint32_t>(Hash(key)));
    if (!*slot) return;
    item = ItemNumber(SlotNumber(*slot));
    RemoveSlot(slot);
    --indexed_;
    if (number >= 0) --numbersInIndex_;
  }
  if (linked_) {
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
  }
  item->key = nullptr;
  item->value = nullptr;
  --items_;
}

void cct_Dictionary::Clear() {
  // The chains are linked afresh, from the items made after this, when the
  // next iteration starts.
  ++changes_;
  linked_ = false;
  liveFrom_ = ItemsMade();
  if (index_) std::memset(index_, 0, (static_cast<size_t>(indexMask_) + 1) * sizeof(Slot));
  if (numbered_) std::memset(numbered_, 0, static_cast<size_t>(numberedSize_) * sizeof(uint32_t));
  indexed_ = 0;
  numbersInIndex_ = 0;
  items_ = 0;
}

void cct_Dictionary::Begin(Iterator& it) const { it = Iterator(); }

const cct_Dictionary::Item* cct_Dictionary::Next(Iterator& it) const {
  if (!linked_) LinkChains();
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
                 static_cast<size_t>(poolBlockCount_) * sizeof(PoolBlock) + poolBlockCapacity_ * sizeof(PoolBlock*) +
                 static_cast<size_t>(numberedSize_) * sizeof(uint32_t);
  for (uint32_t s = 0; s < segments_; ++s)
    if (directory_[s]) bytes += kSegmentSize * sizeof(BucketLinks);
  if (index_) bytes += (static_cast<size_t>(indexMask_) + 1) * sizeof(Slot);
  return bytes;
}
