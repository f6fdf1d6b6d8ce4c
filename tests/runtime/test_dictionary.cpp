// The dictionary's order of iteration is observable (log order, unsorted
// writing), so it is compared with a plain model of the hash, bucket and
// split rules; the linked lists are tested beside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstddef>
#include <set>
#include <string>
#include <vector>

#include "dictionary_model.h"
#include "model_fixtures.h"
#include "runtime/containers.h"

namespace {

// The table's values are the keys' numbers.
std::vector<uint32_t> TableOrder(const cct_Dictionary& table) {
  std::vector<uint32_t> order;
  cct_Dictionary::Iterator it;
  table.Begin(it);
  while (const cct_Dictionary::Item* item = table.Next(it))
    order.push_back(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(item->value)));
  return order;
}

std::vector<std::string> KeyOrder(const cct_Dictionary& table) {
  std::vector<std::string> order;
  cct_Dictionary::Iterator it;
  table.Begin(it);
  while (const cct_Dictionary::Item* item = table.Next(it)) order.push_back(table.Key(item));
  return order;
}

}  // namespace

TEST(DictionaryHash, SignedArithmeticAndBuckets) {
  struct Row {
    const char* key;
    int32_t hash;
    uint32_t bucket;  // in a fresh table of 16384 buckets
  } rows[] = {
      {"", 0, 0},
      {"a", 65, 65},
      {"ab", 2343, 2343},
      {"\x01", -31, 16353},  // a negative remainder keeps its two's-complement bits
      {"\xff", 223, 223},    // bytes count unsigned
  };
  cct_Dictionary table(0);
  for (const Row& row : rows) {
    EXPECT_EQ(cct_Dictionary::Hash(row.key), row.hash) << row.key;
    EXPECT_EQ(table.Bucket(row.key), row.bucket) << row.key;
    EXPECT_EQ(ModelTable::Hash(row.key), row.hash) << "the model agrees on " << row.key;
  }
  std::string longKey(5000, 'z');
  EXPECT_EQ(cct_Dictionary::Hash(longKey.c_str()), ModelTable::Hash(longKey));
}

TEST(DictionarySize, RequestedSizeRoundsUpToAPowerOfTwo) {
  struct Row {
    uint32_t requested, size;
  } rows[] = {{0, 16384}, {16384, 16384}, {16385, 32768}, {131072, 131072}, {131073, 262144}};
  for (const Row& row : rows) {
    cct_Dictionary table(row.requested);
    EXPECT_EQ(table.Size(), row.size) << row.requested;
    EXPECT_EQ(table.Segments(), row.size / 16384);
    EXPECT_EQ(table.Split(), 0u);
  }
}

TEST(DictionaryOrder, FollowsTheModelAcrossSplitsAndADoubling) {
  // Numbers as the reader registers them, and a few odd names in between.
  std::vector<std::string> keys;
  for (int i = 1; i <= 215000; ++i) {
    keys.push_back(std::to_string(i));
    if (i % 9973 == 0) keys.push_back("ent" + std::to_string(i) + "\x01\xfe" + std::string(i % 300, 'q'));
  }
  cct_Dictionary table(0);
  ModelTable model(0);
  struct Stage {
    size_t items;
    uint32_t size, split, segments;
  } stages[] = {
      {98303, 16384, 0, 1},      // the load limit is just reached
      {98304, 16384, 1, 2},      // the first split opens a second segment
      {196700, 16384, 94, 2},    // one split per insertion
      {keys.size(), 32768, 0, 0},  // past the doubling (split and segments checked below)
  };
  size_t next = 0;
  for (const Stage& stage : stages) {
    for (; next < stage.items && next < keys.size(); ++next) {
      table.Insert(keys[next].c_str(), reinterpret_cast<void*>(static_cast<uintptr_t>(next)));
      model.Insert(static_cast<uint32_t>(next), ModelTable::Remainder(keys[next]));
    }
    EXPECT_EQ(table.Items(), stage.items);
    EXPECT_EQ(table.Size(), model.size_);
    EXPECT_EQ(table.Split(), model.split_);
    EXPECT_EQ(table.Segments(), model.segments_);
    EXPECT_EQ(table.Size(), stage.size) << stage.items;
    if (stage.segments) {
      EXPECT_EQ(table.Split(), stage.split) << stage.items;
      EXPECT_EQ(table.Segments(), stage.segments) << stage.items;
    }
    ASSERT_EQ(TableOrder(table), model.Order()) << "after " << stage.items << " items";
  }
  EXPECT_EQ(table.Segments(), 3u) << "the first bucket behind the doubling opened a third segment";
  EXPECT_EQ(table.Split(), 1u);
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(reinterpret_cast<uintptr_t>(table.Find(keys[i].c_str())), i) << keys[i];
}

// The chains linked on threads for a walk are the chains the first walk
// links on its own, removed items left out.
TEST(DictionaryOrder, ChainsLinkedOnThreadsAreTheWalksOwn) {
  std::vector<std::string> keys;
  for (int i = 1; i <= 100000; ++i) keys.push_back(i % 11 == 4 ? "k" + std::to_string(i) : std::to_string(i));
  cct_Dictionary alone(0), threaded(0);
  for (cct_Dictionary* table : {&alone, &threaded}) {
    for (size_t i = 0; i < keys.size(); ++i) table->Insert(keys[i].c_str(), reinterpret_cast<void*>(i + 1));
    for (size_t i = 0; i < keys.size(); i += 9) table->Remove(keys[i].c_str());
  }
  threaded.LinkForWalks(4);
  EXPECT_EQ(TableOrder(threaded), TableOrder(alone));
  // Linked already, a table is not linked again.
  threaded.LinkForWalks(4);
  threaded.Insert("new", reinterpret_cast<void*>(keys.size() + 1));
  alone.Insert("new", reinterpret_cast<void*>(keys.size() + 1));
  EXPECT_EQ(KeyOrder(threaded), KeyOrder(alone));
}

TEST(DictionaryItems, InsertFindRemoveClear) {
  cct_Dictionary table(0);
  std::string a = "a", b = "b", other = "a";
  int one = 1, two = 2;
  table.Insert(a.c_str(), &one);
  table.Insert(other.c_str(), &two);
  EXPECT_EQ(table.Find("a"), &one) << "an existing key keeps its first value";
  EXPECT_EQ(table.Items(), 1u);
  EXPECT_EQ(table.Find("A"), nullptr) << "keys compare case-sensitively";
  EXPECT_EQ(table.Find(nullptr), nullptr);
  table.Insert(b.c_str(), &two);
  table.Remove("a");
  table.Remove("never there");
  EXPECT_EQ(table.Find("a"), nullptr);
  EXPECT_EQ(table.Find("b"), &two);
  EXPECT_EQ(table.Items(), 1u);
  table.Clear();
  EXPECT_EQ(table.Find("b"), nullptr);
  EXPECT_EQ(table.Items(), 0u);
  EXPECT_EQ(table.Size(), 16384u);
  cct_Dictionary::Iterator it;
  table.Begin(it);
  EXPECT_EQ(table.Next(it), nullptr);
  EXPECT_EQ(table.Next(it), nullptr) << "an ended walk stays ended";
}

TEST(DictionaryItems, CollidingKeysKeepInsertionOrderInTheirChain) {
  // Names that share a bucket are visited in the order they came.
  cct_Dictionary table(0);
  std::vector<std::string> same;
  for (int i = 0; same.size() < 4; ++i) {
    std::string key = "k" + std::to_string(i);
    if (table.Bucket(key.c_str()) == table.Bucket("k0")) same.push_back(key);
  }
  for (int i = 3; i >= 0; --i) table.Insert(same[i].c_str(), nullptr);
  std::vector<std::string> expected = {same[3], same[2], same[1], same[0]};
  EXPECT_EQ(KeyOrder(table), expected);
}

TEST(DictionaryItems, RemovingKeysLeavesTheTableOfNeverHavingThem) {
  // Many keys, so removals hit chain heads, middles and tails and long probe
  // runs; keys added afterwards must still go to the ends of their chains.
  std::vector<std::string> keys, later;
  for (int i = 1; i <= 40000; ++i) keys.push_back(std::to_string(i));
  for (int i = 1; i <= 5000; ++i) later.push_back("n" + std::to_string(i));
  // Once with the chains linked before the removals (an iteration links
  // them), once with them linked only at the end.
  for (bool walkFirst : {false, true}) {
  SCOPED_TRACE(walkFirst ? "walked before removing" : "walked only at the end");
  cct_Dictionary table(0), fresh(0);
  auto value = [](size_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i + 1)); };
  for (size_t i = 0; i < keys.size(); ++i) table.Insert(keys[i].c_str(), value(i));
  if (walkFirst) KeyOrder(table);
  for (size_t i = 0; i < keys.size(); ++i)
    if (i % 3 == 1) table.Remove(keys[i].c_str());
  for (size_t i = 0; i < keys.size(); ++i)
    if (i % 3 != 1) fresh.Insert(keys[i].c_str(), nullptr);
  for (const std::string& key : later) {
    table.Insert(key.c_str(), nullptr);
    fresh.Insert(key.c_str(), nullptr);
  }
  EXPECT_EQ(table.Items(), fresh.Items());
  EXPECT_EQ(KeyOrder(table), KeyOrder(fresh));
  for (size_t i = 0; i < keys.size(); ++i)
    ASSERT_EQ(table.Find(keys[i].c_str()), i % 3 == 1 ? nullptr : value(i)) << keys[i];
  }
}

TEST(DictionaryItems, ValuesThatHoldTheirKeysWalkAndFindAsKeyedItems) {
  // The scope's way: an item is added, then its value, which holds the key,
  // is set. Splits happen while items are added, some of them with the
  // chains linked (a walk started), so a split meets the item being added
  // before its value is set; removed items must leave the walk too.
  struct Named {
    int number;
    const char* name;
  };
  std::vector<std::string> keys;
  // Past 196608 items each one added splits a bucket.
  for (int i = 1; i <= 197000; ++i) keys.push_back(i % 7 == 3 ? "n" + std::to_string(i) : std::to_string(i));
  std::vector<Named> values(keys.size());
  for (bool walkBetween : {false, true}) {
    SCOPED_TRACE(walkBetween ? "walked while adding" : "walked only at the end");
    cct_Dictionary keyed(0);
    cct_Dictionary inValue(0, cct_Dictionary::KeyInValue{offsetof(Named, name)});
    for (size_t i = 0; i < keys.size(); ++i) {
      values[i] = {static_cast<int>(i), keys[i].c_str()};
      keyed.Insert(keys[i].c_str(), &values[i]);
      cct_Dictionary::Item* item = inValue.FindOrAdd(keys[i].c_str());
      const void* added = item->value;  // by value: the item is packed
      ASSERT_EQ(added, nullptr);
      item->value = &values[i];
      if (walkBetween && i == 150000) {
        ASSERT_EQ(KeyOrder(inValue), KeyOrder(keyed));
      }
    }
    // Keys that fall in the bucket split next, each splitting it as it is
    // added, with the chains linked when walked between.
    if (walkBetween) KeyOrder(inValue);
    std::vector<Named> chosenValues(40);
    std::vector<std::string> chosen;
    chosen.reserve(chosenValues.size());
    for (int j = 0; chosen.size() < chosenValues.size(); ++j) {
      std::string key = "c" + std::to_string(j);
      if (keyed.Bucket(key.c_str()) != keyed.Split()) continue;
      chosen.push_back(key);
      chosenValues[chosen.size() - 1] = {-1, chosen.back().c_str()};
      keyed.Insert(chosen.back().c_str(), &chosenValues[chosen.size() - 1]);
      inValue.FindOrAdd(chosen.back().c_str())->value = &chosenValues[chosen.size() - 1];
    }
    for (size_t i = 0; i < keys.size(); i += 5) {
      keyed.Remove(keys[i].c_str());
      inValue.Remove(keys[i].c_str());
    }
    EXPECT_EQ(inValue.Items(), keyed.Items());
    EXPECT_EQ(KeyOrder(inValue), KeyOrder(keyed));
    for (size_t i = 0; i < keys.size(); ++i)
      ASSERT_EQ(inValue.Find(keys[i].c_str()), i % 5 == 0 ? nullptr : &values[i]) << keys[i];
  }
}

TEST(DictionaryItems, NumberedKeysAreTextsLikeAnyOther) {
  // Plain decimal keys are found by their number, the rest by hash: "7",
  // "07" and "007" are three keys, and a number too far out for the
  // numbered table at first is still the same key once the table has grown
  // over it.
  std::vector<std::string> keys = {"600000", "7", "07", "007", "0", "00", "", "1234567890", "999999999",
                                   "4294967296", "-3", "+3", "3 ", "x7"};
  for (int i = 1; i <= 70000; ++i) keys.push_back(std::to_string(i));
  keys.push_back("550000");  // grows the numbered table over 600000
  keys.push_back("600000");  // already there, in the index
  keys.push_back("7");
  cct_Dictionary table(0);
  ModelTable model(0);
  std::vector<std::string> distinct;
  std::set<std::string> seen;
  for (size_t i = 0; i < keys.size(); ++i) {
    if (!seen.insert(keys[i]).second) {
      void* added = table.FindOrAdd(keys[i].c_str())->value;  // by value: the item is packed
      EXPECT_EQ(added, table.Find(keys[i].c_str())) << keys[i];
      continue;
    }
    table.Insert(keys[i].c_str(), reinterpret_cast<void*>(static_cast<uintptr_t>(distinct.size())));
    model.Insert(static_cast<uint32_t>(distinct.size()), ModelTable::Remainder(keys[i]));
    distinct.push_back(keys[i]);
  }
  EXPECT_EQ(table.Items(), distinct.size());
  EXPECT_EQ(TableOrder(table), model.Order());
  for (size_t i = 0; i < distinct.size(); ++i)
    ASSERT_EQ(reinterpret_cast<uintptr_t>(table.Find(distinct[i].c_str())), i) << distinct[i];
  EXPECT_EQ(table.Find("0007"), nullptr);
  EXPECT_EQ(table.Find("70001"), nullptr);
  for (const char* key : {"600000", "07", "7", "1234567890"}) {
    table.Remove(key);
    EXPECT_EQ(table.Find(key), nullptr) << key;
  }
  EXPECT_EQ(table.Items(), distinct.size() - 4);
  EXPECT_NE(table.Find("007"), nullptr);
  // Cleared, the table fills and walks like a new one.
  table.Clear();
  cct_Dictionary fresh(0);
  for (const char* key : {"12", "x", "600000", "3"}) {
    table.Insert(key, nullptr);
    fresh.Insert(key, nullptr);
  }
  EXPECT_EQ(KeyOrder(table), KeyOrder(fresh));
  EXPECT_EQ(table.Items(), 4u);
}

TEST(DictionaryItems, KeysWithTheSameHashStayApart) {
  std::vector<std::string> pair;
  std::vector<std::pair<int32_t, std::string>> seen;
  for (int a = 33; a < 127 && pair.empty(); ++a)
    for (int b = 33; b < 127 && pair.empty(); ++b) {
      std::string key{static_cast<char>(a), static_cast<char>(b)};
      for (const auto& [hash, other] : seen)
        if (hash == cct_Dictionary::Hash(key.c_str())) pair = {other, key};
      seen.emplace_back(cct_Dictionary::Hash(key.c_str()), key);
    }
  ASSERT_EQ(pair.size(), 2u);
  cct_Dictionary table(0);
  int one = 1, two = 2;
  table.Insert(pair[0].c_str(), &one);
  EXPECT_EQ(table.Find(pair[1].c_str()), nullptr);
  table.Insert(pair[1].c_str(), &two);
  EXPECT_EQ(table.Find(pair[0].c_str()), &one);
  EXPECT_EQ(table.Find(pair[1].c_str()), &two);
  table.Remove(pair[0].c_str());
  EXPECT_EQ(table.Find(pair[0].c_str()), nullptr);
  EXPECT_EQ(table.Find(pair[1].c_str()), &two);
}

TEST(DictionaryItems, NamesChosenToCollideAreFoundAndWalkedInTheModelsOrder) {
  // Names that an index placed by the text hash would pile into one run of
  // slots, and names that share one chain of the walk: each finds its own
  // item and a colliding name never added finds none. The walk keeps the
  // model's order, also when half of them are removed after a walk has
  // linked the chains and the table then splits the bucket that held them.
  HostileNames hostile = FindHostileNames(1000, 0);
  std::vector<std::string> keys = hostile.names;
  const size_t hostileCount = keys.size();
  for (int i = 1; i <= 100000; ++i) keys.push_back(std::to_string(i));
  auto value = [](size_t i) { return reinterpret_cast<void*>(static_cast<uintptr_t>(i)); };

  cct_Dictionary table(0);
  ModelTable model(0);
  for (size_t i = 0; i < hostileCount; ++i) {
    table.Insert(keys[i].c_str(), value(i));
    model.Insert(static_cast<uint32_t>(i), ModelTable::Remainder(keys[i]));
  }
  for (size_t i = 0; i < hostileCount; ++i) ASSERT_EQ(table.Find(keys[i].c_str()), value(i)) << keys[i];
  for (const std::string& name : hostile.absent) ASSERT_EQ(table.Find(name.c_str()), nullptr) << name;
  ASSERT_EQ(TableOrder(table), model.Order());

  ModelTable kept(0);
  for (size_t i = 0; i < keys.size(); ++i) {
    if (i < hostileCount && i % 2) {
      table.Remove(keys[i].c_str());
      continue;
    }
    if (i >= hostileCount) table.Insert(keys[i].c_str(), value(i));
    kept.Insert(static_cast<uint32_t>(i), ModelTable::Remainder(keys[i]));
  }
  EXPECT_EQ(table.Split(), 1u) << "the first split took the chained names' bucket apart";
  EXPECT_EQ(table.Items(), kept.items_);
  EXPECT_EQ(TableOrder(table), kept.Order());
  for (size_t i = 0; i < hostileCount; ++i)
    ASSERT_EQ(table.Find(keys[i].c_str()), i % 2 ? nullptr : value(i)) << keys[i];
}

TEST(LinkedLists, DeleteNodeAndUnchain) {
  ReportCatcher reports;
  cct_LinkList<cct_LinkNode> list;
  auto first = new cct_LinkNode, second = new cct_LinkNode, third = new cct_LinkNode;
  list.Append(first);
  list.Append(second);
  list.Append(third);
  EXPECT_EQ(list.DeleteNode(third), second);
  EXPECT_EQ(list.tail, second);
  EXPECT_EQ(list.DeleteNode(first), nullptr);
  EXPECT_EQ(list.head, second);
  EXPECT_EQ(list.count, 1);
  EXPECT_EQ(list.DeleteNode(nullptr), nullptr);
  EXPECT_EQ(reports.Take(), "");
  EXPECT_EQ(list.DeleteNode(first), nullptr);
  EXPECT_EQ(reports.Take(), "\nWarning: Program bug: (lnklst)cct_LinkList<S>::DeleteNode() ---\n\tNode not in List");
  delete first;
  delete third;

  cct_DoubleLinkList chain;
  cct_DoubleLinkNode* nodes[3];
  for (auto& node : nodes) {
    node = new cct_DoubleLinkNode;
    chain.Append(node);
  }
  EXPECT_EQ(nodes[2]->prev, nodes[1]);
  EXPECT_EQ(chain.DeleteNode(nodes[1]), nodes[0]) << "slot 0 unchains in constant time";
  EXPECT_EQ(nodes[0]->next, nodes[2]);
  EXPECT_EQ(nodes[2]->prev, nodes[0]);
  EXPECT_EQ(chain.Unchain(nodes[1]), nullptr) << "a node in no list changes nothing";
  EXPECT_EQ(chain.count, 2);
  EXPECT_EQ(chain.Unchain(nodes[0]), nullptr);
  EXPECT_EQ(chain.head, nodes[2]);
  EXPECT_EQ(chain.Unchain(nodes[2]), nullptr);
  EXPECT_EQ(chain.head, nullptr);
  EXPECT_EQ(chain.tail, nullptr);
  EXPECT_EQ(chain.count, 0);
  EXPECT_EQ(reports.Take(), "");
  EXPECT_EQ(chain.Unchain(nullptr), nullptr);
  EXPECT_EQ(reports.Take(), "BUG! There is a bug detected in/by function cct_DoubleLinkList::Unchain(node) --- node == NULL.\n");
  for (auto node : nodes) delete node;
}

TEST(BulkMemory, PiecesAreZeroedAlignedAndApart) {
  // Small pieces across several region growths, pieces of a quarter region
  // and more (a region of their own, the one being filled goes on), and odd
  // alignments; every piece is filled to find overlaps.
  cct_BulkMemory memory;
  struct Piece {
    unsigned char* at;
    size_t bytes;
    unsigned char mark;
  };
  std::vector<Piece> pieces;
  const size_t sizes[] = {1, 7, 24, 40000, 3, 16 * 1024, 300000, 5, 70 * 1024 * 1024, 9};
  const size_t alignments[] = {1, 8, 16, 64};
  for (int round = 0; round < 3000; ++round) {
    size_t bytes = sizes[round % 10];
    if (bytes > 1000000 && round > 10) continue;
    size_t alignment = alignments[round % 4];
    auto at = static_cast<unsigned char*>(memory.Take(bytes, alignment));
    ASSERT_NE(at, nullptr);
    ASSERT_EQ(reinterpret_cast<uintptr_t>(at) % alignment, 0u) << round;
    ASSERT_EQ(at[0], 0) << round;
    ASSERT_EQ(at[bytes - 1], 0) << round;
    auto mark = static_cast<unsigned char>(round % 251 + 1);
    at[0] = at[bytes - 1] = mark;
    pieces.push_back({at, bytes, mark});
  }
  for (const Piece& piece : pieces) {
    ASSERT_EQ(piece.at[0], piece.mark);
    ASSERT_EQ(piece.at[piece.bytes - 1], piece.mark);
  }
  std::sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) { return a.at < b.at; });
  for (size_t i = 1; i < pieces.size(); ++i) ASSERT_LE(pieces[i - 1].at + pieces[i - 1].bytes, pieces[i].at);
  EXPECT_GE(memory.Bytes(), 70u * 1024 * 1024);
  memory.Free();
  EXPECT_EQ(memory.Bytes(), 0u);
  EXPECT_EQ(static_cast<unsigned char*>(memory.Take(4))[3], 0) << "usable again after Free";
}
