// The runtime's containers: singly and doubly linked lists and the
// string-keyed linear-hashing dictionary.
#pragma once

#include <cstddef>
#include <cstdint>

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

  struct Item {
    const char* key;  // not copied: the caller keeps it alive
    void* value;
    Item* next;
    int32_t remainder;  // the key's hash mod the prime: chains are walked without touching other keys
  };
  struct Iterator {
    uint32_t bucket = 0;
    Item* item = nullptr;
    bool started = false;
  };

  explicit cct_Dictionary(uint32_t requestedSize);
  ~cct_Dictionary();
  cct_Dictionary(const cct_Dictionary&) = delete;
  cct_Dictionary& operator=(const cct_Dictionary&) = delete;

  void* Find(const char* key) const;
  void Insert(const char* key, void* value);  // an existing key is kept
  // The item of key, appended with a null value when it is new; the caller
  // may then point key at an equal text of its own. Null for a null key.
  Item* FindOrAdd(const char* key);
  void Remove(const char* key);
  void Clear();  // removes every key; the table keeps its size

  void Begin(Iterator& it) const;
  const Item* Next(Iterator& it) const;  // null at the end

  static int32_t Hash(const char* key);
  uint32_t Bucket(const char* key) const;

  uint32_t Items() const { return items_; }
  uint32_t Size() const { return size_; }
  uint32_t Split() const { return split_; }
  uint32_t Segments() const { return segments_; }
  // Bytes held by the table itself (segments and item pool).
  size_t MemoryUsed() const;

 private:
  Item** BucketHead(uint32_t bucket) const;
  uint32_t BucketOfRemainder(int32_t m) const;
  Item** Chain(const char* key, int32_t m) const;
  Item* NewItem();
  void SplitOne();

  uint32_t split_ = 0;
  uint32_t size_ = 0;
  uint32_t items_ = 0;
  uint32_t segments_ = 0;
  Item*** directory_ = nullptr;  // kDirectorySize segment pointers
  struct PoolBlock;
  PoolBlock* pool_ = nullptr;
  uint32_t poolUsed_ = 0;
};

#include "runtime/containers_impl.h"
