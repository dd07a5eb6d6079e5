// The scratchpad: identifiers and string literals of one compilation live
// here.  Short strings are stacked in one fixed block (characters, NUL, then a
// length byte of characters + 1); long strings, and strings that do not fit
// in what is left of the block, are allocated apart behind a small header
// whose marker byte sits two bytes before the text.
#include "compiler/scratchpad.h"
#include "base/fatal.h"
#include "base/xalloc.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace {

struct long_header {
  long_header *next;
  long_header *prev;
  unsigned char magic;  // SCRATCH_MAGIC
  unsigned char zero;   // so the byte two before the text is the marker
};

// The block starts with two zero bytes so that the byte two before the first
// short string is 0 and the length byte "below" it reads as 0.
unsigned char scratchblock[SCRATCHPAD_SIZE];
unsigned char *scr_last = scratchblock + 1;  // start of the last short string
unsigned char *scr_tail = scratchblock + 1;  // its length byte
long_header *scratch_long = nullptr;
int long_count = 0;

bool is_short(const char *s) {
  auto p = reinterpret_cast<const unsigned char *>(s);
  return p > scratchblock && p < scratchblock + SCRATCHPAD_SIZE;
}

char *alloc_long(std::size_t n) {
  auto *h = static_cast<long_header *>(xalloc(sizeof(long_header) + n + 1));
  h->next = scratch_long;
  h->prev = nullptr;
  if (scratch_long) scratch_long->prev = h;
  scratch_long = h;
  h->magic = SCRATCH_MAGIC;
  h->zero = 0;
  ++long_count;
  char *text = reinterpret_cast<char *>(&h->zero + 1);
  text[0] = 0;
  return text;
}

// The text follows the zero byte directly, so the marker is two bytes before it.
long_header *header_of(char *s) {
  return reinterpret_cast<long_header *>(s - 1 - offsetof(long_header, zero));
}

// Pops freed strings from the top of the stack.
void pop_freed() {
  while (scr_tail > scratchblock + 1) {
    int len = *scr_tail;  // characters + 1
    unsigned char *start = scr_tail - len;
    if (start[0] != 0) break;  // still in use
    scr_tail = start - 1;
  }
  scr_last = scr_tail > scratchblock + 1 ? scr_tail - *scr_tail : scratchblock + 1;
}

}  // namespace

char *scratch_alloc(std::size_t n) {
  // A short string needs n characters, the NUL and the length byte.
  if (n < static_cast<std::size_t>(SCRATCH_MAX_SHORT) &&
      scr_tail + n + 3 <= scratchblock + SCRATCHPAD_SIZE) {
    unsigned char *start = scr_tail + 1;
    start[0] = 0;
    start[n] = 0;
    scr_tail = start + n + 1;
    *scr_tail = static_cast<unsigned char>(n + 1);
    scr_last = start;
    // An empty string is marked in use by a non-zero length byte alone;
    // keep its first byte distinguishable from a freed one.
    return reinterpret_cast<char *>(start);
  }
  return alloc_long(n);
}

char *scratch_copy(const char *text) {
  std::size_t n = std::strlen(text);
  char *s = scratch_alloc(n);
  std::memcpy(s, text, n + 1);
  return s;
}

char *scratch_copy_string(const char *quoted) {
  // Escapes are processed into a temporary, then copied in.
  std::size_t cap = std::strlen(quoted) + 1;
  char *tmp = static_cast<char *>(std::malloc(cap));
  std::size_t n = 0;
  for (const char *p = quoted; *p && *p != '"'; ++p) {
    char c = *p;
    if (c == '\\' && p[1]) {
      ++p;
      switch (*p) {
        case 'n':
          c = '\n';
          break;
        case 't':
          c = '\t';
          break;
        case 'r':
          c = '\r';
          break;
        case 'b':
          c = '\b';
          break;
        case 'a':
          c = '\a';
          break;
        case 'e':
          c = 27;
          break;
        default:
          c = *p;
          break;
      }
    }
    tmp[n++] = c;
  }
  tmp[n] = 0;
  char *s = scratch_alloc(n);
  std::memcpy(s, tmp, n + 1);
  std::free(tmp);
  return s;
}

char *scratch_realloc(char *s, std::size_t n) {
  if (is_short(s)) {
    auto *p = reinterpret_cast<unsigned char *>(s);
    if (p == scr_last && n < static_cast<std::size_t>(SCRATCH_MAX_SHORT) &&
        p + n + 2 <= scratchblock + SCRATCHPAD_SIZE) {
      std::size_t old = std::strlen(s);
      if (n < old) s[n] = 0;
      scr_tail = p + n + 1;
      *scr_tail = static_cast<unsigned char>(n + 1);
      p[n] = 0;
      if (n > old) std::memset(p + old, 0, n - old);
      return s;
    }
    std::size_t old = std::strlen(s);
    char *t = scratch_alloc(n);
    std::size_t keep = old < n ? old : n;
    std::memcpy(t, s, keep);
    t[keep] = 0;
    scratch_free(s);
    return t;
  }
  long_header *h = header_of(s);
  long_header *next = h->next, *prev = h->prev;
  auto *nh = static_cast<long_header *>(std::realloc(h, sizeof(long_header) + n + 1));
  if (!nh) fatal("scratch_realloc: out of memory\n");
  if (prev)
    prev->next = nh;
  else
    scratch_long = nh;
  if (next) next->prev = nh;
  char *t = reinterpret_cast<char *>(&nh->zero + 1);
  t[n] = 0;
  return t;
}

char *scratch_join(char *a, char *b) {
  std::size_t la = std::strlen(a), lb = std::strlen(b);
  // In place when a and b are the two top short strings, b right above a.
  if (is_short(a) && is_short(b) && reinterpret_cast<unsigned char *>(b) == scr_last &&
      reinterpret_cast<unsigned char *>(a) + la + 2 == reinterpret_cast<unsigned char *>(b) &&
      la + lb < static_cast<std::size_t>(SCRATCH_MAX_SHORT)) {
    std::memmove(a + la, b, lb + 1);
    auto *p = reinterpret_cast<unsigned char *>(a);
    scr_tail = p + la + lb + 1;
    *scr_tail = static_cast<unsigned char>(la + lb + 1);
    scr_last = p;
    return a;
  }
  char *tmp = static_cast<char *>(std::malloc(la + lb + 1));
  std::memcpy(tmp, a, la);
  std::memcpy(tmp + la, b, lb + 1);
  scratch_free(b);
  scratch_free(a);
  char *s = scratch_alloc(la + lb);
  std::memcpy(s, tmp, la + lb + 1);
  std::free(tmp);
  return s;
}

void scratch_free(char *s) {
  if (!s) return;
  if (is_short(s)) {
    auto *p = reinterpret_cast<unsigned char *>(s);
    if (p == scr_last) {
      scr_tail = p - 1;
      pop_freed();
    } else {
      // Below the top: only marked; popped when the strings above go.
      p[0] = 0;
      // An empty string already starts with NUL; the mark is the same.
    }
    return;
  }
  long_header *h = header_of(s);
  if (h->prev)
    h->prev->next = h->next;
  else
    scratch_long = h->next;
  if (h->next) h->next->prev = h->prev;
  std::free(h);
  --long_count;
}

void scratch_destroy() {
  while (scratch_long) {
    long_header *next = scratch_long->next;
    std::free(scratch_long);
    scratch_long = next;
  }
  long_count = 0;
  scratchblock[0] = scratchblock[1] = 0;
  scr_last = scr_tail = scratchblock + 1;
}

bool scratch_is_short(const char *s) { return is_short(s); }
std::size_t scratch_bytes_used() { return static_cast<std::size_t>(scr_tail - (scratchblock + 1)); }
int scratch_long_count() { return long_count; }
