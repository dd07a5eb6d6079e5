// The efun definitions, generated from efun_defs.def: `predefs`, the flat
// argument type list, and the checks that the rows keep the table layout
// the evaluator relies on.
#include "bytecode/efun_defs.h"

#include <cstring>
#include <initializer_list>

#include "bytecode/types.h"

namespace {

#define EFUN_UNPAREN(...) __VA_ARGS__

// One row of the .def as data, before the type-list indices are known.
struct predef_row {
  const char *name;
  int instr;
  bool alias;
  bool has_handler;
  short min_args, max_args, ret_type;
  short mask[4];
  short Default;
};

constexpr bool handler_REAL = true;

constexpr predef_row rows[] = {
#define EFUN(name, NAME, instr, mn, mx, ret, m1, m2, m3, m4, types, def, state) \
  {#name, instr, false, handler_##state, mn, mx, ret, {m1, m2, m3, m4}, def},
#define ALIAS(name, TARGET, mn, mx, ret, m1, m2, m3, m4, types, def) \
  {#name, F_##TARGET, true, false, mn, mx, ret, {m1, m2, m3, m4}, def},
#include "bytecode/efun_defs.def"
#undef EFUN
#undef ALIAS
};
static_assert(std::size(rows) == NUM_PREDEFS, "every efun has one row");

constexpr std::initializer_list<short> type_rows[] = {
#define EFUN(name, NAME, instr, mn, mx, ret, m1, m2, m3, m4, types, def, state) \
  {EFUN_UNPAREN types},
#define ALIAS(name, TARGET, mn, mx, ret, m1, m2, m3, m4, types, def) {EFUN_UNPAREN types},
#include "bytecode/efun_defs.def"
#undef EFUN
#undef ALIAS
};

constexpr int count_types() {
  int n = 0;
  for (const auto &r : type_rows) n += static_cast<int>(r.size());
  return n;
}
constexpr int NUM_TYPES = count_types();

constexpr std::array<short, NUM_TYPES> make_arg_types() {
  std::array<short, NUM_TYPES> a{};
  int n = 0;
  for (const auto &r : type_rows)
    for (short t : r) a[n++] = t;
  return a;
}
constexpr std::array<short, NUM_TYPES> arg_types_data = make_arg_types();

constexpr std::array<efun_def, NUM_PREDEFS> make_predefs() {
  std::array<efun_def, NUM_PREDEFS> p{};
  int index = 0;
  for (int i = 0; i < NUM_PREDEFS; i++) {
    const predef_row &r = rows[i];
    p[i].name = r.name;
    p[i].token = static_cast<unsigned short>(r.instr | (r.alias ? EFUN_ALIAS_BIT : 0));
    p[i].min_args = r.min_args;
    p[i].max_args = r.max_args;
    p[i].ret_type = r.ret_type;
    for (int k = 0; k < 4; k++) p[i].arg_type[k] = r.mask[k];
    p[i].arg_index = static_cast<short>(index);
    p[i].Default = r.Default;
    index += static_cast<int>(type_rows[i].size());
  }
  return p;
}

// The table layout the evaluator relies on: non-alias rows cover 114..332 in
// order without gaps, aliases name an existing efun, one-byte efuns take
// exactly one argument, and every argument has a ended type group.
constexpr bool rows_are_consistent() {
  int next = FIRST_EFUN;
  for (int i = 0; i < NUM_PREDEFS; i++) {
    const predef_row &r = rows[i];
    if (!r.alias) {
      if (r.instr != next++) return false;
      if (is_one_arg_efun(r.instr) != (r.min_args == 1 && r.max_args == 1)) return false;
    } else if (!is_efun_instruction(r.instr)) {
      return false;
    }
    int groups = 0;
    for (short t : type_rows[i])
      if (t == 0) groups++;
    int listed = r.max_args == -1 ? r.min_args : r.max_args;
    if (groups < listed) return false;
    if (r.Default != DEF_NONE && (r.min_args != r.max_args || r.min_args == 0)) return false;
  }
  return next == LAST_EFUN + 1;
}
static_assert(rows_are_consistent(), "efun_defs.def breaks the table layout");

}  // namespace

std::array<efun_def, NUM_PREDEFS> predefs = make_predefs();

const short *const efun_arg_types = arg_types_data.data();
const int num_efun_arg_types = NUM_TYPES;

bool predef_is_alias(int index) { return index >= 0 && index < NUM_PREDEFS && rows[index].alias; }

int lookup_predef(const char *name) {
  for (int i = 0; i < NUM_PREDEFS; i++)
    if (std::strcmp(rows[i].name, name) == 0) return i;
  return -1;
}

bool efun_has_handler(int instr) {
  if (!is_efun_instruction(instr)) return false;
  for (const predef_row &r : rows)
    if (!r.alias && r.instr == instr) return r.has_handler;
  return false;
}
