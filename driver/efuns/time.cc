// Time and random-number efuns.  The current time is the one the main loop
// keeps (current_time), so every call within one pass sees the same second;
// conversions follow the system's local time zone.
#include "efuns/time.h"

#include <cstring>
#include <ctime>

#include "base/clock.h"
#include "base/error.h"
#include "efuns/efun_table.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Field order of the localtime() array.
enum localtime_field {
  LT_SEC,
  LT_MIN,
  LT_HOUR,
  LT_MDAY,
  LT_MON,
  LT_YEAR,
  LT_WDAY,
  LT_YDAY,
  LT_GMTOFF,
  LT_ZONE,
  LT_NUM_FIELDS
};

void set_int(array *a, int i, long n) { set_int(&a->item[i], static_cast<int32_t>(n)); }

}  // namespace

void f_time() { push_number(static_cast<int32_t>(current_time)); }

void f_uptime() { push_number(static_cast<int32_t>(current_time - boot_time)); }

void f_random() { sp->u.number = static_cast<int32_t>(random_number(sp->u.number)); }

void f_ctime() {
  const char *text = time_string(sp->u.number);
  size_t len = std::strlen(text);
  if (len && text[len - 1] == '\n') len--;
  char *s = string_copy_n(text, static_cast<int>(len));
  sp->u.string = s;
  sp->type = SV_STRING;
  sp->subtype = STR_MALLOC;
}

void f_localtime() {
  std::time_t t = static_cast<std::time_t>(sp->u.number);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) error("localtime() cannot convert %ld\n", static_cast<long>(t));
  array *a = allocate_array(LT_NUM_FIELDS);
  set_int(a, LT_SEC, tm.tm_sec);
  set_int(a, LT_MIN, tm.tm_min);
  set_int(a, LT_HOUR, tm.tm_hour);
  set_int(a, LT_MDAY, tm.tm_mday);
  set_int(a, LT_MON, tm.tm_mon);
  set_int(a, LT_YEAR, tm.tm_year + 1900L);
  set_int(a, LT_WDAY, tm.tm_wday);
  set_int(a, LT_YDAY, tm.tm_yday);
  set_int(a, LT_GMTOFF, tm.tm_gmtoff);
  set_string(&a->item[LT_ZONE], int_string_copy(tm.tm_zone ? tm.tm_zone : ""), STR_MALLOC);
  pop_stack();
  push_refed_array(a);
}
