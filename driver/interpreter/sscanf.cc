// sscanf: matching a string against a format with %d, %x, %f, %s, %(...)
// and literal text.  A %s takes as much as the rest of the format allows: up
// to the literal that follows it, or up to where the next conversion can
// start.  Mismatches end the matching; the count so far is the result.
//
// Patterns (%(...)) are run by the driver's regular-expression engine.
#include "interpreter/sscanf.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/error.h"
// The one regular-expression engine of the driver lives with the efuns that
// expose it; sscanf uses it so that patterns mean the same everywhere.
#include "efuns/regexp.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// The receiving slots: the next one to fill and how many are left.
struct slots {
  svalue *next;
  int left;

  void store_string(const char *text, size_t len) {
    if (left <= 0) return;
    set_string(next, string_copy_n(text, static_cast<int>(len)), STR_MALLOC);
    --next;
    --left;
  }
  void store_number(int32_t n) {
    if (left <= 0) return;
    set_int(next, n);
    --next;
    --left;
  }
  void store_real(float f) {
    if (left <= 0) return;
    set_float(next, f);
    --next;
    --left;
  }
};

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads an integer at `in` (white space, sign, digits; for base 16 an
// optional 0x).  Returns the end, or null when no digit was read.  Values
// wrap around at 32 bits as LPC integers do.
const char *read_integer(const char *in, int base, int32_t &value) {
  const char *p = in;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  if (base == 16 && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) p += 2;
  uint32_t n = 0;
  const char *digits = p;
  for (;; ++p) {
    int d = hex_value(*p);
    if (d < 0 || d >= base) break;
    n = n * static_cast<uint32_t>(base) + static_cast<uint32_t>(d);
  }
  if (p == digits) return nullptr;
  value = static_cast<int32_t>(negative ? 0u - n : n);
  return p;
}

// Reads a float at `in`: white space, sign, digits with at most one point,
// no exponent, at least one digit.
const char *read_float(const char *in, float &value) {
  const char *p = in;
  while (std::isspace(static_cast<unsigned char>(*p))) ++p;
  const char *start = p;
  if (*p == '+' || *p == '-') ++p;
  bool digit = false, point = false;
  for (;; ++p) {
    if (std::isdigit(static_cast<unsigned char>(*p))) {
      digit = true;
    } else if (*p == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digit) return nullptr;
  std::string text(start, static_cast<size_t>(p - start));
  value = std::strtof(text.c_str(), nullptr);
  return p;
}

// The pattern of a %( conversion; `fmt` is at the "(".  Returns the end of
// the pattern (at its closing ")"), or null when the format ends inside it.
const char *pattern_end(const char *fmt) {
  int depth = 0;
  for (const char *p = fmt; *p; ++p) {
    if (*p == '\\') {
      if (!*++p) return nullptr;
    } else if (*p == '(') {
      ++depth;
    } else if (*p == ')') {
      if (--depth == 0) return p;
    }
  }
  return nullptr;
}

// A compiled pattern of a %( conversion, released however the matching
// ends.  The engine keeps every pattern's cost bounded: its program is
// limited in size and one match in steps and depth, and going past either
// limit is raised as an error.
struct compiled_pattern {
  regexp_ptr prog;
  explicit compiled_pattern(const std::string &text) : prog(regcomp_or_error(text.c_str())) {}

  // The first match in `text` (at its start only, when asked): its offsets,
  // or false.
  bool search(const char *text, size_t &start, size_t &end, bool at_start_only = false) {
    if (!regexec_or_error(prog.get(), text, at_start_only)) return false;
    start = static_cast<size_t>(prog->startp[0] - text);
    end = static_cast<size_t>(prog->endp[0] - text);
    return true;
  }
};

// Where a %s ends when a %d, %f, %x or %% follows it.
const char *string_end_before(const char *in, char conversion) {
  const char *p = in;
  switch (conversion) {
    case 'd':
      while (*p && !std::isdigit(static_cast<unsigned char>(*p))) ++p;
      return p;
    case 'f':
      while (*p && !std::isdigit(static_cast<unsigned char>(*p)) &&
             !(*p == '.' && std::isdigit(static_cast<unsigned char>(p[1]))))
        ++p;
      return p;
    case 'x':
      while (*p) {
        if (p[0] == '0') {
          if ((p[1] == 'x' || p[1] == 'X') && hex_value(p[2]) >= 0) return p;
          p += p[1] ? 2 : 1;
        } else {
          ++p;
        }
      }
      return p;
    default:  // '%'
      while (*p && *p != '%') ++p;
      return p;
  }
}

}  // namespace

int inter_sscanf(svalue *first_slot, const svalue *subject, const svalue *format, int num_arg) {
  const char *in = subject->u.string;
  const char *fmt = format->u.string;
  slots out{first_slot, num_arg};
  int count = 0;

  while (*fmt) {
    if (*fmt != '%') {
      if (*in != *fmt) return count;
      ++in;
      ++fmt;
      continue;
    }
    ++fmt;
    if (*fmt == '%') {
      if (*in != '%') return count;
      ++in;
      ++fmt;
      continue;
    }
    if (*fmt == '\0') error("Format string cannot end in '%%' in sscanf()\n");
    bool skip = false;
    if (*fmt == '*') {
      skip = true;
      ++fmt;
      if (*fmt == '\0') error("Format string cannot end in '%%' in sscanf()\n");
    } else if (out.left < 1 && *fmt != '%') {
      error("Too few arguments to sscanf()\n");
    }

    switch (*fmt) {
      case 'd':
      case 'x': {
        int32_t n = 0;
        const char *end = read_integer(in, *fmt == 'd' ? 10 : 16, n);
        if (!end) return count;
        if (!skip) out.store_number(n);
        in = end;
        ++fmt;
        ++count;
        continue;
      }
      case 'f': {
        float f = 0;
        const char *end = read_float(in, f);
        if (!end) return count;
        if (!skip) out.store_real(f);
        in = end;
        ++fmt;
        ++count;
        continue;
      }
      case '(': {
        const char *close = pattern_end(fmt);
        if (!close) error("Bad regexp format: '%%%s' in sscanf format string\n", fmt);
        compiled_pattern re(std::string(fmt + 1, static_cast<size_t>(close - fmt - 1)));
        size_t start = 0, end = 0;
        if (!re.search(in, start, end, true) || start != 0) return count;
        if (!skip) out.store_string(in, end);
        in += end;
        fmt = close + 1;
        ++count;
        continue;
      }
      case 's':
        break;
      default:
        error("Bad type : '%%%c' in sscanf() format string\n", *fmt);
    }

    // %s: as much as what follows it allows.
    ++fmt;
    if (*fmt == '\0') {
      ++count;
      if (!skip) out.store_string(in, std::strlen(in));
      return count;
    }
    if (*fmt != '%') {
      const char *lit_end = std::strchr(fmt, '%');
      if (!lit_end) lit_end = fmt + std::strlen(fmt);
      std::string literal(fmt, static_cast<size_t>(lit_end - fmt));
      if (!*in) return count;
      const char *found = std::strstr(in, literal.c_str());
      if (!found) return count;
      if (!skip) out.store_string(in, static_cast<size_t>(found - in));
      in = found + literal.size();
      fmt = lit_end;
      ++count;
      continue;
    }

    // A second conversion follows directly.
    ++fmt;
    bool skip2 = false;
    if (*fmt == '*') {
      skip2 = true;
      ++fmt;
    }
    char second = *fmt;
    if (second == 's') error("Illegal to have 2 adjacent %%s's in format string in sscanf()\n");
    if (second == '\0') error("Format string can't end in '%%'.\n");
    if (second != 'd' && second != 'f' && second != 'x' && second != '%' && second != '(')
      error("Bad type : '%%%c' in sscanf() format string\n", second);
    if (second != '%' && out.left < (skip ? 0 : 1) + (skip2 ? 0 : 1))
      error("Too few arguments to sscanf().\n");
    ++count;

    if (second == '(') {
      const char *close = pattern_end(fmt);
      if (!close) error("Bad regexp format : '%%%s' in sscanf format string\n", fmt);
      compiled_pattern re(std::string(fmt + 1, static_cast<size_t>(close - fmt - 1)));
      size_t start = 0, end = 0;
      if (!re.search(in, start, end)) {
        if (!skip) out.store_string(in, std::strlen(in));
        return count;
      }
      if (!skip) out.store_string(in, start);
      if (!skip2) out.store_string(in + start, end - start);
      in += end;
      fmt = close + 1;
      ++count;
      continue;
    }

    const char *end = string_end_before(in, second);
    if (!skip) out.store_string(in, static_cast<size_t>(end - in));
    in = end;
    if (!*in) return count;
    ++fmt;
    if (second == '%') {
      ++in;
      ++count;
      continue;
    }
    if (second == 'f') {
      float f = 0;
      const char *after = read_float(in, f);
      if (!after) return count;
      if (!skip2) out.store_real(f);
      in = after;
    } else {
      int32_t n = 0;
      const char *after = read_integer(in, second == 'd' ? 10 : 16, n);
      if (!after) return count;
      if (!skip2) out.store_number(n);
      in = after;
    }
    ++count;
  }

  if (*in && out.left > 0) {
    out.store_string(in, std::strlen(in));
    ++count;
  }
  return count;
}
