// Bit strings: set_bit, clear_bit, test_bit and next_bit.
//
// Bits are kept six to a character: character i holds bits 6i to 6i + 5 as
// 32 plus the bit pattern, so a string of spaces has no bit set and every
// bit string is printable.  The largest bit number is the configured
// "maximum bits in a bitfield".
#include "efuns/bits.h"

#include <cstring>

#include "base/error.h"
#include "efuns/efun_table.h"
#include "base/config.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

constexpr int BITS_PER_CHAR = 6;
constexpr unsigned char BIT_BASE = ' ';

int max_bits() { return config_int[CFG_MAX_BITFIELD_BITS]; }

// The bit pattern of a character of a bit string, or -1 for a character
// that is not one.
int pattern_of(unsigned char c) { return c >= BIT_BASE && c - BIT_BASE < 64 ? c - BIT_BASE : -1; }

}  // namespace

void f_set_bit() {
  int32_t n = sp->u.number;
  if (n > max_bits()) error("set_bit() bit requested: %d > maximum bits: %d\n", n, max_bits());
  if (n < 0) error("Bad argument 2 (negative) to set_bit().\n");
  pop_stack();
  int ind = n / BITS_PER_CHAR;
  int len = svalue_strlen(sp);
  if (ind >= len) {
    // Extend with spaces (no bits) to hold character ind.
    char *s = int_new_string(ind + 1);
    std::memcpy(s, sp->u.string, static_cast<size_t>(len));
    std::memset(s + len, BIT_BASE, static_cast<size_t>(ind + 1 - len));
    s[ind + 1] = '\0';
    free_string_svalue(sp);
    sp->subtype = STR_MALLOC;
    sp->u.string = s;
  } else {
    unlink_string_svalue(sp);
  }
  unsigned char *c = reinterpret_cast<unsigned char *>(sp->u.string) + ind;
  int pattern = pattern_of(*c);
  if (pattern < 0) error("Illegal bit pattern in set_bit character %d\n", ind);
  *c = static_cast<unsigned char>(BIT_BASE + (pattern | (1 << (n % BITS_PER_CHAR))));
}

void f_clear_bit() {
  int32_t n = sp->u.number;
  if (n > max_bits()) error("clear_bit() bit requested : %d > maximum bits: %d\n", n, max_bits());
  if (n < 0) error("Bad argument 2 (negative) to clear_bit().\n");
  pop_stack();
  int ind = n / BITS_PER_CHAR;
  if (ind >= svalue_strlen(sp)) return;
  int pattern = pattern_of(static_cast<unsigned char>(sp->u.string[ind]));
  if (pattern < 0) error("Illegal bit pattern in clear_bit character %d\n", ind);
  unlink_string_svalue(sp);
  sp->u.string[ind] = static_cast<char>(BIT_BASE + (pattern & ~(1 << (n % BITS_PER_CHAR))));
}

void f_test_bit() {
  int32_t n = sp->u.number;
  int ind = n / BITS_PER_CHAR;
  int result = 0;
  if (ind < svalue_strlen(sp - 1)) {
    if (n < 0) error("Bad argument 2 (negative) to test_bit().\n");
    int pattern = pattern_of(static_cast<unsigned char>(sp[-1].u.string[ind]));
    result = pattern > 0 && (pattern & (1 << (n % BITS_PER_CHAR))) ? 1 : 0;
  }
  pop_2_elems();
  push_number(result);
}

void f_next_bit() {
  int32_t n = sp->u.number;
  const unsigned char *s = reinterpret_cast<const unsigned char *>(sp[-1].u.string);
  int len = svalue_strlen(sp - 1);
  long start = n <= 0 ? 0 : static_cast<long>(n) + 1;
  int result = -1;
  for (long ind = start / BITS_PER_CHAR; ind < len && result < 0; ind++) {
    int pattern = pattern_of(s[ind]);
    if (pattern <= 0) continue;
    int from = ind == start / BITS_PER_CHAR ? start % BITS_PER_CHAR : 0;
    for (int b = from; b < BITS_PER_CHAR; b++)
      if (pattern & (1 << b)) {
        result = static_cast<int>(ind) * BITS_PER_CHAR + b;
        break;
      }
  }
  pop_2_elems();
  push_number(result);
}
