// Arrays: allocation and release, the shared empty array, the operations
// behind the array operators, explode/implode, the callback-driven
// operations and the array efuns.
#include "values/array.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/error.h"
#include "base/fatal.h"
#include "base/pool.h"
#include "bytecode/instrs.h"
#include "values/buffer.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"

// Never freed: its count is permanent, so handing it out needs no reference.
array the_null_array = {REF_PERMANENT, 0, {}};

int num_arrays;
int total_array_size;

namespace {
inline size_t array_bytes(int n) { return sizeof(array) + sizeof(svalue) * n; }

// The size field is 16 bits wide.
inline int array_limit() { return max_array_size > 0xffff ? 0xffff : max_array_size; }

array *new_array(int n) {
  array *a = static_cast<array *>(pool_alloc(array_bytes(n)));
  a->ref = 1;
  a->size = static_cast<uint16_t>(n);
  num_arrays++;
  total_array_size += static_cast<int>(array_bytes(n));
  return a;
}

// Resizes a private array's block; elements beyond the old size are unset.
array *resize_array(array *a, int n) {
  array *r = static_cast<array *>(pool_realloc(a, array_bytes(a->size), array_bytes(n)));
  total_array_size += static_cast<int>(array_bytes(n)) - static_cast<int>(array_bytes(r->size));
  r->size = static_cast<uint16_t>(n);
  return r;
}

// Frees a record whose elements were moved out or freed already.
void release_block(array *a) {
  num_arrays--;
  total_array_size -= static_cast<int>(array_bytes(a->size));
  pool_free(a, array_bytes(a->size));
}

inline bool is_zero(const svalue *v) { return v->type == SV_INT && v->u.number == 0; }
}  // namespace

array *allocate_empty_array(int n) {
  if (n < 0 || n > array_limit()) error("Illegal array size.\n");
  if (n == 0) return &the_null_array;
  return new_array(n);
}

array *allocate_array(int n) {
  array *a = allocate_empty_array(n);
  for (int i = 0; i < n; i++) a->item[i] = const0;
  return a;
}

void dealloc_array(array *a) {
  if (a == &the_null_array) return;
  for (int i = a->size - 1; i >= 0; i--) free_svalue(&a->item[i]);
  release_block(a);
}

void free_empty_array(array *a) {
  if (a == &the_null_array || !unref_record(a)) return;
  release_block(a);
}

array *copy_array(array *a) {
  if (a->size == 0) return &the_null_array;
  array *r = new_array(a->size);
  for (int i = 0; i < a->size; i++) assign_svalue_no_free(&r->item[i], &a->item[i]);
  return r;
}

// ------------------------------------------------------------- slicing

array *slice_array(array *a, int from, int to) {
  if (from < 0) from = 0;
  if (to >= a->size) to = a->size - 1;
  if (to < from) {
    free_array(a);
    return &the_null_array;
  }
  int n = to - from + 1;
  if (a->ref != 1) {
    array *r = new_array(n);
    for (int i = 0; i < n; i++) assign_svalue_no_free(&r->item[i], &a->item[from + i]);
    unref_record(a);  // others hold it: never the last reference
    return r;
  }
  if (n == a->size) return a;
  for (int i = 0; i < from; i++) free_svalue(&a->item[i]);
  for (int i = to + 1; i < a->size; i++) free_svalue(&a->item[i]);
  std::memmove(&a->item[0], &a->item[from], sizeof(svalue) * n);
  return resize_array(a, n);
}

// ------------------------------------------------------------ addition

namespace {
// The surviving operand of an addition or subtraction with an empty one.
array *own_copy(array *a) {
  if (a->ref == 1) return a;
  array *r = copy_array(a);
  free_array(a);
  return r;
}
}  // namespace

array *add_array(array *a, array *b) {
  if (a->size == 0) {
    free_array(a);
    return own_copy(b);
  }
  if (b->size == 0) {
    free_array(b);
    return own_copy(a);
  }
  int na = a->size, nb = b->size;
  if (na + nb > array_limit())
    error("result of array addition is greater than maximum array size.\n");
  if (a == b && a->ref == 2) {
    a = resize_array(a, 2 * na);
    for (int i = 0; i < na; i++) assign_svalue_no_free(&a->item[na + i], &a->item[i]);
    a->ref = 1;
    return a;
  }
  array *r;
  if (a->ref == 1) {
    r = resize_array(a, na + nb);
  } else {
    r = new_array(na + nb);
    for (int i = 0; i < na; i++) assign_svalue_no_free(&r->item[i], &a->item[i]);
    unref_record(a);
  }
  if (b->ref == 1) {
    std::memcpy(&r->item[na], &b->item[0], sizeof(svalue) * nb);
    release_block(b);
  } else {
    for (int i = 0; i < nb; i++) assign_svalue_no_free(&r->item[na + i], &b->item[i]);
    unref_record(b);
  }
  return r;
}

// ------------------------------------------------ subtraction, intersection

namespace {
// An element's sort key: its value word and type, with strings in their
// shared form so that equal texts have equal words.
struct sort_key {
  uint64_t word;
  uint16_t type;
  int index;  // position in the operand
  bool operator<(const sort_key &o) const { return word != o.word ? word < o.word : type < o.type; }
  bool same(const sort_key &o) const { return word == o.word && type == o.type; }
};

uint64_t value_word(const svalue *v) {
  switch (v->type) {
    case SV_INT:
      return static_cast<uint64_t>(static_cast<int64_t>(v->u.number));
    case SV_FLOAT: {
      uint32_t bits;
      std::memcpy(&bits, &v->u.real, sizeof bits);
      return bits;
    }
    default:
      return reinterpret_cast<uintptr_t>(v->u.ptr);
  }
}

// Normalised keys of an operand.  Strings that are not shared are entered
// into the shared table; the references taken are listed in `shared` and
// released by the destructor.
struct key_table {
  std::vector<sort_key> keys;
  std::vector<char *> shared;
  key_table(const key_table &) = delete;
  key_table &operator=(const key_table &) = delete;
  explicit key_table(array *a) {
    keys.reserve(a->size);
    for (int i = 0; i < a->size; i++) {
      svalue *v = &a->item[i];
      check_destructed_svalue(v);
      if (v->type == SV_STRING && (v->subtype & STR_HASHED) != STR_HASHED) {
        char *s = make_shared_string(v->u.string);
        shared.push_back(s);
        keys.push_back({reinterpret_cast<uintptr_t>(s), SV_STRING, i});
      } else {
        keys.push_back({value_word(v), v->type, i});
      }
    }
    std::sort(keys.begin(), keys.end());
  }
  ~key_table() {
    for (char *s : shared) free_string(s);
  }
  bool contains(const sort_key &k) const {
    auto it = std::lower_bound(keys.begin(), keys.end(), k);
    return it != keys.end() && it->same(k);
  }
};
}  // namespace

array *subtract_array(array *a, array *b) {
  if (b->size == 0) {
    free_array(b);
    return own_copy(a);
  }
  if (a->size == 0) {
    free_array(b);
    free_array(a);
    return &the_null_array;
  }
  std::vector<int> kept;
  {
    key_table table(b);
    kept.reserve(a->size);
    for (int i = 0; i < a->size; i++) {
      svalue *v = &a->item[i];
      check_destructed_svalue(v);
      if (v->type == SV_STRING) {
        const char *s = (v->subtype & STR_HASHED) ? v->u.string : findstring(v->u.string);
        if (!s || !table.contains({reinterpret_cast<uintptr_t>(s), SV_STRING, 0}))
          kept.push_back(i);
      } else if (!table.contains({value_word(v), v->type, 0})) {
        kept.push_back(i);
      }
    }
  }
  array *r = &the_null_array;
  if (!kept.empty()) {
    r = new_array(static_cast<int>(kept.size()));
    for (size_t k = 0; k < kept.size(); k++) assign_svalue_no_free(&r->item[k], &a->item[kept[k]]);
  }
  free_array(a);
  free_array(b);
  return r;
}

array *intersect_array(array *a, array *b) {
  if (a->size == 0 || b->size == 0) {
    free_array(a);
    free_array(b);
    return &the_null_array;
  }
  std::vector<int> picked;
  {
    key_table ka(a), kb(b);
    size_t i = 0, j = 0;
    while (i < ka.keys.size() && j < kb.keys.size()) {
      if (kb.keys[j] < ka.keys[i]) {
        j++;
      } else if (kb.keys[j].same(ka.keys[i])) {
        picked.push_back(kb.keys[j].index);
        j++;
      } else {
        i++;
      }
    }
  }
  // An empty intersection is a new empty array.
  array *r = picked.empty() ? &the_null_array : new_array(static_cast<int>(picked.size()));
  for (size_t k = 0; k < picked.size(); k++)
    assign_svalue_no_free(&r->item[k], &b->item[picked[k]]);
  free_array(a);
  free_array(b);
  return r;
}

// ------------------------------------------------------ explode, implode

namespace {

// The last piece of an explode, cut to the maximum string length.
void set_last_piece(svalue *item, const char *from, size_t rest) {
  if (rest > static_cast<size_t>(max_string_length > 0 ? max_string_length : 0))
    rest = max_string_length > 0 ? max_string_length : 0;
  set_string(item, string_copy_n(from, static_cast<int>(rest)), STR_MALLOC);
}

}  // namespace

array *explode_string(const char *str, int slen, const char *del, int dlen) {
  int limit = array_limit();
  if (slen <= 0 || limit <= 0) return &the_null_array;
  if (dlen == 0) {
    int n = slen < limit ? slen : limit;
    array *r = allocate_empty_array(n);
    for (int i = 0; i < n; i++) {
      char *s = int_new_string(1);
      s[0] = str[i];
      s[1] = '\0';
      set_string(&r->item[i], s, STR_MALLOC);
    }
    return r;
  }
  std::string_view text(str, slen), d(del, dlen);
  size_t pos = 0;
  if (text.substr(0, dlen) == d) pos = dlen;  // one leading delimiter is skipped
  if (pos >= text.size()) return &the_null_array;

  // Count the pieces first so the result is allocated once.
  int cuts_allowed = limit - 1;
  if (dlen == 1) {
    const char d0 = del[0];
    const char *from = str + pos, *end = str + slen;
    int pieces = 0;
    for (const char *q = from; q < end; q++) pieces += *q == d0;
    bool tail = end[-1] != d0;
    int cuts = pieces;
    pieces += tail;
    if (pieces <= limit) {
      // Cut at every delimiter, in one pass; pieces are mostly short.
      array *r = allocate_empty_array(pieces);
      const char *q = from;
      for (int i = 0; i < cuts; i++) {
        const char *start = q;
        while (*q != d0) q++;
        set_string(&r->item[i], string_copy_n(start, static_cast<int>(q - start)), STR_MALLOC);
        q++;
      }
      if (tail) set_last_piece(&r->item[cuts], q, static_cast<size_t>(end - q));
      return r;
    }
  }
  int n = 0;
  size_t p = pos;
  while (p < text.size() && n < cuts_allowed) {
    size_t hit = text.find(d, p);
    if (hit == std::string_view::npos) break;
    n++;
    p = hit + dlen;
  }
  bool tail = p < text.size();
  array *r = allocate_empty_array(n + (tail ? 1 : 0));
  p = pos;
  for (int i = 0; i < n; i++) {
    size_t hit = text.find(d, p);
    if (hit == std::string_view::npos || i >= r->size) fatal("Index out of bounds in explode!\n");
    set_string(&r->item[i], string_copy_n(str + p, static_cast<int>(hit - p)), STR_MALLOC);
    p = hit + dlen;
  }
  if (tail) set_last_piece(&r->item[n], str + p, text.size() - p);
  return r;
}

char *implode_string(array *a, const char *del, int dlen) {
  long total = 0;
  int strings = 0;
  for (int i = 0; i < a->size; i++) {
    if (a->item[i].type != SV_STRING) continue;
    total += svalue_strlen(&a->item[i]);
    strings++;
  }
  if (strings == 0) {
    char *s = int_new_string(0);
    s[0] = '\0';
    return s;
  }
  total += static_cast<long>(dlen) * (strings - 1);
  char *r = int_new_string(static_cast<int>(total));
  char *out = r;
  const svalue *v = a->item, *end = a->item + a->size;
  while (v->type != SV_STRING) ++v;
  for (;;) {
    int len = svalue_strlen(v);
    copy_chars(out, v->u.string, static_cast<size_t>(len));
    out += len;
    do ++v;
    while (v < end && v->type != SV_STRING);
    if (v == end) break;
    if (dlen == 1) {
      *out++ = *del;
    } else {
      copy_chars(out, del, static_cast<size_t>(dlen));
      out += dlen;
    }
  }
  *out = '\0';
  return r;
}

void implode_array_with(array *a, value_callback cb, void *context, const svalue *start,
                        svalue *result) {
  int i = 0;
  // The accumulator lives on the stack, so an error frees it.
  if (start) {
    push_svalue(start);
  } else if (a->size == 0) {
    *result = const0;
    return;
  } else {
    push_svalue(&a->item[0]);
    i = 1;
  }
  for (; i < a->size; i++) {
    push_svalue(&a->item[i]);
    svalue *r = cb(context, 2);  // consumes the accumulator and the element
    if (!r) {
      *result = const0;
      return;
    }
    push_svalue(r);
  }
  *result = *sp--;
}

// ------------------------------------------------ callback-driven operations

array *filter_array_with(array *a, value_callback cb, void *context) {
  int n = a->size;
  if (n == 0) return &the_null_array;
  // The flags live in a string on the stack, so an error frees them.
  char *flags = int_new_string(n);
  std::memset(flags, 0, n + 1);
  check_stack(1);
  push_malloced_string(flags);
  int kept = 0;
  for (int i = 0; i < n; i++) {
    push_svalue(&a->item[i]);
    svalue *r = cb(context, 1);
    if (r && !is_zero(r)) {
      flags[i] = 1;
      kept++;
    }
  }
  array *res = allocate_empty_array(kept);
  for (int i = 0, k = 0; i < n; i++)
    if (flags[i]) assign_svalue_no_free(&res->item[k++], &a->item[i]);
  pop_stack();
  return res;
}

array *map_array_with(array *a, value_callback cb, void *context) {
  int n = a->size;
  if (n == 0) return &the_null_array;
  array *res = allocate_array(n);
  check_stack(1);
  push_refed_array(res);  // freed by the unwinding if a call raises an error
  for (int i = 0; i < n; i++) {
    push_svalue(&a->item[i]);
    svalue *r = cb(context, 1);
    if (!r) break;
    assign_svalue(&res->item[i], r);
  }
  sp--;  // the reference moves to the caller
  return res;
}

namespace {
// quickSort as the efuns promise it: pivot in the middle, one
// partition pass, both sides sorted.  The left side is sorted first so the
// comparisons happen in the documented order; the right side loops.
template <class Less>
void q_sort(svalue *v, int lo, int hi, Less &compare) {
  while (lo < hi) {
    std::swap(v[lo], v[(lo + hi) / 2]);
    int last = lo;
    for (int i = lo + 1; i <= hi; i++) {
      if (compare(&v[i], &v[lo]) < 0) {
        ++last;
        std::swap(v[last], v[i]);
      }
    }
    std::swap(v[lo], v[last]);
    q_sort(v, lo, last - 1, compare);
    lo = last + 1;
  }
}

// A private copy with destructed objects turned into 0, pushed on the stack
// so that an error frees it.
array *sortable_copy(array *a) {
  array *r = copy_array(a);
  check_for_destr(r);
  check_stack(1);
  push_refed_array(r);
  return r;
}

int compare_numbers(double x, double y) { return x < y ? -1 : x > y ? 1 : 0; }

int compare_plain(const svalue *x, const svalue *y) {
  switch (x->type) {
    case SV_INT:
      return x->u.number < y->u.number ? -1 : x->u.number > y->u.number ? 1 : 0;
    case SV_FLOAT:
      return compare_numbers(x->u.real, y->u.real);
    default: {
      int c = std::strcmp(x->u.string, y->u.string);  // unsigned bytes
      return c < 0 ? -1 : c > 0 ? 1 : 0;
    }
  }
}
}  // namespace

array *builtin_sort_array(array *a, int dir) {
  if (a->size == 0) return &the_null_array;
  array *r = sortable_copy(a);
  const char *homogeneous =
      "built-in sort_array() can only handle homogeneous arrays of strings/ints/floats/arrays\n";
  uint16_t type = r->item[0].type;
  uint16_t first_type = 0;
  for (int i = 0; i < r->size; i++) {
    const svalue *v = &r->item[i];
    if (v->type != type) error("%s", homogeneous);
    switch (type) {
      case SV_INT:
      case SV_FLOAT:
      case SV_STRING:
        break;
      case SV_ARRAY: {
        if (v->u.arr->size == 0) error("Illegal to have empty array in array for sort_array()\n");
        uint16_t t = v->u.arr->item[0].type;
        if (t != SV_INT && t != SV_FLOAT && t != SV_STRING)
          error(
              "sort_array() cannot handle arrays of arrays whose 1st elems\naren't "
              "strings/ints/floats\n");
        if (i == 0) first_type = t;
        if (t != first_type) error("%s", homogeneous);
        break;
      }
      default:
        error("%s", homogeneous);
    }
  }
  auto compare = [type, dir](const svalue *x, const svalue *y) {
    if (type == SV_ARRAY) {
      x = &x->u.arr->item[0];
      y = &y->u.arr->item[0];
    }
    int c = compare_plain(x, y);
    return dir < 0 ? -c : c;
  };
  q_sort(r->item, 0, r->size - 1, compare);
  sp--;  // the reference moves to the caller
  return r;
}

array *sort_array_with(array *a, value_callback cb, void *context) {
  if (a->size == 0) return &the_null_array;
  array *r = sortable_copy(a);
  auto compare = [cb, context](const svalue *x, const svalue *y) {
    check_stack(2);
    assign_svalue_no_free(++sp, x);
    assign_svalue_no_free(++sp, y);
    svalue *res = cb(context, 2);
    if (!res || res->type != SV_INT) return 0;
    return res->u.number < 0 ? -1 : res->u.number > 0 ? 1 : 0;
  };
  q_sort(r->item, 0, r->size - 1, compare);
  sp--;
  return r;
}

// ------------------------------------------------------------ unique_array

bool sameval(const svalue *a, const svalue *b) {
  if (a->type != b->type) return false;
  switch (a->type) {
    case SV_INT:
      return a->u.number == b->u.number;
    case SV_FLOAT:
      return a->u.real == b->u.real;
    case SV_STRING:
      if ((a->subtype & STR_COUNTED) && (b->subtype & STR_COUNTED) &&
          counted_header(a->u.string)->size != counted_header(b->u.string)->size)
        return false;
      return a->u.string == b->u.string || std::strcmp(a->u.string, b->u.string) == 0;
    default:
      return a->u.ptr == b->u.ptr;
  }
}

namespace {
// The groups being built by one unique_array call.  Calls may nest (a key
// callback may itself call unique_array), so the states form a list whose
// head belongs to the innermost call; the error-handler slot on the stack
// releases the head when an error unwinds past it.
struct unique_group {
  svalue key;
  std::vector<int> members;
};
struct unique_state {
  std::vector<unique_group> groups;
  // Groups by key hash, so that finding a key's group does not walk them all.
  std::unordered_multimap<size_t, int> by_hash;
  unique_state *next;
};

// A hash consistent with sameval: strings by text, numbers by value,
// records by identity.
size_t sameval_hash(const svalue *v) {
  switch (v->type) {
    case SV_STRING:
      return std::hash<std::string_view>{}(std::string_view(v->u.string, svalue_strlen(v)));
    case SV_INT:
      return std::hash<int32_t>{}(v->u.number) ^ SV_INT;
    case SV_FLOAT:
      return v->u.real == 0.0f ? 0 : std::hash<float>{}(v->u.real);  // 0.0 == -0.0
    default:
      return std::hash<void *>{}(v->u.ptr) ^ v->type;
  }
}
unique_state *g_u_list;

void unique_array_error_handler() {
  unique_state *s = g_u_list;
  if (!s) return;
  g_u_list = s->next;
  for (auto &g : s->groups) free_svalue(&g.key);
  delete s;
}
}  // namespace

array *unique_array_with(array *a, value_callback cb, void *context, const svalue *skip) {
  if (a->size == 0) return &the_null_array;
  unique_state *state = new unique_state{{}, {}, g_u_list};
  g_u_list = state;
  check_stack(1);
  ++sp;
  sp->type = SV_ERROR_HANDLER;
  sp->subtype = 0;
  sp->u.error_handler = unique_array_error_handler;
  svalue *handler_slot = sp;

  for (int i = 0; i < a->size; i++) {
    push_svalue(&a->item[i]);
    svalue *key = cb(context, 1);
    if (!key || sameval(key, skip)) continue;
    size_t h = sameval_hash(key);
    unique_group *found = nullptr;
    for (auto [it, end] = state->by_hash.equal_range(h); it != end; ++it) {
      if (sameval(&state->groups[it->second].key, key)) {
        found = &state->groups[it->second];
        break;
      }
    }
    if (!found) {
      state->by_hash.emplace(h, static_cast<int>(state->groups.size()));
      state->groups.push_back({const0, {}});
      found = &state->groups.back();
      assign_svalue_no_free(&found->key, key);
    }
    found->members.push_back(i);
  }
  array *r = allocate_empty_array(static_cast<int>(state->groups.size()));
  for (size_t g = 0; g < state->groups.size(); g++) {
    const auto &members = state->groups[g].members;
    array *group = new_array(static_cast<int>(members.size()));
    for (size_t k = 0; k < members.size(); k++)
      assign_svalue_no_free(&group->item[k], &a->item[members[k]]);
    set_array(&r->item[g], group);
  }
  if (sp != handler_slot) fatal("unique_array: value stack out of step");
  pop_stack();  // runs the handler, which releases the state
  return r;
}

void map_string_with(svalue *str, value_callback cb, void *context) {
  unlink_string_svalue(str);
  unsigned char *s = reinterpret_cast<unsigned char *>(str->u.string);
  int len = svalue_strlen(str);
  for (int i = 0; i < len; i++) {
    push_number(s[i]);
    svalue *r = cb(context, 1);
    if (!r) break;
    // A zero byte would end the string inside its recorded length.
    if (r->type == SV_INT && (r->u.number & 0xff)) s[i] = static_cast<unsigned char>(r->u.number);
  }
}

// ----------------------------------------------------------------- efuns

namespace {
// Replaces the num_arg arguments on the stack by the array (reference taken over).
void return_array(int num_arg, array *r) {
  pop_n_elems(num_arg);
  push_refed_array(r);
}

void return_number(int num_arg, int32_t n) {
  pop_n_elems(num_arg);
  ++sp;
  set_int(sp, n);
}

// map on a string: the efun's descriptor around map_string_with.
void map_string(svalue *arg, int num_arg) {
  function_to_call ftc;
  process_efun_callback(2, &ftc, F_MAP, "Bad argument 3 to map_string.\n");
  map_string_with(arg, efun_callback_thunk, &ftc);
  pop_n_elems(num_arg - 1);  // the changed string is the result
}

// unique_array's key for one pushed element: a function pointer called
// with it, or the named function of the element (which must be an object).
struct unique_key_call {
  function_to_call ftc;  // the pointer's (ftc.fp), or none
  const char *name;
};
svalue *unique_key_thunk(void *context, int n) {
  unique_key_call *k = static_cast<unique_key_call *>(context);
  if (k->ftc.fp) return efun_callback_thunk(&k->ftc, n);
  function_to_call ftc{nullptr, nullptr, nullptr, 0, nullptr};
  check_destructed_svalue(sp);
  if (sp->type != SV_OBJECT) {
    pop_stack();
    return nullptr;
  }
  ftc.ob = sp->u.ob;
  ftc.name = k->name;
  pop_stack();  // the array being grouped still holds the object
  return call_efun_callback(&ftc, 0);
}
}  // namespace

void f_allocate() {
  array *a = allocate_array(sp->u.number);
  set_array(sp, a);
}

void f_explode() {
  svalue *text = sp - 1;
  array *r = explode_string(text->u.string, svalue_strlen(text), sp->u.string, svalue_strlen(sp));
  return_array(2, r);
}

void f_implode() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  array *a = check_for_destr(arg[0].u.arr);
  if (arg[1].type == SV_STRING) {
    if (num_arg == 3) error("Third argument to implode() is illegal with implode(array, string)\n");
    char *s = implode_string(a, arg[1].u.string, svalue_strlen(&arg[1]));
    pop_2_elems();
    push_malloced_string(s);
    return;
  }
  function_to_call ftc{nullptr, arg[1].u.fp, nullptr, 0, nullptr};
  prepare_pointer_callback(&ftc);
  svalue result;
  implode_array_with(a, efun_callback_thunk, &ftc, num_arg == 3 ? &arg[2] : nullptr, &result);
  pop_n_elems(num_arg);
  *++sp = result;
}

void f_filter() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  if (arg->type == SV_MAPPING) {
    filter_mapping();
    return;
  }
  function_to_call ftc;
  process_efun_callback(2, &ftc, F_FILTER);
  return_array(num_arg, filter_array_with(arg->u.arr, efun_callback_thunk, &ftc));
}

void f_map() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  if (arg->type == SV_MAPPING) {
    map_mapping();
    return;
  }
  if (arg->type == SV_STRING) {
    map_string(arg, num_arg);
    return;
  }
  function_to_call ftc;
  process_efun_callback(2, &ftc, F_MAP);
  return_array(num_arg, map_array_with(arg->u.arr, efun_callback_thunk, &ftc));
}

void f_member_array() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  int start = 0;
  if (num_arg > 2) {
    if (arg[2].type != SV_INT || arg[2].u.number < 0) bad_arg(3, F_MEMBER_ARRAY);
    start = arg[2].u.number;
  }
  svalue *item = &arg[0];
  check_destructed_svalue(item);
  if (arg[1].type == SV_STRING) {
    if (item->type != SV_INT) bad_arg(1, F_MEMBER_ARRAY);
    int len = svalue_strlen(&arg[1]);
    if (start > len) error("Index to start search from in member_array() is > string length.\n");
    const char *s = arg[1].u.string;
    // Searching for 0 finds the terminating position.
    const void *hit = std::memchr(s + start, item->u.number & 0xff, len - start + 1);
    return_number(num_arg, hit ? static_cast<int32_t>(static_cast<const char *>(hit) - s) : -1);
    return;
  }
  array *a = arg[1].u.arr;
  int found = -1;
  for (int i = start; i < a->size; i++) {
    svalue *v = &a->item[i];
    check_destructed_svalue(v);
    if (v->type != item->type || v->type == SV_CLASS) continue;
    if (sameval(v, item)) {
      found = i;
      break;
    }
  }
  return_number(num_arg, found);
}

void f_sort_array() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  array *r;
  if (arg[1].type == SV_INT) {
    r = builtin_sort_array(arg->u.arr, arg[1].u.number);
  } else {
    function_to_call ftc;
    process_efun_callback(2, &ftc, F_SORT_ARRAY);
    r = sort_array_with(arg->u.arr, efun_callback_thunk, &ftc);
  }
  return_array(num_arg, r);
}

void f_unique_array() {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  unique_key_call k{{nullptr, nullptr, nullptr, 0, nullptr}, nullptr};
  if (arg[1].type == SV_FUNCTION) {
    k.ftc.fp = arg[1].u.fp;
    prepare_pointer_callback(&k.ftc);
  } else {
    k.name = arg[1].u.string;
  }
  array *r = unique_array_with(arg->u.arr, unique_key_thunk, &k, num_arg == 3 ? &arg[2] : &const0);
  return_array(num_arg, r);
}

void f_sizeof() {
  int32_t n = 0;
  switch (sp->type) {
    case SV_ARRAY:
      n = sp->u.arr->size;
      break;
    case SV_MAPPING:
      n = sp->u.map->count;
      break;
    case SV_BUFFER:
      n = sp->u.buf->size;
      break;
    case SV_CLASS:
      n = sp->u.cls->size;
      break;
    case SV_STRING:
      n = svalue_strlen(sp);
      break;
  }
  free_svalue(sp);
  set_int(sp, n);
}
