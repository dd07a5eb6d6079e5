#include "base/pool.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/xalloc.h"

namespace {

// Fills a block with a pattern of its own, so that overlaps and lost
// contents show.
void fill(void *p, std::size_t n, unsigned seed) {
  auto *c = static_cast<unsigned char *>(p);
  for (std::size_t i = 0; i < n; i++) c[i] = static_cast<unsigned char>(seed * 31 + i);
}
bool holds(const void *p, std::size_t n, unsigned seed) {
  auto *c = static_cast<const unsigned char *>(p);
  for (std::size_t i = 0; i < n; i++)
    if (c[i] != static_cast<unsigned char>(seed * 31 + i)) return false;
  return true;
}

TEST(Pool, SizesAtClassEdgesGetTheirClassRoom) {
  struct {
    std::size_t size;
    std::size_t bytes;  // what the block occupies in the pool
  } cases[] = {
      {0, 8},     {1, 8},     {8, 8},     {9, 16},    {16, 16},   {17, 24},
      {248, 248}, {249, 256}, {255, 256}, {256, 256}, {257, 257}, {4096, 4096},
  };
  for (const auto &c : cases) {
    void *p = pool_alloc(c.size);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % POOL_GRAIN, 0u) << c.size;
    std::size_t room = pool_room(p, c.size);
    EXPECT_GE(room, c.size ? c.size : 1) << c.size;
    if (POOL_ENABLED) {
      EXPECT_EQ(pool_block_bytes(c.size), c.bytes) << c.size;
      if (c.size <= POOL_MAX) {
        EXPECT_EQ(room, c.bytes) << c.size;
      }
    }
    fill(p, room, 7);  // the whole room may be written
    EXPECT_TRUE(holds(p, room, 7));
    pool_free(p, c.size);
  }
}

TEST(Pool, AFreedBlockServesTheNextRequestOfItsClass) {
  if (!POOL_ENABLED) GTEST_SKIP() << "blocks go to the system allocator in this build";
  void *a = pool_alloc(24);
  pool_free(a, 24);
  EXPECT_EQ(pool_alloc(17), a) << "17 and 24 bytes share a class";
  void *b = pool_alloc(17);
  EXPECT_NE(b, a);
  pool_free(b, 17);
  pool_free(a, 24);
  void *c = pool_alloc(25);
  EXPECT_NE(c, a) << "25 bytes are the next class";
  EXPECT_NE(c, b);
  pool_free(c, 25);
  // Size 0 is kept in the smallest class, going both ways.
  void *z = pool_alloc(0);
  pool_free(z, 0);
  EXPECT_EQ(pool_alloc(8), z);
  pool_free(z, 8);
}

TEST(Pool, ManyBlocksAcrossChunksStayApartAndAreReused) {
  constexpr std::size_t SIZE = 40;
  const std::size_t count = 3 * POOL_CHUNK_BYTES / SIZE;
  pool_stats before = pool_statistics();
  std::vector<void *> blocks;
  for (std::size_t i = 0; i < count; i++) {
    blocks.push_back(pool_alloc(SIZE));
    fill(blocks.back(), SIZE, static_cast<unsigned>(i));
  }
  pool_stats full = pool_statistics();
  for (std::size_t i = 0; i < count; i++)
    ASSERT_TRUE(holds(blocks[i], SIZE, static_cast<unsigned>(i))) << "block " << i;
  std::vector<void *> sorted = blocks;
  std::sort(sorted.begin(), sorted.end());
  for (std::size_t i = 1; i < count; i++)
    ASSERT_GE(static_cast<char *>(sorted[i]) - static_cast<char *>(sorted[i - 1]),
              static_cast<std::ptrdiff_t>(SIZE));
  if (POOL_ENABLED) {
    // Free blocks of this class or larger ones and the current chunk's
    // rest are used first.
    if (count * SIZE > before.free_bytes + before.uncut_bytes) {
      EXPECT_GT(full.chunks, before.chunks);
    }
    EXPECT_EQ(full.in_use_bytes, before.in_use_bytes + count * SIZE);
  }
  for (void *p : blocks) pool_free(p, SIZE);
  pool_stats freed = pool_statistics();
  if (POOL_ENABLED) {
    EXPECT_EQ(freed.in_use_bytes, before.in_use_bytes);
    // The class's free blocks that were there before served the first
    // requests; every block given back is now on the class's list.
    std::size_t had = before.free_blocks[pool_class(SIZE)];
    EXPECT_EQ(freed.free_blocks[pool_class(SIZE)], had + count - std::min(had, count));
  }
  // A second round is served by the blocks given back: no new chunk.
  for (std::size_t i = 0; i < count; i++) blocks[i] = pool_alloc(SIZE);
  if (POOL_ENABLED) {
    EXPECT_EQ(pool_statistics().chunks, full.chunks);
  }
  for (void *p : blocks) pool_free(p, SIZE);
}

TEST(Pool, WhatAChunkHasLeftIsKeptWhenTheNextOneStarts) {
  if (!POOL_ENABLED) GTEST_SKIP() << "blocks go to the system allocator in this build";
  // Blocks of the largest class are cut until a new chunk starts; the old
  // chunk's tail (smaller than such a block) goes to its own class's list.
  std::vector<void *> blocks;
  pool_stats before = pool_statistics();
  pool_stats now = before;
  while (now.chunks == before.chunks) {
    blocks.push_back(pool_alloc(POOL_MAX));
    now = pool_statistics();
  }
  EXPECT_EQ(now.in_use_bytes, before.in_use_bytes + blocks.size() * POOL_MAX);
  EXPECT_EQ(now.chunk_bytes, now.chunks * POOL_CHUNK_BYTES);
  std::size_t accounted = now.free_bytes + now.uncut_bytes + now.in_use_bytes;
  EXPECT_EQ(now.chunk_bytes - accounted, now.chunks * POOL_GRAIN)
      << "only the headers are unaccounted";
  for (void *p : blocks) pool_free(p, POOL_MAX);
}

TEST(Pool, ASmallerClassSplitsAFreeLargerBlockBeforeANewChunk) {
  if (!POOL_ENABLED) GTEST_SKIP() << "blocks go to the system allocator in this build";
  void *big = pool_alloc(POOL_MAX);
  // Empty the smallest class's list and the current chunk.
  std::vector<void *> held;
  pool_stats s = pool_statistics();
  for (std::size_t i = 0; i < s.free_blocks[0]; i++) held.push_back(pool_alloc(1));
  std::size_t rest = pool_statistics().uncut_bytes / POOL_GRAIN;
  for (std::size_t i = 0; i < rest; i++) held.push_back(pool_alloc(1));
  ASSERT_EQ(pool_statistics().uncut_bytes, 0u);
  ASSERT_EQ(pool_statistics().free_blocks[0], 0u);
  pool_free(big, POOL_MAX);
  pool_stats before = pool_statistics();
  void *small = pool_alloc(1);
  pool_stats after = pool_statistics();
  EXPECT_EQ(after.chunks, before.chunks) << "a free block was split, no chunk taken";
  EXPECT_EQ(after.in_use_bytes, before.in_use_bytes + POOL_GRAIN);
  EXPECT_EQ(after.free_bytes, before.free_bytes - POOL_GRAIN);
  fill(small, POOL_GRAIN, 5);
  pool_free(small, 1);
  for (void *p : held) pool_free(p, 1);
}

// Caps the process's address space a few megabytes above what it uses now,
// so that the chunks run out soon.
void cap_address_space() {
  long pages = 0;
  if (FILE *f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
    std::fclose(f);
  }
  if (pages <= 0) std::_Exit(2);
  rlim_t cap = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (8u << 20);
  struct rlimit r = {cap, cap};
  if (setrlimit(RLIMIT_AS, &r) != 0) std::_Exit(2);
}

// At most this many blocks are asked for before memory must have run out.
constexpr long MAX_BLOCKS_UNDER_CAP = 1L << 20;

TEST(PoolDeathTest, RunningOutSpendsTheReserveAndTheTryFormLeavesIt) {
  if (!POOL_ENABLED) GTEST_SKIP() << "the sanitizer's own allocator needs its address space";
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The ordinary form: a chunk that cannot be had frees the reserve, asks
  // for the slow shutdown, and the allocation goes on.
  EXPECT_EXIT(
      {
        reserved_area = static_cast<char *>(xalloc(4 << 20));
        cap_address_space();
        long n = 0;
        while (reserved_area && n < MAX_BLOCKS_UNDER_CAP) {
          fill(pool_alloc(POOL_MAX), POOL_MAX, 1);
          n++;
        }
        std::_Exit(!reserved_area && slow_shut_down_to_do ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  // The try form returns null instead and leaves the reserve alone.
  EXPECT_EXIT(
      {
        reserved_area = static_cast<char *>(xalloc(4 << 20));
        cap_address_space();
        long n = 0;
        while (pool_try_alloc(POOL_MAX) && n < MAX_BLOCKS_UNDER_CAP) n++;
        bool ok = n < MAX_BLOCKS_UNDER_CAP && reserved_area && !slow_shut_down_to_do;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

TEST(Pool, LargeSizesGoToTheSystemAllocator) {
  pool_stats before = pool_statistics();
  for (std::size_t size : {POOL_MAX + 1, std::size_t{1000}, std::size_t{1} << 20}) {
    void *p = pool_alloc(size);
    EXPECT_EQ(pool_statistics().in_use_bytes, before.in_use_bytes) << size;
    EXPECT_EQ(pool_room(p, size), malloc_usable_size(p));
    fill(p, size, 3);
    pool_free(p, size);
    void *q = pool_try_alloc(size);
    ASSERT_NE(q, nullptr);
    pool_free(q, size);
  }
  EXPECT_EQ(pool_statistics().in_use_bytes, before.in_use_bytes);
}

TEST(Pool, ResizingKeepsTheContentsWithinAndAcrossClasses) {
  // Each step resizes the block of the step before; the bytes both sizes
  // cover must survive.
  struct {
    std::size_t to;
    bool stays;  // in place whatever the allocator (same class)
  } steps[] = {
      {10, false},   {12, true},     {16, true},   {17, false}, {120, false}, {300, false},
      {5000, false}, {70000, false}, {200, false}, {3, false},  {0, false},
  };
  for (bool may_fail : {false, true}) {
    std::size_t size = 0;
    void *p = nullptr;
    unsigned seed = 1;
    for (const auto &s : steps) {
      void *r = may_fail ? pool_try_realloc(p, size, s.to) : pool_realloc(p, size, s.to);
      ASSERT_NE(r, nullptr) << s.to;
      if (POOL_ENABLED && s.stays) {
        EXPECT_EQ(r, p) << s.to;
      }
      std::size_t kept = std::min(size, s.to);
      EXPECT_TRUE(holds(r, kept, seed)) << size << " -> " << s.to;
      size = s.to;
      p = r;
      fill(p, size, ++seed);
    }
    pool_free(p, size);
  }
}

TEST(Pool, StatisticsCountBlocksHandedOutAndGivenBack) {
  if (!POOL_ENABLED) GTEST_SKIP() << "blocks go to the system allocator in this build";
  pool_stats before = pool_statistics();
  void *a = pool_alloc(100);  // 104 bytes
  void *b = pool_alloc(8);
  pool_stats mid = pool_statistics();
  EXPECT_EQ(mid.in_use_bytes, before.in_use_bytes + 104 + 8);
  pool_free(a, 100);
  pool_stats after_a = pool_statistics();
  EXPECT_EQ(after_a.in_use_bytes, before.in_use_bytes + 8);
  EXPECT_EQ(after_a.free_blocks[pool_class(104)], mid.free_blocks[pool_class(104)] + 1);
  EXPECT_EQ(after_a.free_bytes, mid.free_bytes + 104);
  pool_free(b, 8);
  EXPECT_EQ(pool_statistics().in_use_bytes, before.in_use_bytes);
}

}  // namespace
