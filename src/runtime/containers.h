// The runtime's containers: singly and doubly linked lists and the
// string-keyed linear-hashing dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/memory.h"

struct cct_LinkNode {
  virtual ~cct_LinkNode() = default;
  void* data = nullptr;
  cct_LinkNode* next = nullptr;
};

struct cct_DoubleLinkNode : cct_LinkNode {
  cct_DoubleLinkNode* prev = nullptr;
};

// Nodes are owned by the list and deleted by its destructor; their data is
// the caller's.
template <class S>
class cct_LinkList {
 public:
  cct_LinkList() = default;
  cct_LinkList(const cct_LinkList&) = delete;
  cct_LinkList& operator=(const cct_LinkList&) = delete;

  // Unlinks a node without freeing it; returns its predecessor.
  virtual S* DeleteNode(S* node);
  virtual ~cct_LinkList();

  void Append(S* node);

  S* head = nullptr;
  S* tail = nullptr;
  int32_t count = 0;
};

class cct_DoubleLinkList : public cct_LinkList<cct_DoubleLinkNode> {
 public:
  // Slot 0: constant-time unlinking.
  cct_DoubleLinkNode* DeleteNode(cct_DoubleLinkNode* node) override { return Unchain(node); }
  cct_DoubleLinkNode* Unchain(cct_DoubleLinkNode* node);
  void Append(cct_DoubleLinkNode* node);
};

// Texts to pointers, growing one bucket at a time. The order of iteration
// follows from the hash, the bucket rule and the splits, and callers depend
// on it: it decides the order of an open's log and of unsorted writing.
class cct_Dictionary {
 public:
  static constexpr uint32_t kSegmentSize = 16384;
  static constexpr uint32_t kDirectorySize = 16384;
  static constexpr uint32_t kMinimumSize = 16384;
  static constexpr uint32_t kMaxLoad = 5;
  static constexpr uint32_t kPoolBlock = 16384;

  // A file has one item per instance: packed to four-byte alignment, an
  // item is a pointer and a number, and its key a pointer more unless the
  // table reads it from the value (KeyInValue), with nothing left over. Its
  // key's hash is worked out again where a chain is linked or split: that
  // happens once per item when a walk first starts, and rarely after.
  // Its members are read and written by value: a reference or pointer to
  // one would claim an alignment the item does not give.
#pragma pack(push, 4)
  struct Item {
    void* value;
    uint32_t next;  // the next item's number in the pool plus one, 0 at the chain's end
  };
#pragma pack(pop)
  struct Iterator {
    uint32_t bucket = 0;
    Item* item = nullptr;
    bool started = false;
  };

  // Where a table's values hold their own key: a text pointer at this
  // offset into the value. The key is then the value's, and an item whose
  // value is null holds none; the scope's entries carry their names, and a
  // second pointer to each would cost a file eight bytes per instance.
  struct KeyInValue {
    size_t offset;
  };

  // Keys are not copied: the caller keeps them alive, and an item keeps its
  // key until it is removed.
  explicit cct_Dictionary(uint32_t requestedSize);
  cct_Dictionary(uint32_t requestedSize, KeyInValue keyInValue);
  ~cct_Dictionary();
  cct_Dictionary(const cct_Dictionary&) = delete;
  cct_Dictionary& operator=(const cct_Dictionary&) = delete;

  void* Find(const char* key) const;
  void Insert(const char* key, void* value);  // an existing key is kept
  // The item of key, appended with a null value when it is new; the caller
  // may then point key at an equal text of its own (SetKey). Null for a null
  // key. Where the values hold the keys, a new item is found by none of
  // the walks until the caller gives it its value.
  Item* FindOrAdd(const char* key);
  // The same, telling the key's length (it is read anyway).
  Item* FindOrAdd(const char* key, size_t& length);
  void Remove(const char* key);
  void Clear();  // removes every key; the table keeps its size

  // The number a key spells as a plain decimal ("7", "123", not "007" or
  // "12a") of at most nine digits, or -1: such keys are found by number.
  static int64_t PlainNumber(const char* key);
  // Whether the numbered table takes number while it holds items: it stays
  // within a few slots per item, so that one far-out name cannot claim
  // gigabytes; a number beyond goes to the index.
  static bool NumberedTableTakes(uint64_t number, uint64_t items);

  // Adds count keys that are plain numbers, none of them a key yet and
  // none above largest, as count calls of FindOrAdd would in the order
  // given, but with the items filled on many threads. BeginNumbered makes
  // room for them, the first one's item number in first, and answers false,
  // having added nothing, where the chains are linked already (an
  // iteration started) or the numbers lie too far out for the numbered
  // table. Each item is then given its key and value once, from any thread
  // (PlaceNumbered, item number first + i for the i-th key), and
  // EndNumbered counts them in; until then the table holds none of them.
  bool BeginNumbered(uint32_t count, int64_t largest, uint32_t& first);
  void PlaceNumbered(uint32_t itemNumber, int64_t number, const char* key, void* value) {
    Item* item = ItemNumber(itemNumber);
    SetKey(item, key);
    item->value = value;
    item->next = 0;
    numbered_[number] = itemNumber + 1;
  }
  void EndNumbered(uint32_t count);

  void Begin(Iterator& it) const;
  const Item* Next(Iterator& it) const;  // null at the end
  // Links the chains, which the first walk does where this was not called,
  // working out the items' buckets on that many threads.
  void LinkForWalks(int threads) const;

  const char* Key(const Item* item) const {
    if (keyOffset_ != kKeyInItem)
      return item->value ? *reinterpret_cast<const char* const*>(static_cast<const char*>(item->value) + keyOffset_)
                         : nullptr;
    const char* key;
    __builtin_memcpy(&key, reinterpret_cast<const char*>(item) + sizeof(Item), sizeof key);
    return key;
  }
  // Whether item was not removed: where the values hold the keys, whether
  // it has a value, which a walk can tell without reading the value.
  bool Live(const Item* item) const { return keyOffset_ != kKeyInItem ? item->value != nullptr : Key(item) != nullptr; }
  // Where the item holds its key.
  void SetKey(Item* item, const char* key) const {
    if (keyOffset_ == kKeyInItem) __builtin_memcpy(reinterpret_cast<char*>(item) + sizeof(Item), &key, sizeof key);
  }

  static int32_t Hash(const char* key);
  uint32_t Bucket(const char* key) const;

  uint32_t Items() const { return items_; }
  // Grows with every call that may have changed a key or a value (FindOrAdd
  // hands out a writable item), so a cache of look-ups can tell it is stale.
  uint32_t Changes() const { return changes_; }
  uint32_t Size() const { return size_; }
  uint32_t Split() const { return split_; }
  uint32_t Segments() const { return segments_; }
  // Bytes held by the table itself (segments and item pool).
  size_t MemoryUsed() const;

 private:
  // A bucket remembers its last item too, so appending does not walk the
  // chain. Both are item numbers plus one, as in Item::next.
  struct BucketLinks {
    uint32_t head;
    uint32_t tail;
  };
  // One slot of the look-up index: the whole hash beside the item's number in
  // the pool (plus one; 0 marks a free slot), so probing reads no item.
  using Slot = uint64_t;

  BucketLinks* BucketAt(uint32_t bucket) const;
  uint32_t BucketOfRemainder(int32_t m) const;
  Item* ItemNumber(uint32_t number) const;
  // The index slot that holds key's item, or the free slot where it belongs.
  Slot* Probe(const char* key, uint32_t hash) const;
  uint32_t IndexHash(const char* key, size_t length) const;
  uint32_t SlotOf(uint32_t hash) const;
  void GrowIndex();
  void RemoveSlot(Slot* slot);
  Item* NewItem(uint32_t& number);
  // Makes the pool hold blocks blocks; false where the system has no memory.
  bool TakePoolBlocks(uint64_t blocks);
  void SplitOne();
  // The key of item number, or null once it was removed. A new item whose
  // value holds its key has none while it is being added; a split then
  // reads it from here.
  const char* KeyOfNumber(uint32_t number) const;
  const char* addingKey_ = nullptr;
  uint32_t addingNumber_ = 0;

  static constexpr size_t kKeyInItem = ~static_cast<size_t>(0);
  size_t keyOffset_ = kKeyInItem;
  uint32_t itemBytes_ = 0;

  uint32_t split_ = 0;
  uint32_t size_ = 0;
  uint32_t items_ = 0;
  uint32_t segments_ = 0;
  BucketLinks** directory_ = nullptr;  // kDirectorySize segment pointers
  struct PoolBlock;
  PoolBlock** poolBlocks_ = nullptr;  // in allocation order, so an item number finds its block
  uint32_t poolBlockCount_ = 0;
  uint32_t poolBlockCapacity_ = 0;
  uint32_t poolUsed_ = 0;
  // Open addressing over the items that the numbered table does not hold:
  // the chains stay what decides the order of iteration and of splits, the
  // index only finds an item at once. Its hash is keyed, so that names
  // cannot be chosen to share its slots. It bounds the work of names chosen
  // to collide in the text hash, which a walk of their chain would not, so
  // it stays whatever it gains on files of plain numbers (which it never
  // sees: those go to the numbered table below).
  // DictionaryItems.NamesChosenToCollideAreFoundAndWalkedInTheModelsOrder
  // and KeysWithTheSameHashStayApart hold it to the chains.
  uint64_t sipKey_[2] = {0, 0};
  Slot* index_ = nullptr;
  uint32_t indexMask_ = 0;
  uint32_t indexShift_ = 0;
  uint32_t indexed_ = 0;
  // Keys that are plain decimal numbers ("12", not "012") are found by their
  // number: an exchange file's names come nearly in order, so registering
  // and finding them walks this table front to back instead of jumping
  // about the index. Slots hold the item's number plus one.
  // PERF: open_bench --file on the million-instance file: without it the
  // first pass takes twice as long and the open half as long again.
  // DictionaryItems.NumberedKeysAreTextsLikeAnyOther holds it to the index.
  uint32_t* numbered_ = nullptr;
  uint32_t numberedSize_ = 0;
  uint32_t numbersInIndex_ = 0;  // numbers too far out for the table
  uint32_t* NumberedSlot(int64_t number);
  // Grows the numbered table over number while it stays within a few slots
  // per item of items; false where it would not or cannot.
  bool GrowNumbered(uint64_t number, uint64_t items);
  uint32_t ItemsMade() const;
  // The chains are needed only to iterate or split, so they are linked only
  // when an iteration starts: chains hold their items in the order they came
  // (a split keeps it), so linking every live item in that order into its
  // present bucket gives exactly the chains that linking as they came would
  // have given. From then on they are kept up to date.
  // PERF: open_bench --file on the million-instance file: linking as items
  // come makes the first pass 41% slower.
  // DictionaryOrder.* and DictionaryItems.* hold the walk to the model.
  void LinkChains(int threads = 1) const;
  void Append(BucketLinks* bucket, uint32_t number) const;
  cct_BulkMemory pool_;
  mutable bool linked_ = false;
  uint32_t changes_ = 0;
  uint32_t liveFrom_ = 0;  // items before this number were cleared away
};

#include "runtime/containers_impl.h"
