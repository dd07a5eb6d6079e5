// Shared and malloced strings, the shared string table and its statistics,
// and the string builder outbuf.  Shared strings exist once per text in a
// global hash table; malloced strings are private counted copies that may be
// changed in place while their count is 1; constant strings carry no header.
#pragma once

#include <cstdint>
#include <cstring>

// ------------------------------------------------ the counted string header
// Directly in front of the first character of every shared and malloced
// string.  A stored length of 65535 means 65535 or more; a count of 0 means
// the string is permanent.
struct string_header {
  uint16_t size;
  uint16_t ref;
};

constexpr uint16_t STRING_SIZE_SATURATED = 0xffff;

inline string_header *counted_header(const char *str) {
  return reinterpret_cast<string_header *>(const_cast<char *>(str) - sizeof(string_header));
}

// The stored length of the counted string measured last.
extern int svalue_strlen_size;

// The true length of a counted string (applies the 65535 rule).
int counted_strlen(const char *str);
inline int counted_length(const char *str) {
  uint16_t s = counted_header(str)->size;
  svalue_strlen_size = s;
  return s != STRING_SIZE_SATURATED ? s : counted_strlen(str);
}

// ------------------------------------------------------------- statistics
extern int num_distinct_strings;
extern int bytes_distinct_strings;
extern int overhead_bytes;
extern int allocd_strings;
extern int allocd_bytes;
extern int num_str_searches;
extern int search_len;

// The maximum string length (configuration); texts are cut to it on creation.
extern int max_string_length;

// ---------------------------------------------------------- the string table
// Builds the table from the configured "hash table size" (rounded up to a
// power of two); strings that already exist are moved into the new table.
void init_strings();
// The configured number of buckets asked for (set before init_strings).
extern int hash_table_size_config;
extern int htable_size;
extern int htable_size_minus_one;

// The shared copy of text, or null; changes no count.
char *findstring(const char *text);
// The shared copy of text, with one new reference.  Cut to max_string_length.
char *make_shared_string(const char *text);
// Same for a text of a given length (not necessarily NUL-terminated).
char *make_shared_string_n(const char *text, int len);
// One more reference to a counted string.
char *ref_string(char *str);
// Drops one reference to a shared string.
void free_string(char *str);
// Unlinks and frees a shared block whatever its count; the caller has
// settled the counters.
void deallocate_string(char *str);

// Copies n characters (the ranges do not overlap).  Most strings are short:
// up to 16 characters go by a few word moves instead of a library call.
inline void copy_chars(char *dst, const char *src, size_t n) {
  if (n > 16) {
    std::memcpy(dst, src, n);
  } else if (n >= 8) {
    uint64_t a, b;
    std::memcpy(&a, src, 8);
    std::memcpy(&b, src + n - 8, 8);
    std::memcpy(dst, &a, 8);
    std::memcpy(dst + n - 8, &b, 8);
  } else if (n >= 4) {
    uint32_t a, b;
    std::memcpy(&a, src, 4);
    std::memcpy(&b, src + n - 4, 4);
    std::memcpy(dst, &a, 4);
    std::memcpy(dst + n - 4, &b, 4);
  } else if (n) {
    char a = src[0], b = src[n / 2], c = src[n - 1];
    dst[0] = a;
    dst[n / 2] = b;
    dst[n - 1] = c;
  }
}

// The number of decimal digits of u.
inline int decimal_length(uint32_t u) {
  int n = 1;
  for (uint32_t p = 10; n < 10 && u >= p; p *= 10) ++n;
  return n;
}

// Writes the decimal digits of u so that they end just before `end`;
// returns where they start.
inline char *decimal_digits(char *end, uint32_t u) {
  do {
    *--end = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  return end;
}

// --------------------------------------------------------- malloced strings
// A new malloced string of len characters, count 1; the caller writes the
// characters and the NUL.
char *int_new_string(int len);
// Resizes a malloced string to len characters (the block may move).
char *extend_string(char *str, int len);
// The same for a string that is being appended to: the block stays when it
// has the room, and a block that must move gets room for half as much
// again, so that a string built by one append after another seldom moves.
// The statistics count the string's length, not its room.
char *append_room(char *str, int len);
// A malloced copy of text, cut to max_string_length.
char *int_string_copy(const char *text);
// A malloced copy of len characters (NUL added), not cut.
char *string_copy_n(const char *text, int len);
// Drops one reference from a malloced string whose count is above 1 and
// returns a private copy with count 1.
char *int_string_unlink(char *str);
// A plain uncounted heap copy, for driver bookkeeping (not an LPC string).
char *int_alloc_cstring(const char *text);
// Drops one reference to a malloced string.
void free_malloced_string(char *str);

// ----------------------------------------------------------- the builder
struct outbuf {
  int real_size;
  char *buffer;  // a malloced string; its stored length is the capacity
};
constexpr int OUTBUF_MAX = 65535;

void outbuf_zero(outbuf *ob);
void outbuf_add(outbuf *ob, const char *text);
void outbuf_addchar(outbuf *ob, char c);
void outbuf_addv(outbuf *ob, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
int outbuf_extend(outbuf *ob, int len);
void outbuf_fix(outbuf *ob);
void outbuf_push(outbuf *ob);

// Writes the string statistics; returns the string memory in use.
int add_string_status(outbuf *ob, int verbose);
