// Shared and malloced strings: the shared string table with move-to-front
// chains, counted string blocks, their statistics and the string builder.
#include "values/stralloc.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/pool.h"
#include "base/xalloc.h"
#include "values/hash.h"
#include "values/svalue.h"

int svalue_strlen_size;

int num_distinct_strings;
int bytes_distinct_strings;
int overhead_bytes;
int allocd_strings;
int allocd_bytes;
int num_str_searches;
int search_len;

int max_string_length = 200000;
int hash_table_size_config = 7001;
int htable_size;
int htable_size_minus_one;

namespace {

// A shared block: chain link, counted header, characters, NUL.
struct shared_block {
  shared_block *next;
  string_header hdr;
  char text[];
};

constexpr int STRING_HASH_CHARS = 20;

shared_block **base_table;

inline shared_block *block_of(const char *str) {
  return reinterpret_cast<shared_block *>(const_cast<char *>(str) - offsetof(shared_block, text));
}

inline uint16_t stored_size(int len) {
  return len < STRING_SIZE_SATURATED ? static_cast<uint16_t>(len) : STRING_SIZE_SATURATED;
}

// The block sizes as the pool is told them; a saturated length gives a size
// short of the true one, but above any small block's, which is all the pool
// needs to know of a large block.
inline size_t shared_block_bytes(uint16_t size) { return sizeof(shared_block) + size + 1; }
inline size_t malloced_block_bytes(uint16_t size) { return sizeof(string_header) + size + 1; }

// Counts one more reference in the statistics.
inline void count_reference(uint16_t size) {
  allocd_strings++;
  allocd_bytes += size + 1;
}
inline void uncount_reference(uint16_t size) {
  allocd_strings--;
  allocd_bytes -= size + 1;
}

void ensure_table() {
  if (!base_table) init_strings();
}

// Hash of a text given by length (stops at the length or a NUL).
inline int hash_n(const char *s, int len, int maxn) {
  if (len <= 0 || !*s) return 0;
  return whashstr_n(s, len < maxn ? len : maxn);
}

// Finds the block holding exactly len characters equal to text; moves a hit
// to the front of its chain.
shared_block *lookup(const char *text, int len, int bucket) {
  num_str_searches++;
  shared_block **head = &base_table[bucket];
  shared_block *prev = nullptr;
  for (shared_block *b = *head; b; prev = b, b = b->next) {
    search_len++;
    if (b->text[0] != text[0]) continue;
    // Equal lengths first: memcmp may read all len bytes of a shorter block.
    if (b->hdr.size != stored_size(len)) continue;
    if (b->hdr.size == STRING_SIZE_SATURATED && std::strlen(b->text) != static_cast<size_t>(len))
      continue;
    // Texts that share their first character (names with one prefix, keys
    // built as a letter and a number) mostly differ at their end.
    if (len > 1 && b->text[len - 1] != text[len - 1]) continue;
    if (std::memcmp(b->text, text, len) != 0) continue;
    if (prev) {
      prev->next = b->next;
      b->next = *head;
      *head = b;
    }
    return b;
  }
  return nullptr;
}

int text_bucket(const char *text, int len) {
  return hash_n(text, len, STRING_HASH_CHARS) & htable_size_minus_one;
}

}  // namespace

// ------------------------------------------------------------ the table

void init_strings() {
  int want = hash_table_size_config;
  int size = 1;
  while (size < want) size <<= 1;
  shared_block **old = base_table;
  int old_size = htable_size;
  base_table = static_cast<shared_block **>(xalloc(sizeof(shared_block *) * size));
  for (int i = 0; i < size; i++) base_table[i] = nullptr;
  htable_size = size;
  htable_size_minus_one = size - 1;
  overhead_bytes += 4 * size;
  if (old) {
    // Strings made before the table was configured move into the new one.
    for (int i = 0; i < old_size; i++) {
      for (shared_block *b = old[i], *next; b; b = next) {
        next = b->next;
        int bucket = text_bucket(b->text, static_cast<int>(std::strlen(b->text)));
        b->next = base_table[bucket];
        base_table[bucket] = b;
      }
    }
    overhead_bytes -= 4 * old_size;
    std::free(old);
  }
}

int counted_strlen(const char *str) {
  string_header *h = counted_header(str);
  if (h->size != STRING_SIZE_SATURATED) return h->size;
  return STRING_SIZE_SATURATED + static_cast<int>(std::strlen(str + STRING_SIZE_SATURATED));
}

char *findstring(const char *text) {
  ensure_table();
  int len = static_cast<int>(std::strlen(text));
  shared_block *b = lookup(text, len, text_bucket(text, len));
  return b ? b->text : nullptr;
}

char *make_shared_string_n(const char *text, int len) {
  ensure_table();
  if (len > max_string_length) len = max_string_length < 0 ? 0 : max_string_length;
  // The bucket and the comparison use the stored (cut) text, so that the
  // block can always be found again when it is freed.
  int bucket = text_bucket(text, len);
  shared_block *b = lookup(text, len, bucket);
  if (b) {
    if (b->hdr.ref) b->hdr.ref++;  // wraps to 0 = permanent
    count_reference(b->hdr.size);
    return b->text;
  }
  b = static_cast<shared_block *>(pool_alloc(sizeof(shared_block) + len + 1));
  std::memcpy(b->text, text, len);
  b->text[len] = '\0';
  b->hdr.size = stored_size(len);
  b->hdr.ref = 1;
  b->next = base_table[bucket];
  base_table[bucket] = b;
  num_distinct_strings++;
  bytes_distinct_strings += b->hdr.size + 1;
  overhead_bytes += 8;
  count_reference(b->hdr.size);
  return b->text;
}

char *make_shared_string(const char *text) {
  return make_shared_string_n(text, static_cast<int>(std::strlen(text)));
}

char *ref_string(char *str) {
  string_header *h = counted_header(str);
  if (h->ref) h->ref++;
  count_reference(h->size);
  return str;
}

void deallocate_string(char *str) {
  shared_block *target = block_of(str);
  int len = target->hdr.size != STRING_SIZE_SATURATED ? target->hdr.size : counted_strlen(str);
  shared_block **link = &base_table[text_bucket(str, len)];
  while (*link && *link != target) link = &(*link)->next;
  if (!*link) fatal("Shared string not in its bucket: \"%.40s\"", str);
  *link = target->next;
  pool_free(target, shared_block_bytes(target->hdr.size));
}

void free_string(char *str) {
  string_header *h = counted_header(str);
  if (h->ref == 0) return;
  uncount_reference(h->size);
  if (--h->ref) return;
  num_distinct_strings--;
  bytes_distinct_strings -= h->size + 1;
  overhead_bytes -= 8;
  deallocate_string(str);
}

void free_malloced_string(char *str) {
  string_header *h = counted_header(str);
  uncount_reference(h->size);
  if (h->ref == 0 || --h->ref) return;
  num_distinct_strings--;
  bytes_distinct_strings -= h->size + 1;
  overhead_bytes -= 4;
  pool_free(h, malloced_block_bytes(h->size));
}

void free_counted_string(char *str, bool shared) {
  if (shared) {
    string_header *h = counted_header(str);
    if (h->ref == 0) {
      uncount_reference(h->size);  // a permanent string stays
      return;
    }
    free_string(str);
  } else {
    free_malloced_string(str);
  }
}

// ------------------------------------------------------ malloced strings

char *int_new_string(int len) {
  if (len < 0) len = 0;
  string_header *h = static_cast<string_header *>(pool_alloc(sizeof(string_header) + len + 1));
  h->size = stored_size(len);
  h->ref = 1;
  num_distinct_strings++;
  bytes_distinct_strings += h->size + 1;
  overhead_bytes += 4;
  count_reference(h->size);
  return reinterpret_cast<char *>(h + 1);
}

char *extend_string(char *str, int len) {
  string_header *h = counted_header(str);
  int old = h->size;
  h = static_cast<string_header *>(
      pool_realloc(h, malloced_block_bytes(h->size), sizeof(string_header) + len + 1));
  h->size = stored_size(len);
  allocd_bytes += h->size - old;
  bytes_distinct_strings += h->size - old;
  return reinterpret_cast<char *>(h + 1);
}

char *append_room(char *str, int len) {
  string_header *h = counted_header(str);
  size_t need = sizeof(string_header) + static_cast<size_t>(len) + 1;
  size_t had = malloced_block_bytes(h->size);
  bool small = need <= POOL_MAX;
  if (pool_room(h, had) < need || (POOL_ENABLED && small != (had <= POOL_MAX))) {
    // A small block must be of its length's class (its size is known by
    // the length alone); its class's rounding is its room.
    size_t want = POOL_ENABLED && small ? need : need + need / 2;
    h = static_cast<string_header *>(pool_realloc(h, had, want));
  }
  int old = h->size;
  h->size = stored_size(len);
  allocd_bytes += h->size - old;
  bytes_distinct_strings += h->size - old;
  return reinterpret_cast<char *>(h + 1);
}

char *string_copy_n(const char *text, int len) {
  char *s = int_new_string(len);
  copy_chars(s, text, static_cast<size_t>(len));
  s[len] = '\0';
  return s;
}

char *int_string_copy(const char *text) {
  size_t len = std::strlen(text);
  if (len > static_cast<size_t>(max_string_length > 0 ? max_string_length : 0))
    len = max_string_length > 0 ? max_string_length : 0;
  return string_copy_n(text, static_cast<int>(len));
}

char *int_string_unlink(char *str) {
  string_header *old = counted_header(str);
  int len = counted_strlen(str);
  // The reference moves from the old block to the copy.
  if (old->ref) old->ref--;
  string_header *h = static_cast<string_header *>(pool_alloc(sizeof(string_header) + len + 1));
  h->size = old->size;
  h->ref = 1;
  char *s = reinterpret_cast<char *>(h + 1);
  std::memcpy(s, str, len + 1);
  num_distinct_strings++;
  bytes_distinct_strings += h->size + 1;
  overhead_bytes += 4;
  return s;
}

char *int_alloc_cstring(const char *text) {
  size_t len = std::strlen(text);
  char *s = static_cast<char *>(xalloc(len + 1));
  std::memcpy(s, text, len + 1);
  return s;
}

// ----------------------------------------------------------- the builder

namespace {
// Makes room for k more characters; returns how many may be written.
int outbuf_room(outbuf *ob, int k, int first_alloc) {
  if (!ob->buffer) {
    int cap = first_alloc > OUTBUF_MAX ? OUTBUF_MAX : first_alloc;
    ob->buffer = int_new_string(cap);
    ob->buffer[0] = '\0';
    ob->real_size = 0;
    return k < cap ? k : cap;
  }
  int r = ob->real_size;
  int cap = counted_header(ob->buffer)->size;
  if (r + k <= cap) return k;
  if (r >= OUTBUF_MAX) return 0;
  long want = 2L * (r + k);
  if (want > OUTBUF_MAX) want = r + k;
  if (want > OUTBUF_MAX) {
    ob->buffer = extend_string(ob->buffer, OUTBUF_MAX);
    return OUTBUF_MAX - r;
  }
  ob->buffer = extend_string(ob->buffer, static_cast<int>(want));
  return k;
}

void outbuf_append(outbuf *ob, const char *text, int k, int first_alloc) {
  if (!ob) return;
  int n = outbuf_room(ob, k, first_alloc);
  if (n <= 0) return;
  std::memcpy(ob->buffer + ob->real_size, text, n);
  ob->real_size += n;
  ob->buffer[ob->real_size] = '\0';
}
}  // namespace

void outbuf_zero(outbuf *ob) {
  ob->real_size = 0;
  ob->buffer = nullptr;
}

void outbuf_add(outbuf *ob, const char *text) {
  if (!ob) return;
  int k = static_cast<int>(std::strlen(text));
  outbuf_append(ob, text, k, k);
}

void outbuf_addchar(outbuf *ob, char c) { outbuf_append(ob, &c, 1, 80); }

void outbuf_addv(outbuf *ob, const char *fmt, ...) {
  if (!ob) return;
  char buf[8192];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  outbuf_add(ob, buf);
}

int outbuf_extend(outbuf *ob, int len) {
  if (!ob) return 0;
  return outbuf_room(ob, len, len);
}

void outbuf_fix(outbuf *ob) {
  if (ob && ob->buffer) ob->buffer = extend_string(ob->buffer, ob->real_size);
}

void outbuf_push(outbuf *ob) {
  check_stack(1);
  if (ob->buffer) {
    ob->buffer = extend_string(ob->buffer, ob->real_size);
    ob->buffer[ob->real_size] = '\0';
    push_malloced_string(ob->buffer);
  } else {
    push_constant_string("");
  }
}

// -------------------------------------------------------------- statistics

int add_string_status(outbuf *ob, int verbose) {
  if (verbose == 1) {
    outbuf_add(ob, "All strings:\n");
    outbuf_add(ob, "-------------------------\t Strings    Bytes\n");
  }
  if (verbose != -1)
    outbuf_addv(ob, "All strings:\t\t\t%7d %8d + %d overhead\n", num_distinct_strings,
                bytes_distinct_strings, overhead_bytes);
  if (verbose == 1) {
    outbuf_addv(ob, "Total asked for\t\t\t%8d %8d\n", allocd_strings, allocd_bytes);
    outbuf_addv(ob, "Space actually required/total string bytes %d%%\n",
                allocd_bytes ? (overhead_bytes + bytes_distinct_strings) * 100 / allocd_bytes : 0);
    outbuf_addv(ob, "Searches: %d    Average search length: %6.3f\n", num_str_searches,
                num_str_searches ? static_cast<double>(search_len) / num_str_searches : 0.0);
  }
  return overhead_bytes + bytes_distinct_strings;
}
