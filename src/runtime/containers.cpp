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
  PoolBlock* next;
  Item items[kPoolBlock];
};

cct_Dictionary::cct_Dictionary(uint32_t requestedSize) {
  size_ = kMinimumSize;
  while (size_ < requestedSize && size_ < kSplitLimit / 2) size_ <<= 1;
  directory_ = static_cast<Item***>(std::calloc(kDirectorySize, sizeof(Item**)));
  segments_ = size_ / kSegmentSize;
  for (uint32_t s = 0; s < segments_; ++s)
    directory_[s] = static_cast<Item**>(std::calloc(kSegmentSize, sizeof(Item*)));
}

cct_Dictionary::~cct_Dictionary() {
  for (uint32_t s = 0; s < segments_; ++s) std::free(directory_[s]);
  std::free(directory_);
  while (pool_) {
    PoolBlock* next = pool_->next;
    std::free(pool_);
    pool_ = next;
  }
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

cct_Dictionary::Item** cct_Dictionary::BucketHead(uint32_t bucket) const {
  return &directory_[bucket / kSegmentSize][bucket % kSegmentSize];
}

// The link that holds key's item, or the null link at the end of its chain.
cct_Dictionary::Item** cct_Dictionary::Chain(const char* key, int32_t m) const {
  Item** link = BucketHead(BucketOfRemainder(m));
  while (*link && ((*link)->remainder != m || std::strcmp((*link)->key, key) != 0)) link = &(*link)->next;
  return link;
}

void* cct_Dictionary::Find(const char* key) const {
  if (!key) return nullptr;
  Item* item = *Chain(key, Hash(key) % kHashPrime);
  return item ? item->value : nullptr;
}

cct_Dictionary::Item* cct_Dictionary::NewItem() {
  if (!pool_ || poolUsed_ == kPoolBlock) {
    auto block = static_cast<PoolBlock*>(std::malloc(sizeof(PoolBlock)));
    block->next = pool_;
    pool_ = block;
    poolUsed_ = 0;
  }
  return &pool_->items[poolUsed_++];
}

cct_Dictionary::Item* cct_Dictionary::FindOrAdd(const char* key) {
  if (!key) return nullptr;
  int32_t m = Hash(key) % kHashPrime;
  Item** link = Chain(key, m);
  if (*link) return *link;
  Item* item = NewItem();
  item->key = key;
  item->value = nullptr;
  item->next = nullptr;
  item->remainder = m;
  *link = item;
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
    directory_[target / kSegmentSize] = static_cast<Item**>(std::calloc(kSegmentSize, sizeof(Item*)));
    ++segments_;
  }
  // Items keep their relative order in both chains, which the iteration
  // order depends on.
  Item** keep = BucketHead(split_);
  Item** move = BucketHead(target);
  Item* item = *keep;
  *keep = nullptr;
  uint32_t mask = 2 * size_ - 1;
  while (item) {
    Item* next = item->next;
    item->next = nullptr;
    Item*** tail = (static_cast<uint32_t>(item->remainder) & mask) == target ? &move : &keep;
    **tail = item;
    *tail = &item->next;
    item = next;
  }
  if (++split_ == size_) {
    size_ *= 2;
    split_ = 0;
  }
}

void cct_Dictionary::Remove(const char* key) {
  if (!key) return;
  Item** link = Chain(key, Hash(key) % kHashPrime);
  if (!*link) return;
  *link = (*link)->next;
  --items_;
}

void cct_Dictionary::Clear() {
  for (uint32_t s = 0; s < segments_; ++s) std::memset(directory_[s], 0, kSegmentSize * sizeof(Item*));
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
  size_t bytes = sizeof(*this) + kDirectorySize * sizeof(Item**) +
                 static_cast<size_t>(segments_) * kSegmentSize * sizeof(Item*);
  for (PoolBlock* block = pool_; block; block = block->next) bytes += sizeof(PoolBlock);
  return bytes;
}
