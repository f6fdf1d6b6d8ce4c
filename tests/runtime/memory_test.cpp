// The chunk pool hands out memory from blocks mapped a stretch at a time:
// chunks of every size, taken past the end of stretches and blocks, never
// overlap, and one given back is what the next of its size takes.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/memory.h"

namespace {

struct Taken {
  unsigned char* bytes;
  size_t size;
};

// Some 12 MiB in chunks of every pooled size and a few larger ones, each
// filled with a mark of its own.
std::vector<Taken> TakeMany() {
  std::vector<Taken> taken;
  for (int round = 0; round < 1200; ++round)
    for (size_t size = 1; size <= 264; size += 3) {
      auto* bytes = static_cast<unsigned char*>(cct_TakeChunk(size));
      EXPECT_NE(bytes, nullptr);
      if (!bytes) return taken;
      std::memset(bytes, static_cast<int>(taken.size() % 251), size);
      taken.push_back({bytes, size});
    }
  return taken;
}

void ExpectIntactAndApart(std::vector<Taken> taken) {
  for (size_t i = 0; i < taken.size(); ++i)
    for (size_t b = 0; b < taken[i].size; ++b)
      ASSERT_EQ(taken[i].bytes[b], i % 251) << "chunk " << i << " byte " << b;
  std::sort(taken.begin(), taken.end(), [](const Taken& a, const Taken& b) { return a.bytes < b.bytes; });
  for (size_t i = 1; i < taken.size(); ++i)
    ASSERT_LE(taken[i - 1].bytes + taken[i - 1].size, taken[i].bytes) << "chunks overlap";
}

TEST(Memory, ChunksOfEverySizeStayApartAcrossStretchesAndBlocks) {
  std::vector<Taken> taken = TakeMany();
  ExpectIntactAndApart(taken);
  for (const Taken& t : taken) cct_GiveChunk(t.bytes, t.size);
}

TEST(Memory, AChunkGivenBackIsTakenAgainBySizeClass) {
  void* first = cct_TakeChunk(40);
  cct_GiveChunk(first, 40);
  void* again = cct_TakeChunk(36);  // the same class of 8 bytes
  EXPECT_EQ(again, first);
  cct_GiveChunk(again, 36);
}

// A thread that ends hands its pool on to the next one that begins, which
// goes on cutting chunks from the rest of the block.
TEST(Memory, PoolsOfEndedThreadsServeTheNext) {
  std::vector<Taken> taken;
  for (int t = 0; t < 3; ++t)
    std::thread([&] {
      cct_BeginThreadChunks();
      std::vector<Taken> mine = TakeMany();
      taken.insert(taken.end(), mine.begin(), mine.end());
      cct_EndChunksWithThread();
    }).join();
  for (size_t i = 0; i < taken.size(); ++i) std::memset(taken[i].bytes, static_cast<int>(i % 251), taken[i].size);
  ExpectIntactAndApart(taken);
  for (const Taken& t : taken) cct_GiveChunk(t.bytes, t.size);
}

// A process that ends gives its blocks and bulk regions back on threads
// first; it must still end as it would have, whatever was mapped.
TEST(Memory, AnEndingProcessGivesItsMemoryBackOnThreads) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // More than the threshold for threads, in pool chunks and bulk regions.
    for (int i = 0; i < (48 << 20) / 200; ++i)
      if (!cct_TakeChunk(200)) _exit(3);
    cct_BulkMemory bulk;
    for (int i = 0; i < 40; ++i)
      if (!bulk.Take(1 << 20)) _exit(4);
    cct_GiveBackMappedMemory(4);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
