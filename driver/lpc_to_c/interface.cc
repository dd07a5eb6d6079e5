// Compiled-in programs and switch support (see interface.h).
#include "lpc_to_c/interface.h"

#include <algorithm>
#include <cstdint>

#include "bytecode/value_types.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

uintptr_t identity(const char *s) { return reinterpret_cast<uintptr_t>(s); }

}  // namespace

void fix_switches(string_switch_entry_t **tables) {
  if (!tables) return;
  for (; *tables; ++tables) {
    string_switch_entry_t *t = *tables;
    int n = 0;
    for (; t[n].string; ++n) t[n].string = make_shared_string(t[n].string);
    std::sort(t, t + n, [](const string_switch_entry_t &a, const string_switch_entry_t &b) {
      return identity(a.string) < identity(b.string);
    });
  }
}

int c_string_switch_lookup(const svalue *sp, const string_switch_entry_t *table, int size) {
  if (sp->type != SV_STRING || size <= 0) return -1;
  // A string that is not shared is looked up by its text; when no shared
  // copy exists it cannot be a label.
  const char *key =
      (sp->subtype & STR_SHARED) == STR_SHARED ? sp->u.string : findstring(sp->u.string);
  if (!key) return -1;
  const string_switch_entry_t *end = table + size;
  const string_switch_entry_t *at =
      std::lower_bound(table, end, key, [](const string_switch_entry_t &e, const char *k) {
        return identity(e.string) < identity(k);
      });
  return at != end && at->string == key ? at->index : -1;
}

int c_range_switch_lookup(int32_t value, const range_switch_entry_t *table, int size) {
  (void)size;  // the end mark bounds the scan
  for (const range_switch_entry_t *e = table; e->index != -2; ++e) {
    if (e->index == -1) {
      const range_switch_entry_t &high = e[1];
      if (value >= e->value && value <= high.value) return high.index;
      ++e;
    } else if (e->value == value) {
      return e->index;
    }
  }
  return -1;
}
