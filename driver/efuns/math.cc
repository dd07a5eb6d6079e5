// Mathematics on single-precision floats, and the conversions to_int and
// to_float.  Arguments outside a function's domain are LPC errors with the
// function's own message, never a NaN handed back to LPC code.
#include "efuns/math.h"

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/error.h"
#include "efuns/efun_table.h"
#include "interpreter/eoperators.h"
#include "values/buffer.h"
#include "values/svalue.h"

namespace {

template <float (*F)(float)>
void apply_float() {
  sp->u.real = F(sp->u.real);
}

void set_number(svalue *v, int32_t n) { set_int(v, n); }

void set_real(svalue *v, float f) { set_float(v, f); }

// A decimal integer as the C library reads one: leading white space and a
// sign allowed, 0 without digits; values beyond the LPC range are clamped.
int32_t string_to_int(const char *s) {
  long long n = std::strtoll(s, nullptr, 10);
  if (n > INT32_MAX) return INT32_MAX;
  if (n < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(n);
}

}  // namespace

void f_sin() { apply_float<std::sin>(); }
void f_cos() { apply_float<std::cos>(); }
void f_tan() { apply_float<std::tan>(); }
void f_atan() { apply_float<std::atan>(); }
void f_exp() { apply_float<std::exp>(); }
void f_floor() { apply_float<std::floor>(); }
void f_ceil() { apply_float<std::ceil>(); }

void f_asin() {
  float x = sp->u.real;
  if (x < -1.0f) error("math: asin(x) with (x < -1.0)\n");
  if (x > 1.0f) error("math: asin(x) with (x > 1.0)\n");
  sp->u.real = std::asin(x);
}

void f_acos() {
  float x = sp->u.real;
  if (x < -1.0f) error("math: acos(x) with (x < -1.0)\n");
  if (x > 1.0f) error("math: acos(x) with (x > 1.0)\n");
  sp->u.real = std::acos(x);
}

void f_sqrt() {
  float x = sp->u.real;
  if (x < 0.0f) error("math: sqrt(x) with (x < 0.0)\n");
  sp->u.real = std::sqrt(x);
}

void f_log() {
  float x = sp->u.real;
  if (x <= 0.0f) error("math: log(x) with (x <= 0.0)\n");
  sp->u.real = std::log(x);
}

void f_pow() {
  float y = sp->u.real;
  sp--;
  sp->u.real = std::pow(sp->u.real, y);
}

void f_to_int() {
  switch (sp->type) {
    case SV_FLOAT:
      set_number(sp, float_to_int(sp->u.real));
      break;
    case SV_STRING: {
      int32_t n = string_to_int(sp->u.string);
      free_string_svalue(sp);
      set_number(sp, n);
      break;
    }
    case SV_BUFFER: {
      const buffer *b = sp->u.buf;
      uint32_t n = 0;
      if (b->size >= 4)
        n = static_cast<uint32_t>(b->item[0]) << 24 | static_cast<uint32_t>(b->item[1]) << 16 |
            static_cast<uint32_t>(b->item[2]) << 8 | b->item[3];
      free_svalue(sp);
      set_number(sp, static_cast<int32_t>(n));
      break;
    }
    default:  // an int is its own value
      break;
  }
}

void f_to_float() {
  switch (sp->type) {
    case SV_INT:
      set_real(sp, static_cast<float>(sp->u.number));
      break;
    case SV_STRING: {
      double d = 0.0;
      if (std::sscanf(sp->u.string, "%lf", &d) != 1) d = 0.0;
      free_string_svalue(sp);
      // Beyond the float range is infinity, as the float operations give it.
      if (d > FLT_MAX) d = HUGE_VAL;
      if (d < -FLT_MAX) d = -HUGE_VAL;
      set_real(sp, static_cast<float>(d));
      break;
    }
    default:  // a float is its own value
      break;
  }
}
