// Fuzz target: the text encoding of values.  The first byte chooses the use
// of the rest:
//   even: the rest is decoded as text, by restore_svalue and through the
//         restore_variable efun on the value stack; what decodes is saved
//         and decoded again, and must come back the same;
//   odd:  the rest is a little program that builds a value (integers,
//         floats, strings of any bytes, arrays, mappings, classes, objects,
//         shared references); the value is saved, restored, saved and
//         restored again, and the two restored values must be equal.
// Any mismatch aborts, so the fuzzer keeps the input.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "objects/save_value.h"
#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"

namespace {

struct fake_object {
  uint16_t ref;
  uint16_t flags;
};
fake_object the_object{60000, 0};  // never reaches a count of 0

std::string last_texts;  // the texts of the current round trip, for the report

[[noreturn]] void mismatch(const char *what) {
  fprintf(stderr, "restore_fuzz: %s\n%s", what, last_texts.c_str());
  abort();
}

bool same_value(const svalue *a, const svalue *b);

int collect_entry(mapping *, map_node *node, void *data) {
  static_cast<std::vector<map_node *> *>(data)->push_back(node);
  return 0;
}

// Aggregate keys are told apart by identity, so a restored copy is found
// only by comparing every entry.
bool same_mapping(mapping *a, mapping *b) {
  if (a->count != b->count) return false;
  std::vector<map_node *> na, nb;
  mapTraverse(a, collect_entry, &na);
  mapTraverse(b, collect_entry, &nb);
  std::vector<bool> used(nb.size());
  for (map_node *x : na) {
    bool found = false;
    for (size_t i = 0; i < nb.size() && !found; i++) {
      if (used[i] || !same_value(&x->key, &nb[i]->key) || !same_value(&x->value, &nb[i]->value))
        continue;
      used[i] = found = true;
    }
    if (!found) return false;
  }
  return true;
}

// Equality of two restored values: the same kinds, texts and numbers,
// mappings with the same entries whatever their order.
bool same_value(const svalue *a, const svalue *b) {
  if (a->type != b->type) return false;
  switch (a->type) {
    case SV_INT:
      return a->u.number == b->u.number;
    case SV_FLOAT:
      return a->u.real == b->u.real;
    case SV_STRING: {
      int la = svalue_strlen(a), lb = svalue_strlen(b);
      return la == lb && memcmp(a->u.string, b->u.string, static_cast<size_t>(la)) == 0;
    }
    case SV_ARRAY:
    case SV_CLASS: {
      int n = a->type == SV_ARRAY ? a->u.arr->size : a->u.cls->size;
      int m = b->type == SV_ARRAY ? b->u.arr->size : b->u.cls->size;
      if (n != m) return false;
      const svalue *ia = a->type == SV_ARRAY ? a->u.arr->item : a->u.cls->item;
      const svalue *ib = b->type == SV_ARRAY ? b->u.arr->item : b->u.cls->item;
      for (int i = 0; i < n; i++)
        if (!same_value(&ia[i], &ib[i])) return false;
      return true;
    }
    case SV_MAPPING:
      return same_mapping(a->u.map, b->u.map);
    default:
      return false;  // nothing else comes out of a restore
  }
}

// Saves v; returns false when it nests too deep to be saved.
bool save(const svalue *v, std::string *text) {
  char *t;
  try {
    t = save_variable(v);
  } catch (const lpc_error_unwind &) {
    return false;
  }
  *text = t;
  free_malloced_string(t);
  return true;
}

// Decodes text; returns the error bits.
int restore(const std::string &text, svalue *v) {
  std::string copy = text;
  char *cursor = copy.data();
  return restore_svalue(&cursor, v);
}

// v was decoded without an error.  Its saved text must decode; floats are cut
// to six digits then, so from there on a save and a decode must give an
// equal value, and (mapping order apart) the same text.
void check_round_trip(const svalue *v) {
  std::string t1, t2, t3;
  if (!save(v, &t1)) mismatch("a decoded value cannot be saved");
  last_texts = "first: " + t1 + "\n";
  svalue v2, v3;
  if (restore(t1, &v2) != 0) mismatch("a saved value does not decode");
  if (!save(&v2, &t2)) mismatch("a restored value cannot be saved");
  last_texts += "second: " + t2 + "\n";
  if (restore(t2, &v3) != 0) mismatch("a saved value does not decode again");
  if (!same_value(&v2, &v3)) mismatch("a restored value changed in a round trip");
  if (!save(&v3, &t3)) mismatch("a restored value cannot be saved again");
  if (t2.find("([") == std::string::npos && t2 != t3)
    mismatch("a round trip changed the saved text");
  free_svalue(&v2);
  free_svalue(&v3);
}

void decode_text(const uint8_t *data, size_t size) {
  std::string text(reinterpret_cast<const char *>(data), size);
  text = text.substr(0, strnlen(text.c_str(), text.size()));  // texts end at a NUL
  svalue v;
  int bits;
  try {
    bits = restore(text, &v);
  } catch (const lpc_error_unwind &) {
    return;  // a mapping over the size limit
  }
  if (bits == 0) {
    check_round_trip(&v);
    free_svalue(&v);
  } else if (v.type != SV_INT || v.u.number != 0) {
    mismatch("a failed decode left a value");
  }

  // The efun works on a private copy: the argument is unchanged.
  svalue *before = sp;
  ++sp;
  sp->type = SV_STRING;
  sp->subtype = STR_MALLOC;
  sp->u.string = string_copy_n(text.data(), static_cast<int>(text.size()));
  char *arg = sp->u.string;
  ref_counted_string(arg);
  st_num_arg = 1;
  try {
    f_restore_variable();
    if (bits != 0) mismatch("the efun accepted a text restore_svalue refused");
    pop_stack();
  } catch (const lpc_error_unwind &) {
    if (bits == 0) mismatch("the efun refused a text restore_svalue accepted");
    pop_stack();
  }
  if (sp != before) mismatch("the efun left the stack unbalanced");
  if (text != arg) mismatch("the efun changed its argument");
  free_malloced_string(arg);
}

// --- building values ----------------------------------------------------------

struct builder {
  const uint8_t *p, *end;
  std::vector<svalue> stack;
  std::vector<size_t> weight;  // encoded elements, counting shared parts each time

  bool more() const { return p < end; }
  uint8_t byte() { return p < end ? *p++ : 0; }
  uint32_t word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; i++) w = w << 8 | byte();
    return w;
  }
  void push(svalue v, size_t w) {
    stack.push_back(v);
    weight.push_back(w);
  }
  // Takes the top n values (n cut to what there is), oldest first.
  size_t take(size_t n, std::vector<svalue> &out) {
    if (n > stack.size()) n = stack.size();
    size_t w = 0;
    out.assign(stack.end() - static_cast<long>(n), stack.end());
    for (size_t i = weight.size() - n; i < weight.size(); i++) w += weight[i];
    stack.resize(stack.size() - n);
    weight.resize(weight.size() - n);
    return w;
  }

  void step() {
    constexpr size_t MAX_STACK = 64, MAX_WEIGHT = 2000;
    uint8_t op = byte();
    if (stack.size() >= MAX_STACK && op % 8 < 3) op = 3;
    svalue v{};
    std::vector<svalue> items;
    switch (op % 8) {
      case 0:
        v.type = SV_INT;
        v.u.number = static_cast<int32_t>(word());
        push(v, 1);
        return;
      case 1: {
        uint32_t bits = word();
        float f;
        memcpy(&f, &bits, sizeof f);
        if (!std::isfinite(f)) f = 0.5f;  // infinities have no encoding that reads back
        v.type = SV_FLOAT;
        v.u.real = f;
        push(v, 1);
        return;
      }
      case 2: {
        size_t len = byte();
        std::string s;
        for (size_t i = 0; i < len && more(); i++) {
          char c = static_cast<char>(byte());
          s += c ? c : '"';  // texts hold no NUL
        }
        v.type = SV_STRING;
        v.subtype = (op & 8) ? STR_SHARED : STR_MALLOC;
        v.u.string = (op & 8) ? make_shared_string_n(s.data(), static_cast<int>(s.size()))
                              : string_copy_n(s.data(), static_cast<int>(s.size()));
        push(v, 1);
        return;
      }
      case 3:
      case 5: {
        size_t w = take(byte() % 17, items);
        if (op % 8 == 3) {
          array *a = allocate_empty_array(static_cast<int>(items.size()));
          for (size_t i = 0; i < items.size(); i++) a->item[i] = items[i];
          v.type = SV_ARRAY;
          v.u.arr = a;
        } else {
          class_value *c = allocate_class_by_size(static_cast<int>(items.size()));
          for (size_t i = 0; i < items.size(); i++) c->item[i] = items[i];
          v.type = SV_CLASS;
          v.u.cls = c;
        }
        push(v, w + 1);
        return;
      }
      case 4: {
        size_t w = take(2 * (byte() % 9), items);
        if (items.size() % 2) {
          free_svalue(&items[0]);
          items.erase(items.begin());
        }
        mapping *m = allocate_mapping(static_cast<int>(items.size() / 2));
        for (size_t i = 0; i < items.size(); i += 2) {
          svalue *place = find_for_insert(m, &items[i], 1);
          *place = items[i + 1];
          free_svalue(&items[i]);
        }
        v.type = SV_MAPPING;
        v.u.map = m;
        push(v, w + 1);
        return;
      }
      case 6:
        the_object.ref++;
        v.type = SV_OBJECT;
        v.u.ob = reinterpret_cast<object *>(&the_object);
        push(v, 1);
        return;
      case 7:
        if (stack.empty() || weight.back() * 2 > MAX_WEIGHT) return;
        v = stack.back();
        if (v.type & SV_REFED) ref_record(v.u.ptr);
        if (v.type == SV_STRING) {
          v.subtype = STR_SHARED;
          v.u.string = make_shared_string(stack.back().u.string);
        }
        push(v, weight.back());
        return;
    }
  }
};

void build_and_round_trip(const uint8_t *data, size_t size) {
  builder b{data, data + size, {}, {}};
  for (int steps = 0; b.more() && steps < 4096; steps++) b.step();
  if (b.stack.empty()) return;
  svalue top = b.stack.back();
  b.stack.pop_back();
  for (svalue &v : b.stack) free_svalue(&v);

  std::string t1;
  if (save(&top, &t1)) {
    svalue v2;
    int bits = restore(t1, &v2);
    last_texts = "built: " + t1 + "\n";
    if (bits != 0) mismatch("a built value does not decode from its saved text");
    check_round_trip(&v2);
    free_svalue(&v2);
  }
  free_svalue(&top);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzz::init_driver();
  sp = start_of_stack - 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  fuzz::value_counts before = fuzz::value_counts::now();
  if (data[0] & 1) {
    build_and_round_trip(data + 1, size - 1);
  } else {
    decode_text(data + 1, size - 1);
  }
  fuzz::check_counts(before, "restore_fuzz");
  return 0;
}
