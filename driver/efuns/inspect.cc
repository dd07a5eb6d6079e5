// Inspection efuns: deep copies and reference counts of values, and what
// LPC code may learn about an object's program (its functions, variables
// and inherits, where a function is defined, whether the program can be
// replaced, the sizes of its parts) and the by-name access to the current
// object's variables.
//
// An object that is swapped out has its program brought back first, except
// where a swapped-out object is answered without it (inherits' named
// object, the inherit lists).
#include "efuns/inspect.h"

#include <cstring>
#include <string>

#include "base/error.h"
#include "bytecode/types.h"
#include "compiler/program.h"
#include "efuns/efun_table.h"
#include "interpreter/interpret.h"
#include "objects/object.h"
#include "objects/simulate.h"
#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

constexpr int MAX_COPY_DEPTH = 100;

// The flags of function-table entries that are not the program's own code
// for replaceable(): inherited, undefined, prototype, alias.
constexpr uint16_t NOT_OWN_FUNCTION = FUNC_INHERITED | FUNC_UNDEFINED | FUNC_PROTOTYPE | FUNC_ALIAS;

void swap_in(object *ob) {
  if ((ob->flags & O_SWAPPED) && swap_in_hook) swap_in_hook(ob);
}

void set_value(svalue *to, uint16_t type, void *record) {
  to->type = type;
  to->subtype = 0;
  to->u.ptr = record;
}

void set_string(svalue *to, const std::string &text) {
  set_string(to, string_copy_n(text.data(), static_cast<int>(text.size())), STR_MALLOC);
}

void set_shared(svalue *to, char *shared) { set_string(to, ref_string(shared), STR_SHARED); }

void deep_copy(svalue *to, const svalue *from, int depth);

// The members of an array or a class, copied into a new record of the kind.
template <typename Record, Record *(*Allocate)(int)>
void copy_items(svalue *to, uint16_t type, const Record *from, int depth) {
  Record *c = Allocate(from->size);
  set_value(to, type, c);
  for (int i = 0; i < from->size; i++) deep_copy(&c->item[i], &from->item[i], depth + 1);
}

// Copies from into the uninitialised slot `to`.  Each new aggregate is
// stored in its slot before its members are copied, so that an error deep
// inside leaves everything made so far reachable from the value stack and
// freed by the unwinding.
void deep_copy(svalue *to, const svalue *from, int depth) {
  if ((from->type & (SV_ARRAY | SV_CLASS | SV_MAPPING)) && depth > MAX_COPY_DEPTH)
    error("Mappings, arrays and/or classes nested too deep (%d) for copy()\n", MAX_COPY_DEPTH);
  switch (from->type) {
    case SV_ARRAY:
      copy_items<array, allocate_array>(to, SV_ARRAY, from->u.arr, depth);
      return;
    case SV_CLASS:
      copy_items<class_value, allocate_class_by_size>(to, SV_CLASS, from->u.cls, depth);
      return;
    case SV_MAPPING: {
      mapping *m = from->u.map;
      mapping *c = allocate_mapping(0);
      set_value(to, SV_MAPPING, c);
      for (uint64_t b = 0; b <= m->mask; b++)
        for (map_node *n = m->table[b]; n; n = n->next) {
          svalue key = n->key;  // already in the stored (shared) form
          svalue *place = find_for_insert(c, &key, 1);
          deep_copy(place, &n->value, depth + 1);
        }
      return;
    }
    default:
      assign_svalue_no_free(to, from);
      return;
  }
}

// The function-table entries functions() and replaceable() look at: every
// one but a final compiler initializer (a name beginning with "#").
int listed_functions(const program *prog) {
  int n = prog->num_functions;
  if (n > 0) {
    const function_def *last = find_function_definition(prog, n - 1, nullptr);
    if (last && last->name[0] == '#') n--;
  }
  return n;
}

// Class types print with the names of the program that declares them.
const program *class_names_of = nullptr;
const char *class_name_in_program(int index) {
  const program *p = class_names_of;
  if (!p || index >= p->num_classes) return nullptr;
  return p->strings[p->classes[index].name];
}
std::string type_text(const program *prog, int type) {
  const program *saved_prog = class_names_of;
  const char *(*saved_hook)(int) = type_class_name;
  class_names_of = prog;
  type_class_name = class_name_in_program;
  std::string text = get_type_name(type);
  type_class_name = saved_hook;
  class_names_of = saved_prog;
  return text;
}

// One entry of functions(ob, 1): name, argument count, type text of the
// function, type text of each argument (0 each when none were kept).
array *function_details(const program *prog, int index) {
  const program *dp = prog;
  const function_def *def = find_function_definition(prog, index, &dp);
  int num_arg = def ? find_func_entry(dp, def->function_index).def.num_arg : 0;
  array *d = allocate_array(3 + num_arg);
  if (!def) return d;
  set_shared(&d->item[0], def->name);
  d->item[1].u.number = num_arg;  // the elements start as the integer 0
  set_string(&d->item[2],
             type_text(dp, def->type | (prog->function_flags[index] & DECL_MODIFIER_MASK)));
  const uint16_t *arg_types = nullptr;
  if (dp->argument_types && dp->argument_type_index) {
    uint16_t at = dp->argument_type_index[def - dp->function_defs];
    if (at != NO_ARGUMENT_TYPES) arg_types = dp->argument_types + at;
  }
  for (int k = 0; k < num_arg && arg_types; k++)
    set_string(&d->item[3 + k], type_text(dp, arg_types[k]));
  return d;
}

// Fills the variables of prog, stored from slot `base` of an object, into
// the result in storage order; mods are the modifiers of the inherits on the
// way down.
void list_variables(const program *prog, array *out, int base, int mods, bool detail) {
  for (int i = 0; i < prog->num_inherits; i++) {
    const inherit &inh = prog->inherits[i];
    list_variables(inh.prog, out, base + inh.variable_index_offset, mods | inh.type_mod, detail);
  }
  int own_start = base + prog->num_variables_total - prog->num_variables_defined;
  for (int k = 0; k < prog->num_variables_defined; k++) {
    int slot = own_start + k;
    if (slot < 0 || slot >= out->size) continue;
    svalue *to = &out->item[slot];
    free_svalue(to);
    if (!detail) {
      set_shared(to, prog->variable_names[k]);
      continue;
    }
    int type = prog->variable_types[k] | mods;
    if (type & DECL_PUBLIC) type &= ~DECL_PRIVATE;
    array *d = allocate_array(2);
    set_value(to, SV_ARRAY, d);
    set_shared(&d->item[0], prog->variable_names[k]);
    set_string(&d->item[1], type_text(prog, type));
  }
}

// 1: prog inherits target (at any depth); 2: it inherits another program
// of the same name first; 0: neither.  Depth first, in inherit order.
int search_inherits(const program *prog, const program *target) {
  for (int i = 0; i < prog->num_inherits; i++) {
    const program *p = prog->inherits[i].prog;
    if (p == target) return 1;
    if (std::strcmp(p->name, target->name) == 0) return 2;
    if (int found = search_inherits(p, target)) return found;
  }
  return 0;
}

// The variable slot of the current object that the name stands for, or the
// error.  The last slot of that name (the most derived program's) wins.
int variable_slot(const char *name) {
  const program *prog = current_object->prog;
  for (int i = prog->num_variables_total - 1; i >= 0; i--) {
    const char *v = variable_name(prog, i);
    if (v && std::strcmp(v, name) == 0) return i;
  }
  error("No variable named '%s'!\n", name);
}

// The byte sizes of the parts of a program record, in block order.
struct program_sizes {
  long header = 0, code = 0, functions = 0, strings = 0, variables = 0, classes = 0, inherits = 0,
       saved_types = 0, total = 0;

  void add(const program *p) {
    auto at = [](const void *q) { return reinterpret_cast<const char *>(q); };
    const char *end = at(p) + p->total_size;
    const char *inh = p->inherits ? at(p->inherits) : end;
    long types = p->argument_types ? at(p->function_entries) - at(p->argument_types) : 0;
    header += at(p->code) - at(p);
    code += at(p->function_defs) - at(p->code);
    saved_types += types;
    functions += at(p->classes) - at(p->function_defs) - types;
    classes += at(p->strings) - at(p->classes);
    strings += at(p->variable_names) - at(p->strings);
    variables += inh - at(p->variable_names);
    inherits += end - inh;
    total += p->total_size;
  }
};

// The result on top of the stack takes the place of the argument below it.
void drop_value_below_top() {
  free_svalue(sp - 1);
  sp[-1] = *sp;
  sp--;
}

// Replaces the object on the stack by one of its inherit lists; a
// swapped-out object has none.
void replace_by_inherit_list(array *(*list_of)(const program *)) {
  object *ob = sp->u.ob;
  array *a = &the_null_array;
  if (!(ob->flags & O_SWAPPED)) a = list_of(ob->prog);
  if (a == &the_null_array) ref_record(a);
  free_svalue(sp);
  set_value(sp, SV_ARRAY, a);
}

}  // namespace

void f_copy() {
  check_stack(1);
  ++sp;
  *sp = const0;
  deep_copy(sp, sp - 1, 1);
  drop_value_below_top();
}

void f_refs() {
  int32_t n = -1;
  if (sp->type & SV_REFED) n = record_ref(sp->u.ptr) - 1;
  free_svalue(sp);
  *sp = const0;
  sp->u.number = n;
}

void f_functions() {
  int detail = sp->u.number;
  object *ob = sp[-1].u.ob;
  pop_stack();
  swap_in(ob);
  const program *prog = ob->prog;
  int n = listed_functions(prog);
  array *a = allocate_array(n);
  push_refed_array(a);
  for (int i = 0; i < n; i++) {
    if (detail) {
      set_value(&a->item[i], SV_ARRAY, function_details(prog, i));
      continue;
    }
    const function_def *def = find_function_definition(prog, i, nullptr);
    if (def) set_shared(&a->item[i], def->name);
  }
  drop_value_below_top();  // the object argument
}

void f_variables() {
  int detail = sp->u.number;
  object *ob = sp[-1].u.ob;
  pop_stack();
  swap_in(ob);
  const program *prog = ob->prog;
  array *a = allocate_array(prog->num_variables_total);
  push_refed_array(a);
  list_variables(prog, a, 0, 0, detail != 0);
  drop_value_below_top();
}

void f_inherits() {
  object *ob = sp->u.ob;
  object *named = find_object2(sp[-1].u.string);
  int result = 0;
  if (named && !(named->flags & (O_SWAPPED | O_DESTRUCTED))) {
    swap_in(ob);
    result = search_inherits(ob->prog, named->prog);
  }
  pop_2_elems();
  push_number(result);
}

void f_function_exists() {
  int num_arg = st_num_arg;
  svalue *args = sp - num_arg + 1;
  object *ob = num_arg >= 2 ? args[1].u.ob : current_object;
  int flag = num_arg >= 3 ? args[2].u.number : 0;
  std::string where;
  char *shared = findstring(args[0].u.string);
  if (ob && !(ob->flags & O_DESTRUCTED) && shared) {
    swap_in(ob);
    program *dp = nullptr;
    int idx = 0, fio = 0, vio = 0;
    // Static and private functions are hidden from other objects unless
    // the flag asks for every function.
    if (find_function_by_name(ob->prog, shared, dp, idx, fio, vio) &&
        (flag || ob == current_object ||
         !(dp->function_flags[idx] & (DECL_STATIC | DECL_PRIVATE)))) {
      where = std::string("/") + dp->name;
      if (where.size() >= 2 && where.compare(where.size() - 2, 2, ".c") == 0)
        where.resize(where.size() - 2);
    }
  }
  pop_n_elems(num_arg);
  if (where.empty())
    push_number(0);
  else
    push_malloced_string(string_copy_n(where.data(), static_cast<int>(where.size())));
}

void f_store_variable() {
  int slot = variable_slot(sp[-1].u.string);
  assign_svalue(&current_object->variables[slot], sp);
  pop_2_elems();
}

void f_fetch_variable() {
  int slot = variable_slot(sp->u.string);
  svalue value;
  assign_svalue_no_free(&value, &current_object->variables[slot]);
  free_svalue(sp);
  *sp = value;
}

void f_replaceable() {
  int num_arg = st_num_arg;
  svalue *args = sp - num_arg + 1;
  object *ob = args[0].u.ob;
  const array *names = num_arg >= 2 ? args[1].u.arr : nullptr;
  swap_in(ob);
  const program *prog = ob->prog;
  int result = 1;
  for (int i = listed_functions(prog) - 1; i >= 0 && result; i--) {
    if (prog->function_flags[i] & NOT_OWN_FUNCTION) continue;
    const function_def *def = find_function_definition(prog, i, nullptr);
    if (!def) continue;
    bool named = false;
    if (!names) {
      named = std::strcmp(def->name, "create") == 0;
    } else {
      for (int k = 0; k < names->size && !named; k++) {
        const svalue *n = &names->item[k];
        named = n->type == SV_STRING && n->subtype == STR_SHARED && n->u.string == def->name;
      }
    }
    if (!named) result = 0;
  }
  pop_n_elems(num_arg);
  push_number(result);
}

void f_deep_inherit_list() { replace_by_inherit_list(deep_inherit_list_of); }

void f_shallow_inherit_list() { replace_by_inherit_list(shallow_inherit_list_of); }

void f_program_info() {
  program_sizes sizes;
  if (st_num_arg == 1) {
    object *ob = sp->u.ob;
    swap_in(ob);
    sizes.add(ob->prog);
    pop_stack();
  } else {
    for (object *ob = obj_list; ob; ob = ob->next_all)
      if (!(ob->flags & (O_SWAPPED | O_CLONE | O_DESTRUCTED))) sizes.add(ob->prog);
  }
  outbuf out;
  outbuf_zero(&out);
  outbuf_addv(&out, "\nheader size: %ld\n", sizes.header);
  outbuf_addv(&out, "code size: %ld\n", sizes.code);
  outbuf_addv(&out, "function size: %ld\n", sizes.functions);
  outbuf_addv(&out, "string size: %ld\n", sizes.strings);
  outbuf_addv(&out, "var size: %ld\n", sizes.variables);
  outbuf_addv(&out, "class size: %ld\n", sizes.classes);
  outbuf_addv(&out, "inherit size: %ld\n", sizes.inherits);
  outbuf_addv(&out, "saved type size: %ld\n\n", sizes.saved_types);
  outbuf_addv(&out, "total size: %ld\n", sizes.total);
  outbuf_push(&out);
}
