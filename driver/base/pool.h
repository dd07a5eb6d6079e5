// Small blocks for the value layer: strings, arrays, mapping records and
// tables, function pointers, classes and buffers.  Sizes up to POOL_MAX
// bytes are rounded up to a multiple of POOL_GRAIN; each such class keeps a
// list of the blocks given back to it, and new blocks are cut from chunks
// taken from xalloc.  Larger sizes go to the system allocator as before.
//
// The caller gives the size of a block back when it frees or resizes it
// (any size in the same class will do; any size above POOL_MAX for a large
// block): the blocks carry no header of their own.  Blocks are aligned to
// POOL_GRAIN bytes.  A block given back serves the next allocation of its
// class, or is split for a smaller class once the current chunk is used up
// (blocks are not joined again); chunks are never returned to the system.
//
// Under AddressSanitizer every call goes to the system allocator, so that
// the sanitizer sees each block (its bounds, its use after free).
#pragma once

#include <cstddef>

#if defined(__SANITIZE_ADDRESS__)
#define TESMO_POOL_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESMO_POOL_OFF 1
#endif
#endif

#ifdef TESMO_POOL_OFF
constexpr bool POOL_ENABLED = false;
#else
constexpr bool POOL_ENABLED = true;
#endif

constexpr std::size_t POOL_GRAIN = 8;
constexpr std::size_t POOL_MAX = 256;
constexpr std::size_t POOL_CLASSES = POOL_MAX / POOL_GRAIN;
// The size of the chunks small blocks are cut from, header included.
constexpr std::size_t POOL_CHUNK_BYTES = 64 * 1024;

struct pool_block {
  pool_block *next;
};
// The blocks given back, by class: class c holds blocks of (c + 1) * POOL_GRAIN bytes.
extern pool_block *pool_free_lists[POOL_CLASSES];

// The class of a size, or a number >= POOL_CLASSES for sizes 0 and above POOL_MAX.
inline std::size_t pool_class(std::size_t n) { return (n - 1) / POOL_GRAIN; }

// The bytes a block of size n really occupies (n itself above POOL_MAX).
inline std::size_t pool_block_bytes(std::size_t n) {
  if (!n) n = 1;
  return POOL_ENABLED && n <= POOL_MAX ? (pool_class(n) + 1) * POOL_GRAIN : n;
}

void *pool_alloc_slow(std::size_t n);
void *pool_try_alloc_slow(std::size_t n);
void pool_free_large(void *p, std::size_t n);

// A block from its class's list, or null (an empty list, a large size).
inline void *pool_take(std::size_t n) {
  if (!POOL_ENABLED) return nullptr;
  std::size_t c = pool_class(n);
  if (c >= POOL_CLASSES) return nullptr;
  pool_block *b = pool_free_lists[c];
  if (b) pool_free_lists[c] = b->next;
  return b;
}

// A block of n bytes; does not return when memory runs out (as xalloc).
inline void *pool_alloc(std::size_t n) {
  if (void *b = pool_take(n)) return b;
  return pool_alloc_slow(n);
}

// The same, but null when no memory is left (the reserve is not touched).
inline void *pool_try_alloc(std::size_t n) {
  if (void *b = pool_take(n)) return b;
  return pool_try_alloc_slow(n);
}

// Puts a block of class c on that class's list.
inline void pool_give_back(void *p, std::size_t c) {
  pool_block *b = static_cast<pool_block *>(p);
  b->next = pool_free_lists[c];
  pool_free_lists[c] = b;
}

// Gives back a block allocated with a size of the same class as n.
inline void pool_free(void *p, std::size_t n) {
  if (POOL_ENABLED) {
    std::size_t c = pool_class(n);
    if (c < POOL_CLASSES) {
      pool_give_back(p, c);
      return;
    }
  }
  pool_free_large(p, n);
}

// Resizes a block of old_n bytes to new_n, keeping the first
// min(old_n, new_n) bytes; the block may move.  Does not return when memory
// runs out.  The try form returns null then and leaves the block as it was.
// A null p is a new block.
void *pool_realloc(void *p, std::size_t old_n, std::size_t new_n);
void *pool_try_realloc(void *p, std::size_t old_n, std::size_t new_n);

// The bytes a block allocated with size n may hold (at least n).
std::size_t pool_room(void *p, std::size_t n);

// What the pool holds.  In use = chunks' bytes less their headers, the
// blocks on the free lists and the part of the current chunk not cut yet.
struct pool_stats {
  std::size_t chunks;
  std::size_t chunk_bytes;
  std::size_t free_bytes;    // on the free lists
  std::size_t uncut_bytes;   // left in the chunk being cut
  std::size_t in_use_bytes;  // in blocks handed out
  std::size_t free_blocks[POOL_CLASSES];
};
pool_stats pool_statistics();
