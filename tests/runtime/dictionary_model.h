// A plain model of the dictionary's hash, bucket and split rules, to check
// its order of iteration against, and nine-digit names chosen to collide in
// that hash, as a hostile file would name its instances.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

// The table's rules restated over vectors, in 64-bit arithmetic so that
// none of the 32-bit tricks of the real table is shared.
class ModelTable {
 public:
  explicit ModelTable(uint64_t requested) {
    while (size_ < requested) size_ *= 2;
    segments_ = size_ / 16384;
    buckets_.resize(segments_ * 16384);
  }

  static int64_t Hash(const std::string& key) {
    int64_t h = 0;
    for (unsigned char c : key) {
      h = ((37 * h) ^ (static_cast<int64_t>(c) - 32)) & 0xffffffffLL;
    }
    return h >= 0x80000000LL ? h - 0x100000000LL : h;
  }
  static int64_t Remainder(const std::string& key) { return Hash(key) % 1048583; }

  // Keys are held as their number in the caller's list, with the
  // remainder computed once, so the model stays quick.
  void Insert(uint32_t key, int64_t remainder) {
    remainders_.resize(std::max<size_t>(remainders_.size(), key + 1));
    remainders_[key] = remainder;
    uint64_t b = static_cast<uint64_t>(remainder) & (size_ - 1);
    if (b < split_) b = static_cast<uint64_t>(remainder) & (2 * size_ - 1);
    buckets_[b].push_back(key);
    ++items_;
    if (items_ / (16384 * segments_) > 5) Split();
  }

  std::vector<uint32_t> Order() const {
    std::vector<uint32_t> order;
    for (const auto& bucket : buckets_) order.insert(order.end(), bucket.begin(), bucket.end());
    return order;
  }

  uint64_t size_ = 16384, split_ = 0, segments_ = 0, items_ = 0;

 private:
  void Split() {
    uint64_t target = split_ + size_;
    if (target >= (1u << 28)) return;
    if (target % 16384 == 0) {
      ++segments_;
      buckets_.resize(segments_ * 16384);
    }
    std::vector<uint32_t> stay, move;
    for (uint32_t key : buckets_[split_])
      ((static_cast<uint64_t>(remainders_[key]) & (2 * size_ - 1)) == target ? move : stay).push_back(key);
    buckets_[split_] = stay;
    buckets_[target] = move;
    if (++split_ == size_) {
      size_ *= 2;
      split_ = 0;
    }
  }

  std::vector<std::vector<uint32_t>> buckets_;
  std::vector<int64_t> remainders_;
};

// Nine-digit names from 100000000 up, in ascending order, of two kinds:
// names whose text hash, placed by Fibonacci hashing (the top bits of
// hash * 2^64/phi), falls in the lowest 2^-13 of the range, so that a table
// of up to 8192 slots placing them so would give them all home slot 0; and
// names whose bucket in a fresh dictionary of 16384 buckets is bucket, so
// that they share one chain until that bucket is split. names holds the
// first count of each kind, absent the next few, none twice.
struct HostileNames {
  std::vector<std::string> names;
  std::vector<std::string> absent;
};

inline HostileNames FindHostileNames(size_t count, uint32_t bucket) {
  const size_t wanted = count + 50;
  std::vector<std::string> placed, chained;
  for (int64_t prefix = 10000000; placed.size() < wanted || chained.size() < wanted; ++prefix) {
    const std::string head = std::to_string(prefix);
    const auto h = static_cast<uint32_t>(ModelTable::Hash(head));
    for (int last = 0; last < 10; ++last) {
      uint32_t hash = (37u * h) ^ static_cast<uint32_t>(last + '0' - 32);
      bool isPlaced = (hash * 0x9E3779B97F4A7C15ull) >> 51 == 0;
      bool isChained = (static_cast<uint32_t>(static_cast<int32_t>(hash) % 1048583) & 16383) == bucket;
      if (isPlaced && placed.size() < wanted) placed.push_back(head + std::to_string(last));
      if (isChained && chained.size() < wanted) chained.push_back(head + std::to_string(last));
    }
  }
  HostileNames found;
  for (const auto* kind : {&placed, &chained})
    for (size_t i = 0; i < kind->size(); ++i) {
      const std::string& name = (*kind)[i];
      bool known = std::find(found.names.begin(), found.names.end(), name) != found.names.end() ||
                   std::find(found.absent.begin(), found.absent.end(), name) != found.absent.end();
      if (!known) (i < count ? found.names : found.absent).push_back(name);
    }
  return found;
}
