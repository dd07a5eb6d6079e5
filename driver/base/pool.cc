// The small-block allocator: chunks, the cutting of blocks from them, and
// the paths that go to the system allocator (large sizes, resizing between
// classes, and every call when the pool is compiled out).
#include "base/pool.h"

#include <cstdlib>
#include <cstring>

#include <malloc.h>

#include "base/xalloc.h"

pool_block *pool_free_lists[POOL_CLASSES];

namespace {

// Chunks are chained through their first bytes, so that the statistics can
// count them.
struct chunk_header {
  chunk_header *next;
};
constexpr std::size_t CHUNK_HEADER_BYTES = POOL_GRAIN;
static_assert(sizeof(chunk_header) <= CHUNK_HEADER_BYTES);

struct pool_state {
  chunk_header *chunks;
  std::size_t num_chunks;
  char *cursor;  // the next block is cut here ...
  char *limit;   // ... up to here
} pool;

// A fresh chunk's memory, or null (try) when there is none.
char *new_chunk(bool may_fail) {
  void *m = may_fail ? std::malloc(POOL_CHUNK_BYTES) : xalloc(POOL_CHUNK_BYTES);
  if (!m) return nullptr;
  auto *h = static_cast<chunk_header *>(m);
  h->next = pool.chunks;
  pool.chunks = h;
  pool.num_chunks++;
  return static_cast<char *>(m);
}

// A block of class c cut from the front of a free block of a larger class,
// whose rest goes to the class that fits it; null when every larger class's
// list is empty.  Without it, memory given back to one class could never
// serve another.
void *split_larger(std::size_t c) {
  for (std::size_t k = c + 1; k < POOL_CLASSES; k++) {
    pool_block *b = pool_free_lists[k];
    if (!b) continue;
    pool_free_lists[k] = b->next;
    char *p = reinterpret_cast<char *>(b);
    pool_give_back(p + (c + 1) * POOL_GRAIN, k - c - 1);
    return p;
  }
  return nullptr;
}

// Cuts a block of class c from the current chunk.  When it has too little
// left, a free block of a larger class is split, and only when there is
// none a new chunk starts; what the old one had left goes to the class that
// fits it.
void *cut_block(std::size_t c, bool may_fail) {
  std::size_t bytes = (c + 1) * POOL_GRAIN;
  if (static_cast<std::size_t>(pool.limit - pool.cursor) < bytes) {
    if (void *b = split_larger(c)) return b;
    char *m = new_chunk(may_fail);
    if (!m) return nullptr;
    std::size_t rest = static_cast<std::size_t>(pool.limit - pool.cursor);
    if (rest) pool_give_back(pool.cursor, pool_class(rest));
    pool.cursor = m + CHUNK_HEADER_BYTES;
    pool.limit = m + POOL_CHUNK_BYTES;
  }
  void *b = pool.cursor;
  pool.cursor += bytes;
  return b;
}

// The pool's part of an allocation that found its class's list empty.
void *alloc_slow(std::size_t n, bool may_fail) {
  if (!n) n = 1;
  if (POOL_ENABLED && n <= POOL_MAX) {
    if (void *b = pool_take(n)) return b;  // size 0 arrives here past the inline test
    return cut_block(pool_class(n), may_fail);
  }
  return may_fail ? std::malloc(n) : xalloc(n);
}

// The system's realloc; when it fails and may not, xalloc's own rescue (the
// reserve, then the end) applies to a fresh block.
void *system_realloc(void *p, std::size_t n, bool may_fail) {
  void *r = std::realloc(p, n);
  if (r || may_fail) return r;
  r = xalloc(n);
  std::size_t had = malloc_usable_size(p);
  std::memcpy(r, p, had < n ? had : n);
  std::free(p);
  return r;
}

void *realloc_block(void *p, std::size_t old_n, std::size_t new_n, bool may_fail) {
  if (!p) return alloc_slow(new_n, may_fail);
  if (!old_n) old_n = 1;
  if (!new_n) new_n = 1;
  bool old_small = POOL_ENABLED && old_n <= POOL_MAX;
  bool new_small = POOL_ENABLED && new_n <= POOL_MAX;
  if (old_small && new_small && pool_class(old_n) == pool_class(new_n)) return p;
  if (!old_small && !new_small) return system_realloc(p, new_n, may_fail);
  // Between the pool and the system: a large block's size may be given
  // short, but then the new size is the smaller one.
  void *r = alloc_slow(new_n, may_fail);
  if (!r) return nullptr;
  std::memcpy(r, p, old_n < new_n ? old_n : new_n);
  pool_free(p, old_n);
  return r;
}

}  // namespace

void *pool_alloc_slow(std::size_t n) { return alloc_slow(n, false); }
void *pool_try_alloc_slow(std::size_t n) { return alloc_slow(n, true); }

void pool_free_large(void *p, std::size_t n) {
  if (POOL_ENABLED && n == 0) {
    pool_free(p, 1);
    return;
  }
  std::free(p);
}

void *pool_realloc(void *p, std::size_t old_n, std::size_t new_n) {
  return realloc_block(p, old_n, new_n, false);
}

void *pool_try_realloc(void *p, std::size_t old_n, std::size_t new_n) {
  return realloc_block(p, old_n, new_n, true);
}

std::size_t pool_room(void *p, std::size_t n) {
  if (POOL_ENABLED && n <= POOL_MAX) return pool_block_bytes(n);
  return malloc_usable_size(p);
}

pool_stats pool_statistics() {
  pool_stats s{};
  s.chunks = pool.num_chunks;
  s.chunk_bytes = pool.num_chunks * POOL_CHUNK_BYTES;
  for (std::size_t c = 0; c < POOL_CLASSES; c++) {
    for (pool_block *b = pool_free_lists[c]; b; b = b->next) s.free_blocks[c]++;
    s.free_bytes += s.free_blocks[c] * (c + 1) * POOL_GRAIN;
  }
  s.uncut_bytes = static_cast<std::size_t>(pool.limit - pool.cursor);
  s.in_use_bytes = s.chunk_bytes - s.chunks * CHUNK_HEADER_BYTES - s.free_bytes - s.uncut_bytes;
  return s;
}
