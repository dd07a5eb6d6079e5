// The evaluator: the byte-code loop with its evaluation budget, efun
// dispatch, control flow, the control stack and calls between functions,
// the apply cache and the driver's entry points into LPC (apply and
// friends), and the efuns that inspect the call chain.
#include "interpreter/interpret.h"

#include <sys/time.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/clock.h"
#include "base/debug.h"
#include "base/fatal.h"
#include "bytecode/instrs.h"
#include "compiler/program.h"
#include "efuns/efun_table.h"
#include "interpreter/compiled.h"
#include "interpreter/eoperators.h"
#include "interpreter/errors.h"
#include "interpreter/function.h"
#include "interpreter/sscanf.h"
#include "efuns/parse.h"
#include "values/array.h"
#include "values/class.h"
#include "values/mapping.h"
#include "values/stralloc.h"

// ------------------------------------------------------------ the registers
const unsigned char *pc;
svalue *fp;
namespace {
// One guard frame below the stack keeps `csp` inside the array when empty.
control_frame control_stack_storage[CONTROL_STACK_SIZE + CONTROL_STACK_RESERVE + 1];
}  // namespace
control_frame *const control_stack = control_stack_storage + 1;
control_frame *const control_stack_normal_limit = control_stack + CONTROL_STACK_SIZE - 1;
control_frame *const control_stack_reserved_limit =
    control_stack_normal_limit + CONTROL_STACK_RESERVE;
control_frame *control_stack_limit = control_stack_normal_limit;
control_frame *csp = control_stack_storage;
program *current_prog;
object *current_object;
object *previous_ob;
object *command_giver;
object *current_interactive;
unsigned short caller_type;
unsigned short call_origin;
int function_index_offset;
int variable_index_offset;
int eval_cost = 1000000;
volatile std::sig_atomic_t eval_stop_requested;
bool eval_shortcuts = true;
int max_cost = 1000000;
svalue apply_ret_value = {SV_INT, 0, {0}};

object *master_ob;
object *simul_efun_ob;
object *current_heart_beat;
int *simul_efun_index;
int num_simul_efun;

unsigned long apply_low_call_others;
unsigned long apply_low_cache_hits;
unsigned long apply_low_slots_used;
unsigned long apply_low_collisions;

void reset_interpreter_registers(int first) {
  if (first) {
    sp = start_of_stack - 1;
  } else {
    while (sp >= start_of_stack) free_svalue(sp--);
    free_svalue(&apply_ret_value);
    free_svalue(&catch_value);
  }
  apply_ret_value = const0;
  catch_value = const1;
  csp = control_stack - 1;
  control_stack_limit = control_stack_normal_limit;
  end_of_stack = end_of_stack_normal;
  pc = nullptr;
  fp = nullptr;
  current_prog = nullptr;
  current_object = nullptr;
  previous_ob = nullptr;
  command_giver = nullptr;
  current_interactive = nullptr;
  current_heart_beat = nullptr;
  caller_type = 0;
  call_origin = 0;
  function_index_offset = 0;
  variable_index_offset = 0;
  num_varargs = 0;
  st_num_arg = 0;
  too_deep_error = 0;
  max_eval_error = 0;
  num_error = 0;
  num_mudlib_error = 0;
  current_error_context = nullptr;
  eval_cost = max_cost;
}

// ------------------------------------------------------------ control stack
void too_deep_recursion() {
  too_deep_error = 1;
  error("Too deep recursion.\n");
}

// ------------------------------------------------------------ functions
int resolve_function(program *&prog, int index, int &fio, int &vio) {
  // Bounded by the inheritance depth; each step moves to an inherited program.
  while (prog->function_flags[index] & FUNC_INHERITED) {
    runtime_function_u e = find_func_entry(prog, index);
    const inherit *ih = &prog->inherits[e.inh.inherit];
    fio += ih->function_index_offset;
    vio += ih->variable_index_offset;
    prog = ih->prog;
    index = e.inh.function_index;
  }
  return index;
}

const char *program_function_name(program *prog, int index) {
  if (!prog) return nullptr;
  const function_def *d = find_function_definition(prog, index, nullptr);
  return d ? d->name : nullptr;
}

const char *function_name(program *prog, int index) {
  const char *name = program_function_name(prog, index);
  return name ? name : "<unknown>";
}

namespace {

// Lays out the frame of own function `index` of `prog`: n arguments are on
// the stack (csp->num_local_variables).  Returns the code address.
// Pushes the l locals of frame f, the one on top of the control stack,
// over its a arguments, which are on the stack, and makes it the running
// frame.
inline void lay_out_locals(control_frame *f, int a, int l) {
  check_stack(l);
  svalue *s = sp;
  for (int i = 0; i < l; ++i) *++s = const0u;
  sp = s;
  f->num_local_variables = a + l;
  fp = s - (a + l) + 1;
}

inline unsigned layout_frame(program *prog, int index) {
  runtime_function_u e = find_func_entry(prog, index);
  int a = e.def.num_arg;
  int l = e.def.num_local;
  int n = csp->num_local_variables;
  if (n == a && !(prog->function_flags[index] & FUNC_TRUE_VARARGS)) {
    // The common case: exactly the declared arguments.
    lay_out_locals(csp, a, l);
    return prog->function_defs[e.def.def_index].address;
  }
  if ((prog->function_flags[index] & FUNC_TRUE_VARARGS) && a > 0) {
    if (n >= a) {
      int k = n - a + 1;
      array *rest = allocate_empty_array(k);
      if (k == 0) {
        push_array(rest);
      } else {
        std::memcpy(static_cast<void *>(rest->item), sp - k + 1, sizeof(svalue) * k);
        sp -= k;
        push_refed_array(rest);
      }
    } else {
      check_stack(a - n + l);
      for (int i = n; i < a - 1; ++i) *++sp = const0u;
      push_array(&the_null_array);
    }
  } else if (n < a) {
    check_stack(a - n + l);
    for (int i = n; i < a; ++i) *++sp = const0u;
  } else if (n > a) {
    pop_n_elems(n - a);
  }
  lay_out_locals(csp, a, l);
  return prog->function_defs[e.def.def_index].address;
}

// Makes function `index` of `prog`, reached with the function and variable
// offsets fio and vio, the one the frame on top of the control stack runs,
// and lays out that frame.  Returns where its code starts.
inline const unsigned char *enter_function(program *prog, int index, int fio, int vio) {
  index = resolve_function(prog, index, fio, vio);
  current_prog = prog;
  function_index_offset = fio;
  variable_index_offset = vio;
  csp->target.index = index;
  return prog->code + layout_frame(prog, index);
}

}  // namespace

void setup_new_frame(int index) { pc = enter_function(current_prog, index, 0, 0); }

void setup_inherited_frame(int index) {
  pc = enter_function(current_prog, index, function_index_offset, variable_index_offset);
}

void call_program(program *prog, int address) { eval_instruction(prog->code + address); }

// ------------------------------------------------------------ helpers
void eval_cost_exhausted() {
  debug_message("object /%s: eval_cost too big %d\n",
                current_object && current_object->name ? current_object->name : "", max_cost);
  eval_cost = max_cost;
  max_eval_error = 1;
  error("Too long evaluation. Execution aborted.\n");
}

namespace {

// An int result written as two whole words, so that the next instruction's
// copy of the value reads exactly what was stored (no store-forwarding
// stall on the partial field writes).
inline void store_int(svalue *v, int32_t n) {
  static_assert(sizeof(svalue) == 16 && offsetof(svalue, u) == 8);
  uint64_t w0 = SV_INT, w1 = static_cast<uint32_t>(n);
  std::memcpy(static_cast<void *>(v), &w0, 8);
  std::memcpy(reinterpret_cast<char *>(v) + 8, &w1, 8);
}

// The budget as the loop takes it into its register.  A stop request
// made since the loop last wrote the budget back has written the global
// itself, so the global holds: the request is done with.
inline int take_budget() {
  eval_stop_requested = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  return eval_cost;
}

// The budget as the loop writes it back: a stop request made meanwhile
// leaves 1, so that the next instruction exhausts it.
inline int fold_stop(int left) {
  if (__builtin_expect(eval_stop_requested != 0, 0)) {
    eval_stop_requested = 0;
    return 1;
  }
  return left;
}

// A mapping key that hashes as it is: an int or a shared string.
inline bool is_plain_key(const svalue *k) {
  return k->type == SV_INT || (k->type == SV_STRING && k->subtype == STR_SHARED);
}

inline bool is_zero(const svalue *v) { return v->type == SV_INT && v->u.number == 0; }

// The int operation `op` on a and b, for the fused forms: false when op
// is none that they take or the operation could fail (a division by 0).
// Inline on the paths kept out of the way too, where it would be a call.
[[gnu::always_inline]] inline bool int_operation(unsigned op, int32_t a, int32_t b, int32_t &r) {
  uint32_t ua = static_cast<uint32_t>(a), ub = static_cast<uint32_t>(b);
  switch (op) {
    case F_ADD:
      r = static_cast<int32_t>(ua + ub);
      return true;
    case F_SUBTRACT:
      r = static_cast<int32_t>(ua - ub);
      return true;
    case F_MULTIPLY:
      r = static_cast<int32_t>(ua * ub);
      return true;
    case F_AND:
      r = a & b;
      return true;
    case F_OR:
      r = a | b;
      return true;
    case F_XOR:
      r = a ^ b;
      return true;
    case F_LSH:
      r = static_cast<int32_t>(ua << (b & 31));
      return true;
    case F_RSH:
      r = a >> (b & 31);
      return true;
    case F_EQ:
      r = a == b;
      return true;
    case F_NE:
      r = a != b;
      return true;
    case F_LT:
      r = a < b;
      return true;
    case F_LE:
      r = a <= b;
      return true;
    case F_GT:
      r = a > b;
      return true;
    case F_GE:
      r = a >= b;
      return true;
    case F_DIVIDE:
      if (ub + 1u <= 1u) return false;
      r = a / b;
      return true;
    case F_MOD:
      if (ub + 1u <= 1u) return false;
      r = a % b;
      return true;
    default:
      return false;
  }
}

// What a push of ints may run at once with the instruction that follows:
// an int operation (int_operation), a compare-and-branch or an index into
// an array.
enum : unsigned char {
  FUSE_NONE,
  FUSE_INT_OPERATION,
  FUSE_COMPARE_BRANCH,
  FUSE_INDEX,
  FUSE_ELEMENT_STORE
};
struct fuse_table {
  unsigned char kind[256];
  constexpr fuse_table() : kind{} {
    for (unsigned op : {F_ADD, F_SUBTRACT, F_MULTIPLY, F_AND, F_OR, F_XOR, F_LSH, F_RSH, F_EQ, F_NE,
                        F_LT, F_LE, F_GT, F_GE, F_DIVIDE, F_MOD})
      kind[op] = FUSE_INT_OPERATION;
    for (unsigned op : {F_BRANCH_NE, F_BRANCH_GE, F_BRANCH_LE, F_BRANCH_EQ, F_BBRANCH_LT})
      kind[op] = FUSE_COMPARE_BRANCH;
    kind[F_INDEX] = FUSE_INDEX;
    kind[F_LOCAL_LVALUE] = FUSE_ELEMENT_STORE;
  }
};
constexpr fuse_table fuse_kinds;

// Element i of the array a local holds, or null when the local holds no
// array or i is out of range.
inline svalue *array_local_element(svalue *local, int32_t i) {
  if (local->type != SV_ARRAY || static_cast<uint32_t>(i) >= local->u.arr->size) return nullptr;
  return &local->u.arr->item[i];
}

// The variable a push item of a local or a global names.
inline svalue *push_item_variable(unsigned item, svalue *frame) {
  unsigned operand = item & PUSH_MASK;
  if ((item & PUSH_WHAT) == PUSH_LOCAL) return frame + operand;
  return &current_object->variables[variable_index_offset + operand];
}

// The int a push item stands for: a number, or a local or a global that
// holds an int.
inline bool push_item_int(unsigned item, svalue *frame, int32_t &out) {
  unsigned what = item & PUSH_WHAT;
  unsigned operand = item & PUSH_MASK;
  const svalue *v;
  if (__builtin_expect(what == PUSH_LOCAL, 1)) {
    v = frame + operand;
  } else if (what == PUSH_NUMBER) {
    out = static_cast<int32_t>(operand);
    return true;
  } else if (what == PUSH_GLOBAL) {
    v = &current_object->variables[variable_index_offset + operand];
  } else {
    return false;
  }
  if (v->type != SV_INT) return false;
  out = v->u.number;
  return true;
}

// A new reference to a shared string of the program, into an empty slot.
inline void copy_shared_string(svalue *slot, char *shared) {
  svalue str;
  set_string(&str, shared, STR_SHARED);
  assign_svalue_no_free(slot, &str);
}

// Frees a string value, inline (even in a cold block) while its count
// stays above 0: unref_counted_string's inline case, written out here as
// GCC leaves that helper out of line in a cold block.
[[gnu::always_inline]] inline void drop_string_value(svalue *v) {
  if (!(v->subtype & STR_COUNTED)) return;
  string_header *h = counted_header(v->u.string);
  if (h->ref > 1) {
    h->ref--;
    allocd_strings--;
    allocd_bytes -= h->size + 1;
    return;
  }
  free_string_svalue(v);
}

// Whether the values from `from` to `to` (both included) are all ints, so
// that dropping them frees nothing.
inline bool only_ints(const svalue *from, const svalue *to) {
  while (from <= to && from->type == SV_INT) ++from;
  return from > to;
}

// Freeing the value releases no record, so no destructor can run: an int,
// a float or a string.
inline bool frees_quietly(const svalue *v) {
  return !(v->type & SV_REFED) && v->type != SV_ERROR_HANDLER;
}

void get_usec_clock(long *sec, long *usec) {
  timeval tv;
  gettimeofday(&tv, nullptr);
  *sec = tv.tv_sec;
  *usec = tv.tv_usec;
}

// A string value made countable so that its length is known without a scan.
void make_counted(svalue *v) {
  if (!(v->subtype & STR_COUNTED)) {
    char *copy = string_copy_n(v->u.string, static_cast<int>(std::strlen(v->u.string)));
    v->u.string = copy;
    v->subtype = STR_MALLOC;
  }
}

inline int string_length(const svalue *v) {
  return (v->subtype & STR_COUNTED) ? counted_length(v->u.string)
                                    : static_cast<int>(std::strlen(v->u.string));
}

// Assigns a value through a foreach loop variable's lvalue slot.
inline void foreach_store(svalue *lv, const svalue *value) { assign_svalue(lv->u.lvalue, value); }

// Sorted switch tables: 6-byte entries of an int32 key and a word address.
const unsigned char *switch_sorted(const unsigned char *table, int entries, int depth, int32_t key,
                                   const unsigned char *code, const unsigned char *dflt) {
  auto key_at = [&](int i) { return get_int32(table + i * SWITCH_ENTRY_SIZE); };
  auto addr_at = [&](int i) { return get_address(table + i * SWITCH_ENTRY_SIZE + INT32_SIZE); };
  // Binary search for the last entry whose key is <= the value.
  int lo = 0, hi = entries - 1, found = -1;
  (void)depth;
  while (lo <= hi) {
    int mid = lo + (hi - lo) / 2;
    if (key_at(mid) <= key) {
      found = mid;
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (found < 0) return dflt;
  if (key_at(found) == key) {
    unsigned a = addr_at(found);
    if (a > SWITCH_RANGE_MARK) return code + a;
    if (a == SWITCH_RANGE_MARK && found + 1 < entries) return code + addr_at(found + 1);
    return dflt;
  }
  // Strictly inside a range: the entry found starts it.
  if (addr_at(found) == SWITCH_RANGE_MARK && found + 1 < entries) return code + addr_at(found + 1);
  return dflt;
}

// Resolves and enters function i (absolute in the object's program) for
// the call instructions; returns the new pc.  Inline at both of them: out
// of line, the frame set-up spills its offsets to the stack around the call.
[[gnu::always_inline]] inline const unsigned char *enter_local_function(program *start, int i,
                                                                        int fio, int vio, int n) {
  push_control_stack(FK_FUNCTION);
  csp->num_local_variables = n;
  caller_type = CALLER_LOCAL;
  program *p = start;
  if (p->function_flags[i] & FUNC_INHERITED) i = resolve_function(p, i, fio, vio);
  current_prog = p;
  function_index_offset = fio;
  variable_index_offset = vio;
  csp->target.index = i;
  // The common case inline: an own function given exactly its arguments.
  const function_map_header *h = p->function_map;
  if (i >= h->bound) {
    const runtime_function_u *e = &p->function_entries[i - h->direct_bias];
    int a = e->def.num_arg, l = e->def.num_local;
    if (n == a && !(p->function_flags[i] & FUNC_TRUE_VARARGS)) {
      check_stack(l);
      for (int k = 0; k < l; ++k) *++sp = const0u;
      csp->num_local_variables = a + l;
      fp = sp - (a + l) + 1;
      return p->code + p->function_defs[e->def.def_index].address;
    }
  }
  return p->code + layout_frame(p, i);
}

// The resolved target of function i of prog, or null while there is none.
inline const call_target *resolved_target(const program *prog, int i) {
  uint32_t slot = prog->reserved;
  if (!slot) return nullptr;
  const call_target *t = &call_target_tables[slot][i];
  return t->code ? t : nullptr;
}

// Resolves function i of prog, a defined one, into prog's table of call
// targets (made on first use).  A function whose last parameter collects
// the extra arguments keeps a null `code`: its entry only records that it
// was looked at.
void resolve_call_target(program *prog, int i) {
  if (!prog->reserved) {
    auto *table = static_cast<call_target *>(std::calloc(prog->num_functions, sizeof(call_target)));
    if (!table) return;
    attach_call_targets(prog, table);
    if (!prog->reserved) return;
  }
  call_target *t = &call_target_tables[prog->reserved][i];
  if (t->prog) return;
  program *p = prog;
  int fio = 0, vio = 0;
  int index = resolve_function(p, i, fio, vio);
  t->prog = p;
  if (p->function_flags[index] & FUNC_TRUE_VARARGS) return;
  runtime_function_u e = find_func_entry(p, index);
  t->index = static_cast<uint16_t>(index);
  t->fio = static_cast<uint16_t>(fio);
  t->vio = static_cast<uint16_t>(vio);
  t->num_arg = e.def.num_arg;
  t->num_local = e.def.num_local;
  control_frame head{};
  head.framekind = FK_FUNCTION | FK_LOCAL;
  head.num_local_variables = t->num_arg + t->num_local;
  static_assert(offsetof(control_frame, target) == sizeof t->head);
  std::memcpy(&t->head, &head, sizeof t->head);
  t->code = p->code + p->function_defs[e.def.def_index].address;
}

// Enters a resolved target given exactly its arguments, in a local call's
// frame; fio and vio are the offsets the call starts from.  Returns the new
// pc.
[[gnu::always_inline]] inline const unsigned char *enter_target(const call_target *t, int fio,
                                                                int vio) {
  if (csp >= control_stack_limit) too_deep_recursion();
  control_frame *f = csp + 1;
  csp = f;
  int a = t->num_arg, l = t->num_local;
  f->framekind = FK_FUNCTION | FK_LOCAL;
  f->target.index = t->index;
  f->prog = current_prog;
  f->num_local_variables = a;
  f->pc = pc;
  f->fp = fp;
  f->function_index_offset = function_index_offset;
  f->variable_index_offset = variable_index_offset;
  current_prog = t->prog;
  function_index_offset = fio + t->fio;
  variable_index_offset = vio + t->vio;
  lay_out_locals(f, a, l);
  return t->code;
}

inline svalue *global_slot(unsigned g) {
  return &current_object->variables[variable_index_offset + g];
}

// (Below, with the apply cache.)
const unsigned char *enter_call_other_cached(int n);

// The result of a call_other takes the place of its object and name.
inline void drop_call_other_operands() {
  svalue result = *sp--;
  pop_2_elems();
  *++sp = result;
}

// Begins an evaluate() or a call_other() whose called code is to run in
// the evaluator's loop, its arguments not checked yet (a call_other whose
// common case held went in from FUSED_F_EFUN_N_ARGS); returns where that
// code starts, its frame marked so that its return completes the
// instruction, or null when the instruction has already completed.
const unsigned char *begin_call_in_loop(int instr, int n) {
  const unsigned char *code;
  unsigned short mark;
  check_efun_args(instr, n, instrs[instr].min_arg);
  if (instr == F_EVALUATE) {
    code = begin_evaluate(n);
    mark = FK_RESUME_EVALUATE;
  } else {
    code = begin_call_other(n);
    mark = FK_RESUME_CALL_OTHER;
  }
  if (code) csp->framekind |= mark;
  return code;
}

// Completes the instruction whose called code returned from a frame of
// kind `kind` (already popped); returns where the caller goes on.  pc is
// then the instruction's own again (one past its opcode, before its two
// operand bytes).
const unsigned char *finish_call_in_loop(unsigned short kind) {
  if (kind & FK_RESUME_EVALUATE)
    finish_evaluate();
  else
    drop_call_other_operands();
  assert(pc[-1] == F_EFUN_N_ARGS);
  return pc + 2;
}

}  // namespace

namespace {
// Pushes an lvalue of a loop variable; the caller made room.
inline void push_loop_target(svalue *target) {
  ++sp;
  sp->type = SV_LVALUE;
  sp->subtype = 0;
  sp->u.lvalue = target;
}
}  // namespace

// The state of one foreach loop lies on the stack above the iterated value:
//   mapping: the mapping, its key array, cursor, key lvalue, value lvalue
//   array or string: the value, cursor, lvalue
// The cursor is an int holding the number of elements still to visit; the
// position is the container's size minus that count.
void foreach_exit() {
  if (sp[-1].type == SV_LVALUE) {
    // Mapping: two lvalues, the cursor, then the key array and the mapping.
    sp -= 3;
    pop_2_elems();
  } else {
    sp -= 2;
    pop_stack();
  }
}

int foreach_size(const svalue *container) {
  if (container->type == SV_ARRAY) return container->u.arr->size;
  return string_length(container);
}

void foreach_begin(unsigned flags, svalue *key_target, svalue *value_target) {
  check_stack(5);
  if (flags & FOREACH_MAPPING) {
    if (sp->type != SV_MAPPING) bad_argument(sp, SV_MAPPING, 2, F_FOREACH);
    array *keys = mapping_indices(sp->u.map);
    push_refed_array(keys);
    ++sp;
    set_int(sp, keys->size);
    push_loop_target(key_target);
    push_loop_target(value_target);
  } else {
    if (sp->type == SV_STRING)
      make_counted(sp);
    else if (sp->type != SV_ARRAY)
      bad_argument(sp, SV_ARRAY, 2, F_FOREACH);
    int size = foreach_size(sp);
    ++sp;
    set_int(sp, size);
    push_loop_target(key_target);
  }
}

namespace {
// The step's one body: the evaluator's loop runs it in place, translated
// code through foreach_step.
[[gnu::always_inline]] inline bool next_foreach_element() {
  if (sp[-1].type == SV_LVALUE) {
    // mapping: sp-4 mapping, sp-3 keys, sp-2 cursor, sp-1 key lv, sp value lv
    svalue *cursor = sp - 2;
    if (cursor->u.number == 0) {
      foreach_exit();
      return false;
    }
    array *keys = sp[-3].u.arr;
    int pos = keys->size - cursor->u.number--;
    svalue *key = &keys->item[pos];
    foreach_store(sp - 1, key);
    foreach_store(sp, find_walked_key(sp[-4].u.map, key));
    return true;
  }
  svalue *cursor = sp - 1;
  if (cursor->u.number == 0) {
    foreach_exit();
    return false;
  }
  svalue *container = sp - 2;
  int pos = foreach_size(container) - cursor->u.number--;
  if (container->type == SV_ARRAY) {
    svalue *el = &container->u.arr->item[pos];
    // A destructed object reads as 0; the element itself stays as it is.
    if (el->type == SV_OBJECT && object_is_destructed(el->u.ob))
      foreach_store(sp, &const0);
    else
      foreach_store(sp, el);
  } else {
    svalue ch;
    set_int(&ch, static_cast<unsigned char>(container->u.string[pos]));
    foreach_store(sp, &ch);
  }
  return true;
}
}  // namespace

bool foreach_step() { return next_foreach_element(); }

void aggregate_instruction(int count) {
  int n = count + num_varargs;
  num_varargs = 0;
  array *a = allocate_empty_array(n);
  if (n == 0) {
    check_stack(1);
    push_array(a);
  } else {
    std::memcpy(static_cast<void *>(a->item), sp - n + 1, sizeof(svalue) * n);
    sp -= n;
    push_refed_array(a);
  }
}

void expand_varargs(unsigned depth) {
  svalue *slot = sp - depth;
  if (slot->type != SV_ARRAY) error("Item being expanded with ... is not an array\n");
  array *a = slot->u.arr;
  int n = a->size;
  if (n == 0) {
    std::memmove(static_cast<void *>(slot), slot + 1, sizeof(svalue) * depth);
    --sp;
    --num_varargs;
    free_array(a);
    return;
  }
  check_stack(n - 1);
  std::memmove(static_cast<void *>(slot + n), slot + 1, sizeof(svalue) * depth);
  if (a->ref == 1) {
    // The only holder: the elements move out.
    std::memcpy(static_cast<void *>(slot), a->item, sizeof(svalue) * n);
    free_empty_array(a);
  } else {
    for (int i = 0; i < n; ++i) assign_svalue_no_free(slot + i, &a->item[i]);
    free_array(a);
  }
  sp += n - 1;
  num_varargs += n - 1;
}

void sscanf_instruction(int n) {
  // The subject and the format on top become n receiving slots (the first
  // variable's on top) with the match count below them.
  if (sp[-1].type != SV_STRING) bad_argument(sp - 1, SV_STRING, 1, F_SSCANF);
  if (sp->type != SV_STRING) bad_argument(sp, SV_STRING, 2, F_SSCANF);
  check_stack(n + 1);
  svalue subject = sp[-1];
  svalue format = sp[0];
  svalue *base = sp - 1;
  base[0] = const0;
  for (int k = 1; k <= n; ++k) base[k].type = SV_INVALID;
  base[n + 1] = subject;
  base[n + 2] = format;
  sp = base + n + 2;
  int matched = inter_sscanf(base + n, base + n + 1, base + n + 2, n);
  pop_2_elems();
  base[0].u.number = matched;
}

void parse_command_instruction(int n, const unsigned char *after) {
  // The command, the environment and the pattern on top become n receiving
  // slots (the first variable's on top) with the match result below them.
  check_stack(n + 1);
  svalue command = sp[-2], env = sp[-1], pattern = sp[0];
  if (command.type != SV_STRING) bad_argument(sp - 2, SV_STRING, 1, F_PARSE_COMMAND);
  if (pattern.type != SV_STRING) bad_argument(sp, SV_STRING, 3, F_PARSE_COMMAND);
  svalue *base = sp - 2;
  base[0] = const0;
  for (int k = 1; k <= n; ++k) base[k].type = SV_INVALID;
  base[n + 1] = command;
  base[n + 2] = env;
  base[n + 3] = pattern;
  sp = base + n + 3;
  // The receiving variables that are plain locals or globals are known from
  // the assignments that follow; a %p reads its preposition list there.
  std::vector<svalue *> current(static_cast<std::size_t>(n), nullptr);
  const unsigned char *at = after;
  for (int k = 0; at && k < n; ++k) {
    if (at[0] == F_VOID_ASSIGN_LOCAL) {
      current[static_cast<std::size_t>(k)] = fp + at[1];
      at += 2;
    } else if (at[0] == F_LOCAL_LVALUE && at[2] == F_VOID_ASSIGN) {
      current[static_cast<std::size_t>(k)] = fp + at[1];
      at += 3;
    } else if (at[0] == F_GLOBAL_LVALUE && at[2] == F_VOID_ASSIGN) {
      current[static_cast<std::size_t>(k)] = global_slot(at[1]);
      at += 3;
    } else {
      break;
    }
  }
  int matched =
      parse_command_match(base + n, base + n + 1, base + n + 2, base + n + 3, n, current.data());
  pop_3_elems();
  base[0].u.number = matched;
}

namespace {
// The resolved target of defined function `index` of prog, resolved now if
// need be; null for one whose last parameter collects extra arguments.
[[gnu::always_inline]] inline const call_target *target_of(program *prog, int index) {
  const call_target *t = resolved_target(prog, index);
  if (t) return t;
  resolve_call_target(prog, index);
  return resolved_target(prog, index);
}
}  // namespace

const unsigned char *enter_resolved_function(program *prog, int index, int n) {
  const call_target *t = target_of(prog, index);
  if (!t || t->num_arg != n) return nullptr;
  return enter_target(t, 0, 0);
}

const unsigned char *enter_simul_efun(int index, int n) {
  if (object_is_destructed(current_object)) {
    pop_n_elems(n);
    push_undefined();
    return nullptr;
  }
  if (!simul_efun_ob || index < 0 || index >= num_simul_efun || simul_efun_index[index] < 0)
    error("Function is no longer a simul_efun.\n");
  simul_efun_ob->time_of_ref = current_time;
  push_control_stack(FK_OBJECT_CHANGE);
  caller_type = CALLER_SIMUL;
  csp->num_local_variables = n;
  program *prog = simul_efun_ob->prog;
  int i = simul_efun_index[index];
  const call_target *t = eval_shortcuts ? target_of(prog, i) : nullptr;
  const unsigned char *start;
  if (t && t->num_arg == n) {
    current_prog = t->prog;
    function_index_offset = t->fio;
    variable_index_offset = t->vio;
    csp->target.index = t->index;
    lay_out_locals(csp, n, t->num_local);
    start = t->code;
  } else {
    start = enter_function(prog, i, 0, 0);
  }
  previous_ob = current_object;
  current_object = simul_efun_ob;
  return start;
}

void call_simul_efun(int index, int num_arg) {
  const unsigned char *code = enter_simul_efun(index, num_arg);
  if (code) eval_instruction(code);
}

// ------------------------------------------------------------ the loop
#if defined(__GNUC__) && !defined(TESMO_NO_COMPUTED_GOTO)
#define TESMO_COMPUTED_GOTO 1
#endif

// Every base instruction, for the dispatch table.
// clang-format off
#define TESMO_BASE_OPS(X)                                                                        \
  X(F_POP) X(F_PUSH) X(F_EFUN_0_ARGS) X(F_EFUN_1_ARG) X(F_EFUN_2_ARGS) X(F_EFUN_3_ARGS)          \
  X(F_EFUN_N_ARGS) X(F_NUMBER) X(F_REAL) X(F_BYTE) X(F_NBYTE) X(F_STRING) X(F_SHORT_STRING)      \
  X(F_CONST0) X(F_CONST1) X(F_AGGREGATE) X(F_AGGREGATE_ASSOC) X(F_BRANCH_WHEN_ZERO)              \
  X(F_BRANCH_WHEN_NON_ZERO) X(F_BRANCH) X(F_BBRANCH_WHEN_ZERO) X(F_BBRANCH_WHEN_NON_ZERO)        \
  X(F_BBRANCH) X(F_BRANCH_NE) X(F_BRANCH_GE) X(F_BRANCH_LE) X(F_BRANCH_EQ) X(F_BBRANCH_LT)       \
  X(F_FOREACH) X(F_NEXT_FOREACH) X(F_EXIT_FOREACH) X(F_LOOP_COND_LOCAL) X(F_LOOP_COND_NUMBER)    \
  X(F_LOOP_INCR) X(F_WHILE_DEC) X(F_LOR) X(F_LAND) X(F_CATCH) X(F_END_CATCH)                     \
  X(F_TIME_EXPRESSION) X(F_END_TIME_EXPRESSION) X(F_SWITCH) X(F_CALL) X(F_CALL_INHERITED)        \
  X(F_RETURN) X(F_RETURN_ZERO) X(F_EQ) X(F_NE) X(F_LE) X(F_LT) X(F_GE) X(F_GT) X(F_INC)          \
  X(F_DEC) X(F_PRE_INC) X(F_POST_INC) X(F_PRE_DEC) X(F_POST_DEC) X(F_TRANSFER_LOCAL) X(F_LOCAL)  \
  X(F_LOCAL_LVALUE) X(F_GLOBAL) X(F_GLOBAL_LVALUE) X(F_MEMBER) X(F_MEMBER_LVALUE) X(F_INDEX)     \
  X(F_INDEX_LVALUE) X(F_RINDEX) X(F_RINDEX_LVALUE) X(F_NN_RANGE) X(F_NN_RANGE_LVALUE)            \
  X(F_RN_RANGE) X(F_RN_RANGE_LVALUE) X(F_RR_RANGE) X(F_RR_RANGE_LVALUE) X(F_NR_RANGE)            \
  X(F_NR_RANGE_LVALUE) X(F_NE_RANGE) X(F_RE_RANGE) X(F_ADD_EQ) X(F_SUB_EQ) X(F_AND_EQ)           \
  X(F_OR_EQ) X(F_XOR_EQ) X(F_LSH_EQ) X(F_RSH_EQ) X(F_MULT_EQ) X(F_DIV_EQ) X(F_MOD_EQ)            \
  X(F_ASSIGN) X(F_VOID_ADD_EQ) X(F_VOID_ASSIGN) X(F_VOID_ASSIGN_LOCAL) X(F_ADD) X(F_SUBTRACT)    \
  X(F_MULTIPLY) X(F_DIVIDE) X(F_MOD) X(F_AND) X(F_OR) X(F_XOR) X(F_LSH) X(F_RSH) X(F_NOT)        \
  X(F_NEGATE) X(F_COMPL) X(F_FUNCTION_CONSTRUCTOR) X(F_SIMUL_EFUN) X(F_SSCANF)                  \
  X(F_PARSE_COMMAND) X(F_NEW_CLASS) X(F_NEW_EMPTY_CLASS) X(F_EXPAND_VARARGS)

// The instructions whose handlers keep the registers in locals.
#define TESMO_FAST_OPS(X)                                                                        \
  X(F_POP) X(F_PUSH) X(F_NUMBER) X(F_BYTE) X(F_NBYTE) X(F_CONST0) X(F_CONST1)                    \
  X(F_BRANCH_WHEN_ZERO) X(F_BRANCH_WHEN_NON_ZERO) X(F_BRANCH) X(F_BBRANCH_WHEN_ZERO)             \
  X(F_BBRANCH_WHEN_NON_ZERO) X(F_BBRANCH) X(F_BRANCH_NE) X(F_BRANCH_GE) X(F_BRANCH_LE)           \
  X(F_BRANCH_EQ) X(F_BBRANCH_LT) X(F_LOOP_COND_LOCAL) X(F_LOOP_COND_NUMBER) X(F_LOOP_INCR)       \
  X(F_WHILE_DEC) X(F_LOR) X(F_LAND) X(F_EQ) X(F_NE) X(F_LE) X(F_LT) X(F_GE) X(F_GT) X(F_INC)     \
  X(F_DEC) X(F_PRE_INC) X(F_POST_INC) X(F_PRE_DEC) X(F_POST_DEC) X(F_TRANSFER_LOCAL) X(F_LOCAL)  \
  X(F_LOCAL_LVALUE) X(F_GLOBAL) X(F_GLOBAL_LVALUE) X(F_INDEX) X(F_INDEX_LVALUE) X(F_ADD_EQ)      \
  X(F_SUB_EQ) X(F_ASSIGN) X(F_VOID_ADD_EQ) X(F_VOID_ASSIGN) X(F_VOID_ASSIGN_LOCAL) X(F_ADD)      \
  X(F_SUBTRACT) X(F_MULTIPLY) X(F_DIVIDE) X(F_MOD) X(F_AND) X(F_OR) X(F_XOR) X(F_LSH) X(F_RSH)   \
  X(F_NOT) X(F_COMPL) X(F_CALL) X(F_CALL_INHERITED) X(F_RETURN) X(F_STRING) X(F_SHORT_STRING)

// The comparisons whose result a test that follows takes at once.
#define TESMO_FUSED_COMPARISONS(X) X(F_EQ) X(F_NE) X(F_LT) X(F_LE) X(F_GT) X(F_GE)
// clang-format on

// GCC's straight-line vectorizer pairs the stores of a frame through vector
// registers here, which costs every call more than it saves anywhere.
#if defined(__GNUC__) && !defined(__clang__)
#define TESMO_EVAL_OPTIONS __attribute__((optimize("no-tree-slp-vectorize")))
#else
#define TESMO_EVAL_OPTIONS
#endif

TESMO_EVAL_OPTIONS int eval_instruction(const unsigned char *start) {
  csp->framekind |= FK_EXTERNAL;
  const unsigned char *ip = start;
  std::size_t op;  // pointer-sized: the dispatch indexes the label table with it as loaded
  // The registers of the handlers that opted in (TESMO_FAST_OPS): the value
  // stack's top, the frame and the budget, kept in locals.  Every other
  // handler is entered through a stub that writes them back to the globals
  // (SAVE) and ends with DISPATCH, which reads them again, so it sees and
  // leaves exact globals.  An opted-in handler ends with NEXT and writes
  // the registers back before anything out of line: an operator, an efun,
  // an error, a free that may release a record.
  svalue *rsp = sp;
  svalue *rfp = fp;
  int rcost = take_budget();
  // The instruction whose line an error in a loop condition reports.
  const unsigned char *at;
  // The int result of a fused operation (fuse_result) and the operands of
  // a fused compare-and-branch (fuse_branch).
  int32_t fr, fa, fb;

#ifdef TESMO_COMPUTED_GOTO
  // Two tables: with the shortcuts off every instruction goes through its
  // stub.
  static void *fast_labels[256];
  static void *plain_labels[256];
  // The forms of a local, by the instruction after it (FUSED_F_LOCAL).
  static void *after_local[256];
  static bool labels_ready = false;
  if (!labels_ready) {
    for (int i = 0; i < 256; ++i) plain_labels[i] = &&S_EFUN_ONE_ARG;
    plain_labels[0] = &&S_NATIVE;
#define TESMO_LABEL(n) plain_labels[n] = &&S_##n;
    TESMO_BASE_OPS(TESMO_LABEL)
#undef TESMO_LABEL
    std::memcpy(fast_labels, plain_labels, sizeof fast_labels);
#define TESMO_LABEL(n) fast_labels[n] = &&L_##n;
    TESMO_FAST_OPS(TESMO_LABEL)
#undef TESMO_LABEL
    // The forms that run two or three instructions at once (fuse_result).
#define TESMO_LABEL(n) fast_labels[n] = &&FUSED_##n;
    TESMO_FUSED_COMPARISONS(TESMO_LABEL)
    TESMO_LABEL(F_PUSH)
    TESMO_LABEL(F_BYTE)
    TESMO_LABEL(F_CONST0)
    TESMO_LABEL(F_CONST1)
    TESMO_LABEL(F_LOCAL_LVALUE)
    TESMO_LABEL(F_LOCAL)
    TESMO_LABEL(F_SUB_EQ)
    TESMO_LABEL(F_LOOP_INCR)
    TESMO_LABEL(F_CALL)
    TESMO_LABEL(F_CALL_INHERITED)
    TESMO_LABEL(F_RETURN_ZERO)
    TESMO_LABEL(F_SIZEOF)
    TESMO_LABEL(F_EFUN_N_ARGS)
#undef TESMO_LABEL
    plain_labels[F_RETURN] = &&S_PLAIN_RETURN;
    for (void *&l : after_local) l = &&L_F_LOCAL;
    after_local[F_LOCAL_LVALUE] = &&local_then_lvalue;
    after_local[F_NUMBER] = &&local_number_operation;
    after_local[F_RETURN] = &&return_local;
    labels_ready = true;
  }
  void *const *labels = eval_shortcuts ? fast_labels : plain_labels;
// The budget is one decrement and one test per instruction.  pc is set
// one past the opcode (SAVE) before anything that can raise an error, so
// that errors find the instruction's line.
#define NEXT()                                                    \
  do {                                                            \
    op = *ip++;                                                   \
    if (__builtin_expect(--rcost <= 0, 0)) goto budget_exhausted; \
    goto *labels[op];                                             \
  } while (0)
#else
#define NEXT()                                                    \
  do {                                                            \
    op = *ip++;                                                   \
    if (__builtin_expect(--rcost <= 0, 0)) goto budget_exhausted; \
    goto next;                                                    \
  } while (0)
#endif
#define SAVE(where)               \
  do {                            \
    sp = rsp;                     \
    fp = rfp;                     \
    eval_cost = fold_stop(rcost); \
    pc = (where);                 \
  } while (0)
#define RELOAD()           \
  do {                     \
    rsp = sp;              \
    rfp = fp;              \
    rcost = take_budget(); \
  } while (0)
#define DISPATCH() \
  do {             \
    RELOAD();      \
    NEXT();        \
  } while (0)
// A backward jump sees a stop request at once: the next instruction then
// exhausts the budget, as it would have with the budget in the global.
#define POLL_STOP()                                      \
  do {                                                   \
    if (__builtin_expect(eval_stop_requested != 0, 0)) { \
      eval_stop_requested = 0;                           \
      rcost = 1;                                         \
    }                                                    \
  } while (0)
// The return from a local call's frame f, the result in place: the
// objects stay as they are.
#define TESMO_LEAN_RETURN(f)                            \
  do {                                                  \
    current_prog = (f)->prog;                           \
    function_index_offset = (f)->function_index_offset; \
    variable_index_offset = (f)->variable_index_offset; \
    ip = (f)->pc;                                       \
    rfp = (f)->fp;                                      \
    csp = (f)-1;                                        \
    NEXT();                                             \
  } while (0)
#define RCHECK_STACK(n, where)                            \
  do {                                                    \
    if (__builtin_expect(rsp + (n) >= end_of_stack, 0)) { \
      SAVE(where);                                        \
      stack_overflow();                                   \
    }                                                     \
  } while (0)

  DISPATCH();

budget_exhausted:
  SAVE(ip);
  eval_cost_exhausted();

#ifndef TESMO_COMPUTED_GOTO
next:
  switch (op) {
#define TESMO_CASE(n) \
  case n:             \
    goto S_##n;
    TESMO_BASE_OPS(TESMO_CASE)
#undef TESMO_CASE
    case 0:
      goto S_NATIVE;
    default:
      goto S_EFUN_ONE_ARG;
  }
#endif

    // The stubs of the handlers that did not opt in.
#define TESMO_STUB(n) \
  S_##n : SAVE(ip);   \
  goto L_##n;
  TESMO_BASE_OPS(TESMO_STUB)
  TESMO_STUB(NATIVE)
  TESMO_STUB(EFUN_ONE_ARG)
#undef TESMO_STUB

  // Fused instructions, with the shortcuts only.  Only int cases that
  // raise no error are fused; each part is charged as if it ran alone,
  // and a part runs alone when the budget would run out at it.  Here ip
  // is at the instruction after the fused ones and fr, an int result,
  // goes to rsp; an assignment of it to a local that holds an int, or a
  // test of it that branches, runs at once too.
fuse_result:
  if (__builtin_expect(rcost > 1, 1)) {
    unsigned nx = *ip;
    if (nx - F_BRANCH_WHEN_ZERO < 2u) {
      static_assert(F_BRANCH_WHEN_NON_ZERO == F_BRANCH_WHEN_ZERO + 1 &&
                    F_BBRANCH_WHEN_NON_ZERO == F_BBRANCH_WHEN_ZERO + 1);
      --rcost;
      --rsp;
      ++ip;
      if ((fr == 0) == (nx == F_BRANCH_WHEN_ZERO))
        ip += get_word(ip);
      else
        ip += 2;
      NEXT();
    } else if (nx - F_BBRANCH_WHEN_ZERO < 2u) {
      --rcost;
      --rsp;
      ++ip;
      if ((fr == 0) == (nx == F_BBRANCH_WHEN_ZERO)) {
        ip -= get_word(ip);
        POLL_STOP();
      } else {
        ip += 2;
      }
      NEXT();
    } else if (nx == F_VOID_ASSIGN_LOCAL) {
      svalue *t = rfp + ip[1];
      if (t->type == SV_INT) {
        --rcost;
        store_int(t, fr);
        --rsp;
        ip += 2;
        NEXT();
      }
    }
  }
  store_int(rsp, fr);
  NEXT();

#define TESMO_FUSED_COMPARISON(n)                                  \
  FUSED_##n : if (rsp->type == SV_INT && rsp[-1].type == SV_INT) { \
    int_operation(n, rsp[-1].u.number, rsp->u.number, fr);         \
    --rsp;                                                         \
    goto fuse_result;                                              \
  }                                                                \
  goto L_##n;
  TESMO_FUSED_COMPARISONS(TESMO_FUSED_COMPARISON)
#undef TESMO_FUSED_COMPARISON

  // A compare-and-branch (ip at it) on two ints pushed, fa and fb, that
  // are off the stack already.
fuse_branch : {
  unsigned branch = *ip++;
  bool taken;
  switch (branch) {
    case F_BRANCH_NE:
      taken = fa != fb;
      break;
    case F_BRANCH_GE:
      taken = fa >= fb;
      break;
    case F_BRANCH_LE:
      taken = fa <= fb;
      break;
    case F_BRANCH_EQ:
      taken = fa == fb;
      break;
    default:
      taken = fa < fb;
      break;
  }
  --rcost;
  if (!taken) {
    ip += 2;
  } else if (branch == F_BBRANCH_LT) {
    ip -= get_word(ip);
    POLL_STOP();
  } else {
    ip += get_word(ip);
  }
  NEXT();
}

  // Two ints pushed and an operation on them.
FUSED_F_PUSH : {
  unsigned kind;
  if (ip[0] != 2) goto L_F_PUSH;
  if ((kind = fuse_kinds.kind[ip[3]]) == FUSE_NONE) goto push_two_locals;
  if (rcost <= 1) goto L_F_PUSH;
  int32_t a, b;
  if (!push_item_int(ip[1], rfp, a)) goto L_F_PUSH;
  if (kind == FUSE_INT_OPERATION) {
    if (!push_item_int(ip[2], rfp, b) || !int_operation(ip[3], a, b, fr)) goto L_F_PUSH;
    RCHECK_STACK(2, ip);
    --rcost;
    ++rsp;
    ip += 4;
    goto fuse_result;
  }
  if (kind == FUSE_COMPARE_BRANCH) {
    if (!push_item_int(ip[2], rfp, fb)) goto L_F_PUSH;
    RCHECK_STACK(2, ip);
    fa = a;
    ip += 3;
    goto fuse_branch;
  }
  if (kind == FUSE_ELEMENT_STORE) {
    fa = a;
    goto push_element_store;
  }
  // An element of an array local, indexed in range: the array's
  // reference is neither taken nor given back.
  if ((ip[2] & PUSH_WHAT) != PUSH_LOCAL) goto L_F_PUSH;
  svalue *v = rfp + (ip[2] & PUSH_MASK);
  if (v->type != SV_ARRAY || static_cast<uint32_t>(a) >= v->u.arr->size) goto L_F_PUSH;
  svalue *el = &v->u.arr->item[a];
  if (el->type == SV_OBJECT && object_is_destructed(el->u.ob)) goto L_F_PUSH;
  RCHECK_STACK(2, ip);
  --rcost;
  ++rsp;
  ip += 4;
  // An undefined zero keeps its mark: it is copied as it is.
  if (el->type == SV_INT && el->subtype == 0) {
    fr = el->u.number;
    goto fuse_result;
  }
  assign_svalue_no_free(rsp, el);
  NEXT();
}
// An int pushed and an operation on the int below and it.
// PRECHECK: the instruction is often followed by one that is not fused,
// so the table is asked first.
#define TESMO_FUSED_PUSH(n, VALUE, LENGTH, PRECHECK)                                        \
  FUSED_##n : if ((!(PRECHECK) || fuse_kinds.kind[ip[LENGTH]] != FUSE_NONE) && rcost > 1) { \
    int32_t b = (VALUE);                                                                    \
    if (rsp->type == SV_INT) {                                                              \
      if (int_operation(ip[LENGTH], rsp->u.number, b, fr)) {                                \
        RCHECK_STACK(1, ip);                                                                \
        --rcost;                                                                            \
        ip += (LENGTH) + 1;                                                                 \
        goto fuse_result;                                                                   \
      }                                                                                     \
      if (fuse_kinds.kind[ip[LENGTH]] == FUSE_COMPARE_BRANCH) {                             \
        RCHECK_STACK(1, ip);                                                                \
        fa = rsp->u.number;                                                                 \
        fb = b;                                                                             \
        --rsp;                                                                              \
        ip += (LENGTH);                                                                     \
        goto fuse_branch;                                                                   \
      }                                                                                     \
    }                                                                                       \
    if (ip[LENGTH] == F_LOCAL_LVALUE && rsp + 2 < end_of_stack) {                           \
      fa = b;                                                                               \
      ip += (LENGTH);                                                                       \
      goto number_into_local;                                                               \
    }                                                                                       \
  }                                                                                         \
  goto L_##n;
  TESMO_FUSED_PUSH(F_BYTE, static_cast<int32_t>(*ip), 1, false)
  TESMO_FUSED_PUSH(F_CONST0, 0, 0, true)
  TESMO_FUSED_PUSH(F_CONST1, 1, 0, true)
#undef TESMO_FUSED_PUSH
  // A local then another's lvalue: an int local added into an int local,
  // or the value on the stack stored into an element of an array local
  // indexed by the first.
FUSED_F_LOCAL:
  // What follows decides the form: one table jump.
  goto *after_local[ip[1]];
local_then_lvalue : {
  if (rcost <= 2 || rsp + 2 >= end_of_stack) goto L_F_LOCAL;
  svalue *v = rfp + ip[0];
  svalue *t = rfp + ip[2];
  if (v->type != SV_INT) goto L_F_LOCAL;
  if (ip[3] == F_VOID_ADD_EQ) {
    if (t->type != SV_INT) goto L_F_LOCAL;
    store_int(t, static_cast<int32_t>(static_cast<uint32_t>(t->u.number) +
                                      static_cast<uint32_t>(v->u.number)));
    rcost -= 2;
    ip += 4;
    NEXT();
  }
  if (ip[3] != F_INDEX_LVALUE || ip[4] != F_VOID_ASSIGN || rcost <= 3 || rsp->type == SV_INVALID)
    goto L_F_LOCAL;
  svalue *el = array_local_element(t, v->u.number);
  if (!el || !frees_quietly(el)) goto L_F_LOCAL;
  // The value moves into the element.
  free_svalue(el);
  *el = *rsp--;
  rcost -= 3;
  ip += 5;
  NEXT();
}
  // The step of a for loop over an int local and its test of the same
  // local against a number or another int local: the new value is
  // compared as it is stored.
FUSED_F_LOOP_INCR:
  __attribute__((cold));
  {
    svalue *a = rfp + ip[0];
    if (a->type == SV_INT && ip[2] == ip[0]) {
      int32_t now = static_cast<int32_t>(static_cast<uint32_t>(a->u.number) + 1u);
      if (ip[1] == F_LOOP_COND_NUMBER) {
        store_int(a, now);
        if (now < get_int32(ip + 3)) {
          ip += 7;
          ip -= get_word(ip);
          POLL_STOP();
        } else {
          ip += 9;
        }
        NEXT();
      }
      svalue *b = rfp + ip[3];
      if (ip[1] == F_LOOP_COND_LOCAL && b->type == SV_INT) {
        store_int(a, now);
        if (now < b->u.number) {
          ip += 4;
          ip -= get_word(ip);
          POLL_STOP();
        } else {
          ip += 6;
        }
        NEXT();
      }
    }
    goto L_F_LOOP_INCR;
  }
  // An int taken from an int variable, the result popped at once (the
  // statement form of -=).
FUSED_F_SUB_EQ : {
  svalue *t = rsp->u.lvalue;
  if (ip[0] == F_POP && rcost > 1 && t->type == SV_INT && rsp[-1].type == SV_INT) {
    store_int(t, static_cast<int32_t>(static_cast<uint32_t>(t->u.number) -
                                      static_cast<uint32_t>(rsp[-1].u.number)));
    rsp -= 2;
    --rcost;
    ++ip;
    NEXT();
  }
  goto L_F_SUB_EQ;
}
  // An int added straight into a local that holds an int.
FUSED_F_LOCAL_LVALUE : {
  svalue *t = rfp + *ip;
  if (ip[1] == F_VOID_ADD_EQ && rcost > 1 && t->type == SV_INT && rsp->type == SV_INT) {
    RCHECK_STACK(1, ip);
    store_int(t, static_cast<int32_t>(static_cast<uint32_t>(t->u.number) +
                                      static_cast<uint32_t>(rsp->u.number)));
    --rcost;
    --rsp;
    ip += 2;
    NEXT();
  }
  goto L_F_LOCAL_LVALUE;
}
  // The size of an array or a mapping that is held elsewhere too, so that
  // giving up the stack's reference frees nothing.
FUSED_F_SIZEOF : {
  if (rsp->type & (SV_ARRAY | SV_MAPPING)) {
    uint16_t &r = record_ref(rsp->u.ptr);
    if (r > 1) {
      int32_t n = rsp->type == SV_ARRAY ? rsp->u.arr->size : rsp->u.map->count;
      if (r != REF_PERMANENT) --r;
      store_int(rsp, n);
      NEXT();
    }
  }
  goto S_EFUN_ONE_ARG;
}

  // Two locals that hold ints, pushed as they are (the arguments of a
  // call, mostly).  Kept apart from the fused forms: inline there, it
  // costs the other paths more than it saves.
push_two_locals:
  __attribute__((cold));
  {
    unsigned i1 = ip[1], i2 = ip[2];
    if ((i1 & i2 & PUSH_WHAT) != PUSH_LOCAL || rsp + 2 >= end_of_stack) goto L_F_PUSH;
    svalue *v1 = rfp + (i1 & PUSH_MASK), *v2 = rfp + (i2 & PUSH_MASK);
    if (v1->type != SV_INT || v2->type != SV_INT) goto L_F_PUSH;
    rsp[1] = *v1;
    rsp[2] = *v2;
    rsp += 2;
    ip += 3;
    NEXT();
  }

  // A small number (fa) added into or taken from a local that holds an
  // int: the local's lvalue and a (void)+=, or a -= and its pop, run at
  // once.  Here ip is at the lvalue, and the stack has room for the
  // number and the lvalue.  Otherwise the number is pushed alone.
number_into_local:
  __attribute__((cold));
  {
    svalue *t = rfp + ip[1];
    if (t->type == SV_INT) {
      uint32_t now = static_cast<uint32_t>(t->u.number);
      if (ip[2] == F_VOID_ADD_EQ && rcost > 2) {
        store_int(t, static_cast<int32_t>(now + static_cast<uint32_t>(fa)));
        rcost -= 2;
        ip += 3;
        NEXT();
      }
      if (ip[2] == F_SUB_EQ && ip[3] == F_POP && rcost > 3) {
        store_int(t, static_cast<int32_t>(now - static_cast<uint32_t>(fa)));
        rcost -= 3;
        ip += 4;
        NEXT();
      }
    }
    store_int(++rsp, fa);
    NEXT();
  }

  // An int (a, the first item pushed) stored into an element of an array
  // local, indexed in range: the index, the local's lvalue, the element's
  // lvalue and the assignment.  The element frees quietly: only a string
  // has anything to give back.
push_element_store:
  __attribute__((cold));
  {
    int32_t a = fa, b;
    if (ip[5] != F_INDEX_LVALUE || ip[6] != F_VOID_ASSIGN || rcost <= 3 ||
        rsp + 3 >= end_of_stack || !push_item_int(ip[2], rfp, b))
      goto L_F_PUSH;
    svalue *el = array_local_element(rfp + ip[4], b);
    if (!el || !frees_quietly(el)) goto L_F_PUSH;
    if (el->type == SV_STRING) free_string_svalue(el);
    if ((ip[1] & PUSH_WHAT) == PUSH_NUMBER)
      store_int(el, a);
    else
      *el = *push_item_variable(ip[1], rfp);
    rcost -= 3;
    ip += 7;
    NEXT();
  }

  // An int local, a number and an int operation on them.  Out of the way
  // of the other forms of a local, as the push of two locals is.
local_number_operation:
  __attribute__((cold));
  {
    svalue *v = rfp + ip[0];
    int32_t r;
    if (v->type != SV_INT || rcost <= 2 || rsp + 2 >= end_of_stack ||
        !int_operation(ip[6], v->u.number, get_int32(ip + 2), r))
      goto L_F_LOCAL;
    rcost -= 2;
    ip += 7;
    // Numbers with an operation on the result run on, and so does its
    // assignment to a local that holds an int.
    for (int k = 0;
         k < 4 && *ip == F_NUMBER && rcost > 2 && int_operation(ip[5], r, get_int32(ip + 1), r);
         ++k) {
      rcost -= 2;
      ip += 6;
    }
    if (*ip == F_VOID_ASSIGN_LOCAL && rcost > 1 && rfp[ip[1]].type == SV_INT) {
      --rcost;
      store_int(rfp + ip[1], r);
      ip += 2;
      NEXT();
    }
    store_int(++rsp, r);
    NEXT();
  }

  // An int local returned from a local call's frame that holds only ints:
  // the push and the return as one, each charged as if it ran alone.
  // Anything else runs the two apart.
return_local:
  __attribute__((cold));
  {
    control_frame *f = csp;
    if (f->framekind != (FK_FUNCTION | FK_LOCAL) || rcost <= 1 || rsp + 1 >= end_of_stack)
      goto L_F_LOCAL;
    if (!only_ints(rfp, rsp)) goto L_F_LOCAL;
    *rfp = rfp[ip[0]];
    rsp = rfp;
    --rcost;
    TESMO_LEAN_RETURN(f);
  }

  // A call_other whose common case holds goes in here (the only place that
  // tries it); anything else is the instruction's general path.
FUSED_F_EFUN_N_ARGS:
  __attribute__((cold));
  {
    if (efun_from_byte(ip[1]) != F_CALL_OTHER) goto S_F_EFUN_N_ARGS;
    SAVE(ip);
    const unsigned char *code = enter_call_other_cached(ip[0] + num_varargs);
    if (!code) goto L_F_EFUN_N_ARGS;
    num_varargs = 0;
    ip = code;
    DISPATCH();
  }

  // The return of what a call_other in this loop called, with the result
  // alone on the frame (at rsp, which is rfp): the caller's state comes
  // back from the frame, and the result takes the place of the object and
  // the name below it, whose references go inline when that releases no
  // record.
call_other_return:
  __attribute__((cold));
  {
    control_frame *f = csp;
    current_object = f->ob;
    previous_ob = f->prev_ob;
    current_prog = f->prog;
    caller_type = f->caller_type;
    function_index_offset = f->function_index_offset;
    variable_index_offset = f->variable_index_offset;
    ip = f->pc;
    rfp = f->fp;
    csp = f - 1;
    svalue *target = rsp - 2;
    if (target->type != SV_OBJECT || rsp[-1].type != SV_STRING || record_ref(target->u.ob) == 1) {
      SAVE(ip);
      ip = finish_call_in_loop(FK_RESUME_CALL_OTHER);
      DISPATCH();
    }
    drop_string_value(rsp - 1);
    unref_record(target->u.ob);
    *target = *rsp;
    rsp = target;
    ip += 2;
    NEXT();
  }

  // A mapping indexed by an int, its value copied; the mapping itself is
  // freed out of line when the stack held its last reference.
index_mapping_int:
  __attribute__((cold));
  {
    mapping *m = rsp->u.map;
    const svalue *v = find_plain_key(m, rsp - 1);
    --rsp;
    if (!v)
      *rsp = const0u;
    else if (v->type == SV_INT)
      *rsp = *v;
    else if (v->type == SV_OBJECT && object_is_destructed(v->u.ob))
      *rsp = const0;
    else
      assign_svalue_no_free(rsp, v);
    if (unref_record(m)) {
      SAVE(ip);
      dealloc_mapping(m);
      DISPATCH();
    }
    NEXT();
  }

  // An entry of a mapping variable indexed by an int, inserted when it is
  // not there yet (which may raise the size limit's error).
index_lvalue_mapping_int:
  __attribute__((cold));
  {
    mapping *m = rsp->u.lvalue->u.map;
    svalue *place = find_plain_key(m, rsp - 1);
    if (!place) {
      SAVE(ip);
      place = add_missing_key(m, rsp - 1);
      RELOAD();
    }
    --rsp;
    rsp->type = SV_LVALUE;
    rsp->subtype = 0;
    rsp->u.lvalue = place;
    NEXT();
  }

  // A return of 0 (the end of a function without a result, mostly) from a
  // local call's frame that holds only ints.  Anything else takes the
  // general way.
FUSED_F_RETURN_ZERO:
  __attribute__((cold));
  {
    control_frame *f = csp;
    if (f->framekind != (FK_FUNCTION | FK_LOCAL) || rsp + 1 >= end_of_stack) goto S_F_RETURN_ZERO;
    if (!only_ints(rfp, rsp)) goto S_F_RETURN_ZERO;
    store_int(rfp, 0);
    rsp = rfp;
    TESMO_LEAN_RETURN(f);
  }

// Opcode 0 starts code that has native code (interpreter/compiled.h); the
// native code returns from the frame, and the loop goes on as F_RETURN's.
L_NATIVE : {
  unsigned short kind = csp->framekind;
  if (!run_compiled_code(ip - 1)) goto L_ILLEGAL;
  if (kind & FK_EXTERNAL) return 0;
  if (kind & (FK_RESUME_EVALUATE | FK_RESUME_CALL_OTHER)) {
    ip = finish_call_in_loop(kind);
    DISPATCH();
  }
  ip = pc;
  DISPATCH();
}
L_ILLEGAL:
  error("Illegal instruction %u.\n", static_cast<unsigned>(op));

L_F_POP:
  if (rsp->type == SV_INT) {
    --rsp;
    NEXT();
  }
  SAVE(ip);
  pop_stack();
  DISPATCH();

L_F_PUSH : {
  const unsigned char *here = ip;
  unsigned n = *ip++;
  RCHECK_STACK(static_cast<int>(n), here);
  svalue *top = rsp;
  const unsigned char *items_end = ip + n;
  // Locals and numbers are most of what is pushed: they are tested first,
  // and a local that holds an int is copied as it is.  A destructed object
  // is released out of line, with the registers written back (the items
  // pushed so far are above the stack's top then, as they are not counted
  // yet).
  while (ip < items_end) {
    unsigned item = *ip++;
    unsigned operand = item & PUSH_MASK;
    unsigned what = item & PUSH_WHAT;
    ++top;
    if (what == PUSH_LOCAL) {
      svalue *v = rfp + operand;
      if (v->type == SV_INT) {
        *top = *v;
        continue;
      }
      if (v->type == SV_OBJECT && object_is_destructed(v->u.ob)) {
        SAVE(here);
        free_destructed_object_value(v);
        RELOAD();
      }
      assign_svalue_no_free(top, v);
    } else if (what == PUSH_NUMBER) {
      store_int(top, static_cast<int32_t>(operand));
    } else if (what == PUSH_GLOBAL) {
      svalue *v = global_slot(operand);
      if (v->type == SV_INT) {
        *top = *v;
        continue;
      }
      if (v->type == SV_OBJECT && object_is_destructed(v->u.ob)) {
        SAVE(here);
        free_destructed_object_value(v);
        RELOAD();
      }
      assign_svalue_no_free(top, v);
    } else {
      copy_shared_string(top, current_prog->strings[operand]);
    }
  }
  rsp = top;
  NEXT();
}

L_F_EFUN_0_ARGS : {
  int instr = efun_from_byte(*ip++);
  st_num_arg = 0;
  check_stack(1);
  efun_table[instr - FIRST_EFUN]();
  DISPATCH();
}
L_F_EFUN_1_ARG:
L_F_EFUN_2_ARGS:
L_F_EFUN_3_ARGS : {
  int n = static_cast<int>(op) - F_EFUN_0_ARGS;
  int instr = efun_from_byte(*ip++);
  st_num_arg = n;
  check_efun_args(instr, n, n);
  efun_table[instr - FIRST_EFUN]();
  DISPATCH();
}
L_F_EFUN_N_ARGS : {
  int n = *ip++ + num_varargs;
  num_varargs = 0;
  int instr = efun_from_byte(*ip++);
  st_num_arg = n;
  if ((instr == F_EVALUATE || instr == F_CALL_OTHER) && eval_shortcuts) {
    // The called code runs in this loop; its return completes the call.
    const unsigned char *code = begin_call_in_loop(instr, n);
    if (code) ip = code;
    DISPATCH();
  }
  int checked = instrs[instr].min_arg;
  if (checked > n) checked = n;
  check_efun_args(instr, n, checked);
  efun_table[instr - FIRST_EFUN]();
  DISPATCH();
}
L_EFUN_ONE_ARG : {
  st_num_arg = 1;
  if (!(sp->type & instrs[op].type[0])) bad_argument(sp, instrs[op].type[0], 1, op);
  efun_table[op - FIRST_EFUN]();
  DISPATCH();
}

L_F_NUMBER:
  RCHECK_STACK(1, ip);
  store_int(++rsp, get_int32(ip));
  ip += 4;
  NEXT();
L_F_REAL:
  push_real(get_float32(ip));
  ip += 4;
  DISPATCH();
L_F_BYTE:
  RCHECK_STACK(1, ip);
  store_int(++rsp, *ip++);
  NEXT();
L_F_NBYTE:
  RCHECK_STACK(1, ip);
  store_int(++rsp, -static_cast<int32_t>(*ip++));
  NEXT();
L_F_STRING:
  RCHECK_STACK(1, ip);
  copy_shared_string(++rsp, current_prog->strings[get_word(ip)]);
  ip += 2;
  NEXT();
L_F_SHORT_STRING:
  RCHECK_STACK(1, ip);
  copy_shared_string(++rsp, current_prog->strings[*ip++]);
  NEXT();
L_F_CONST0:
  RCHECK_STACK(1, ip);
  store_int(++rsp, 0);
  NEXT();
L_F_CONST1:
  RCHECK_STACK(1, ip);
  store_int(++rsp, 1);
  NEXT();

L_F_AGGREGATE:
  aggregate_instruction(static_cast<int>(get_word(ip)));
  ip += 2;
  DISPATCH();
L_F_AGGREGATE_ASSOC : {
  int n = static_cast<int>(get_word(ip)) + num_varargs;
  ip += 2;
  num_varargs = 0;
  mapping *m = load_mapping_from_aggregate(n);
  check_stack(1);
  push_refed_mapping(m);
  DISPATCH();
}

// A value other than an int is popped out of line.
#define TESMO_POP_TEST(ZERO_STEP, TRUE_STEP) \
  if (is_zero(rsp)) {                        \
    --rsp;                                   \
    ZERO_STEP;                               \
    NEXT();                                  \
  }                                          \
  if (rsp->type == SV_INT) {                 \
    --rsp;                                   \
    TRUE_STEP;                               \
    NEXT();                                  \
  }                                          \
  SAVE(ip);                                  \
  pop_stack();                               \
  TRUE_STEP;                                 \
  DISPATCH();
L_F_BRANCH_WHEN_ZERO:
  TESMO_POP_TEST(ip += get_word(ip), ip += 2)
L_F_BRANCH_WHEN_NON_ZERO:
  TESMO_POP_TEST(ip += 2, ip += get_word(ip))
L_F_BRANCH:
  ip += get_word(ip);
  NEXT();
L_F_BBRANCH_WHEN_ZERO:
  TESMO_POP_TEST(ip -= get_word(ip); POLL_STOP(), ip += 2)
L_F_BBRANCH_WHEN_NON_ZERO:
  TESMO_POP_TEST(ip += 2, ip -= get_word(ip); POLL_STOP())
#undef TESMO_POP_TEST
L_F_BBRANCH:
  ip -= get_word(ip);
  POLL_STOP();
  NEXT();

// Compare-and-branch: the comparison's integer result decides.
#define TESMO_CMP_BRANCH(OPFN, CMP, STEP, POLL)          \
  {                                                      \
    if (rsp->type == SV_INT && rsp[-1].type == SV_INT) { \
      bool taken = rsp[-1].u.number CMP rsp->u.number;   \
      rsp -= 2;                                          \
      if (taken) {                                       \
        ip STEP get_word(ip);                            \
        POLL;                                            \
      } else {                                           \
        ip += 2;                                         \
      }                                                  \
      NEXT();                                            \
    }                                                    \
    SAVE(ip);                                            \
    OPFN();                                              \
    bool taken = sp->u.number != 0;                      \
    --sp;                                                \
    if (taken)                                           \
      ip STEP get_word(ip);                              \
    else                                                 \
      ip += 2;                                           \
    DISPATCH();                                          \
  }
L_F_BRANCH_NE:
  TESMO_CMP_BRANCH(op_ne, !=, +=, (void)0)
L_F_BRANCH_GE:
  TESMO_CMP_BRANCH(op_ge, >=, +=, (void)0)
L_F_BRANCH_LE:
  TESMO_CMP_BRANCH(op_le, <=, +=, (void)0)
L_F_BRANCH_EQ:
  TESMO_CMP_BRANCH(op_eq, ==, +=, (void)0)
L_F_BBRANCH_LT:
  TESMO_CMP_BRANCH(op_lt, <, -=, POLL_STOP())
#undef TESMO_CMP_BRANCH

L_F_FOREACH : {
  unsigned flags = *ip++;
  unsigned first = *ip++;
  svalue *key_target = (flags & FOREACH_LEFT_GLOBAL) ? global_slot(first) : fp + first;
  svalue *value_target = nullptr;
  if (flags & FOREACH_MAPPING) {
    unsigned second = *ip++;
    value_target = (flags & FOREACH_RIGHT_GLOBAL) ? global_slot(second) : fp + second;
  }
  foreach_begin(flags, key_target, value_target);
  DISPATCH();
}
L_F_NEXT_FOREACH:
  if (next_foreach_element())
    ip -= get_word(ip);
  else
    ip += 2;
  DISPATCH();
L_F_EXIT_FOREACH:
  foreach_exit();
  DISPATCH();

// An error in a loop condition reports the line of `at`: the condition's
// own instruction, or the increment that ran it.
L_F_LOOP_COND_LOCAL:
  at = ip;
loop_cond_local : {
  svalue *a = rfp + ip[0];
  svalue *b = rfp + ip[1];
  ip += 2;
  bool taken;
  if (a->type == SV_INT && b->type == SV_INT) {
    taken = a->u.number < b->u.number;
  } else {
    SAVE(at);
    taken = loop_less_than(a, b);
    RELOAD();
  }
  if (taken) {
    ip -= get_word(ip);
    POLL_STOP();
  } else {
    ip += 2;
  }
  NEXT();
}
L_F_LOOP_COND_NUMBER:
  at = ip;
loop_cond_number : {
  svalue *a = rfp + ip[0];
  int32_t k = get_int32(ip + 1);
  ip += 5;
  bool taken;
  if (a->type == SV_INT) {
    taken = a->u.number < k;
  } else if (a->type == SV_FLOAT) {
    taken = a->u.real < static_cast<float>(k);
  } else {
    SAVE(at);
    error("Right side of < is a number, left side is not.\n");
  }
  if (taken) {
    ip -= get_word(ip);
    POLL_STOP();
  } else {
    ip += 2;
  }
  NEXT();
}
L_F_LOOP_INCR : {
  at = ip;
  svalue *a = rfp + *ip++;
  if (a->type == SV_INT) {
    store_int(a, static_cast<int32_t>(static_cast<uint32_t>(a->u.number) + 1u));
  } else if (a->type == SV_FLOAT) {
    a->u.real += 1.0f;
  } else {
    SAVE(at);
    error("++ of non-numeric argument\n");
  }
  // The loop condition that follows runs at once, without its own charge.
  if (*ip == F_LOOP_COND_LOCAL) {
    ++ip;
    goto loop_cond_local;
  }
  if (*ip == F_LOOP_COND_NUMBER) {
    ++ip;
    goto loop_cond_number;
  }
  NEXT();
}
L_F_WHILE_DEC : {
  svalue *a = rfp + *ip++;
  int32_t taken;
  if (a->type == SV_INT) {
    taken = a->u.number;
    store_int(a, static_cast<int32_t>(static_cast<uint32_t>(taken) - 1u));
  } else if (a->type == SV_FLOAT) {
    taken = float_to_int(a->u.real);
    a->u.real -= 1.0f;
  } else {
    SAVE(ip - 1);
    error("-- of non-numeric argument\n");
  }
  if (taken) {
    ip -= get_word(ip);
    POLL_STOP();
  } else {
    ip += 2;
  }
  NEXT();
}

L_F_LOR:
  if (!is_zero(rsp)) {
    ip += get_word(ip);
  } else {
    --rsp;
    ip += 2;
  }
  NEXT();
L_F_LAND:
  if (is_zero(rsp)) {
    ip += get_word(ip);
    NEXT();
  }
  if (rsp->type == SV_INT) {
    --rsp;
    ip += 2;
    NEXT();
  }
  SAVE(ip);
  pop_stack();
  ip += 2;
  DISPATCH();

L_F_CATCH : {
  unsigned end_offset = static_cast<unsigned>(ip + get_word(ip) - current_prog->code);
  const unsigned char *body = ip + 2;
  pc = ip + 2;
  if (do_catch(body)) goto do_return;
  ip = current_prog->code + end_offset;
  DISPATCH();
}
L_F_END_CATCH:
  free_svalue(&catch_value);
  catch_value = const0;
  pop_control_stack();
  push_number(0);
  return 0;

L_F_TIME_EXPRESSION : {
  long s, us;
  get_usec_clock(&s, &us);
  check_stack(2);
  push_number(static_cast<int32_t>(s));
  push_number(static_cast<int32_t>(us));
  DISPATCH();
}
L_F_END_TIME_EXPRESSION : {
  long s, us;
  get_usec_clock(&s, &us);
  long then_us = sp->u.number;
  long then_s = sp[-1].u.number;
  sp -= 2;
  long elapsed = (us - then_us) + (static_cast<long>(static_cast<int32_t>(s)) - then_s) * 1000000L;
  push_number(static_cast<int32_t>(elapsed));
  DISPATCH();
}

L_F_SWITCH : {
  unsigned kind = ip[0];
  const unsigned char *code = current_prog->code;
  const unsigned char *table = code + get_address(ip + 1);
  const unsigned char *table_end = code + get_address(ip + 3);
  const unsigned char *dflt = code + get_address(ip + 5);
  int32_t key;
  if (switch_is_int(kind)) {
    if (kind == 0xff) fatal("unsupported switch table format.\n");
    if (sp->type != SV_INT) bad_argument(sp, SV_INT, 1, F_SWITCH);
    key = sp->u.number;
    --sp;
  } else {
    if (sp->type == SV_INT && sp->u.number == 0) {
      key = 0;
      --sp;
    } else if (sp->type == SV_STRING) {
      const char *shared = (sp->subtype & STR_HASHED) ? sp->u.string : findstring(sp->u.string);
      pop_stack();
      if (!shared) {
        ip = dflt;
        DISPATCH();
      }
      key = string_switch_key(shared);
    } else {
      bad_argument(sp, SV_STRING, 1, F_SWITCH);
    }
  }
  if (switch_is_direct(kind)) {
    int32_t min = get_int32(table_end - INT32_SIZE);
    int slots = static_cast<int>((table_end - INT32_SIZE - table) / SWITCH_DIRECT_ENTRY_SIZE);
    int64_t slot = static_cast<int64_t>(key) - min;
    if (slot >= 0 && slot < slots) {
      unsigned a = get_address(table + slot * SWITCH_DIRECT_ENTRY_SIZE);
      ip = a ? code + a : dflt;
    } else {
      ip = dflt;
    }
  } else {
    int entries = static_cast<int>((table_end - table) / SWITCH_ENTRY_SIZE);
    ip = switch_sorted(table, entries, switch_kind_depth(kind), key, code, dflt);
  }
  DISPATCH();
}

// A local call of a resolved target given exactly its arguments, with the
// registers kept: the callee's frame is a local call's, and a stop request
// is seen here as at a backward jump.  The caller goes on at NEXT_IP.  Only
// the table of the shortcuts leads here; the call goes the general way
// (SLOW) when there are spread arguments, or when the frame or the
// callee's locals would not fit, so that the errors are raised there.
#define TESMO_FAST_CALL(T, N, NEXT_IP, FIO, VIO, SLOW)                    \
  {                                                                       \
    const call_target *t_ = (T);                                          \
    if (!t_ || t_->num_arg != (N) || num_varargs) goto SLOW;              \
    int a_ = t_->num_arg, l_ = t_->num_local;                             \
    control_frame *f_ = csp;                                              \
    if (f_ >= control_stack_limit || rsp + l_ >= end_of_stack) goto SLOW; \
    int fio_ = (FIO) + t_->fio, vio_ = (VIO) + t_->vio;                   \
    ++f_;                                                                 \
    csp = f_;                                                             \
    std::memcpy(static_cast<void *>(f_), &t_->head, sizeof t_->head);     \
    f_->target.index = t_->index;                                         \
    f_->prog = current_prog;                                              \
    f_->pc = (NEXT_IP);                                                   \
    f_->fp = rfp;                                                         \
    f_->function_index_offset = function_index_offset;                    \
    f_->variable_index_offset = variable_index_offset;                    \
    current_prog = t_->prog;                                              \
    function_index_offset = fio_;                                         \
    variable_index_offset = vio_;                                         \
    rfp = rsp - a_ + 1;                                                   \
    for (int k_ = 0; k_ < l_; ++k_) *++rsp = const0u;                     \
    ip = t_->code;                                                        \
    POLL_STOP();                                                          \
    NEXT();                                                               \
  }

FUSED_F_CALL:
  TESMO_FAST_CALL(resolved_target(current_object->prog, function_index_offset + get_word(ip)),
                  ip[2], ip + 3, 0, 0, L_F_CALL)
FUSED_F_CALL_INHERITED : {
  const inherit *ih = &current_prog->inherits[ip[0]];
  TESMO_FAST_CALL(resolved_target(ih->prog, get_word(ip + 1)), ip[3], ip + 4,
                  function_index_offset + ih->function_index_offset,
                  variable_index_offset + ih->variable_index_offset, L_F_CALL_INHERITED)
}
#undef TESMO_FAST_CALL

  // The barriers keep the loads of the general calls in their handlers:
  // GCC hoists them into the dispatch otherwise, where every instruction
  // pays for them.
L_F_CALL : {
  asm("" ::: "memory");
  SAVE(ip);
  int f = static_cast<int>(get_word(ip));
  int n = ip[2] + num_varargs;
  ip += 3;
  num_varargs = 0;
  int i = function_index_offset + f;
  program *op_prog = current_object->prog;
  const call_target *t = resolved_target(op_prog, i);
  if (t && t->num_arg == n && eval_shortcuts) {
    pc = ip;
    ip = enter_target(t, 0, 0);
    DISPATCH();
  }
  if (op_prog->function_flags[i] & FUNC_UNDEFINED)
    error("Undefined function: %s\n", function_name(op_prog, i));
  if (eval_shortcuts) resolve_call_target(op_prog, i);
  pc = ip;
  ip = enter_local_function(op_prog, i, 0, 0, n);
  DISPATCH();
}
L_F_CALL_INHERITED : {
  asm("" ::: "memory");
  SAVE(ip);
  const inherit *ih = &current_prog->inherits[ip[0]];
  int f = static_cast<int>(get_word(ip + 1));
  int n = ip[3] + num_varargs;
  ip += 4;
  num_varargs = 0;
  program *start = ih->prog;
  const call_target *t = resolved_target(start, f);
  if (t && t->num_arg == n && eval_shortcuts) {
    pc = ip;
    ip = enter_target(t, function_index_offset + ih->function_index_offset,
                      variable_index_offset + ih->variable_index_offset);
    DISPATCH();
  }
  if (start->function_flags[f] & FUNC_UNDEFINED)
    error("Undefined function: %s\n", function_name(start, f));
  if (eval_shortcuts) resolve_call_target(start, f);
  pc = ip;
  ip = enter_local_function(start, f, function_index_offset + ih->function_index_offset,
                            variable_index_offset + ih->variable_index_offset, n);
  DISPATCH();
}

L_F_RETURN_ZERO:
  push_number(0);
  goto do_return;
L_F_RETURN : {
  // Reached with the shortcuts only (without them the stub goes to
  // do_return).  Only ints below the result: nothing to free.
  unsigned short kind = csp->framekind;
  svalue *v = rfp;
  while (v < rsp && v->type == SV_INT) ++v;
  if (__builtin_expect(v == rsp, 1)) {
    if (__builtin_expect(kind == (FK_FUNCTION | FK_LOCAL), 1)) {
      // A local call's frame: the objects stay as they are.
      control_frame *f = csp;
      *rfp = *rsp;
      rsp = rfp;
      TESMO_LEAN_RETURN(f);
    }
    if ((kind & FK_MASK) != FK_CATCH) {
      *rfp = *rsp;
      rsp = rfp;
      if (kind == (FK_OBJECT_CHANGE | FK_RESUME_CALL_OTHER)) goto call_other_return;
      pop_control_stack();
      ip = pc;
      rfp = fp;
      if (!(kind & (FK_EXTERNAL | FK_RESUME_EVALUATE | FK_RESUME_CALL_OTHER))) NEXT();
      // Back to the driver code that entered the function, or to the
      // evaluate() or call_other() that led here.
      SAVE(ip);
      if (kind & FK_EXTERNAL) return 0;
      ip = finish_call_in_loop(kind);
      DISPATCH();
    }
  }
  SAVE(ip);
  goto do_return;
}
S_PLAIN_RETURN:
  SAVE(ip);
do_return : {
  if ((csp->framekind & FK_MASK) == FK_CATCH) {
    // A return inside a catch body: the catch frame goes first; do_catch
    // tidies the value stack and the catch instruction then returns.
    pop_control_stack();
    return 1;
  }
  svalue result = *sp--;
  // Everything the function put on the stack goes, including what a
  // time_expression or an unfinished foreach left there.  Ints need no
  // freeing: they go without a store to sp each; sp is exact whenever
  // free_svalue runs, as a handler it calls may look at the stack.
  svalue *s = sp;
  while (s >= fp) {
    --s;
    if (s[1].type != SV_INT) {
      sp = s;
      free_svalue(s + 1);
    }
  }
  *++s = result;
  sp = s;
  unsigned short kind = csp->framekind;
  if (kind == (FK_FUNCTION | FK_LOCAL)) {
    // A local call's frame: the objects stay as they are.
    pop_control_stack();
    ip = pc;
    DISPATCH();
  }
  pop_control_stack();
  if (kind & (FK_EXTERNAL | FK_RESUME_EVALUATE | FK_RESUME_CALL_OTHER)) {
    if (kind & FK_EXTERNAL) return 0;
    ip = finish_call_in_loop(kind);
    DISPATCH();
  }
  ip = pc;
  DISPATCH();
}

// Two ints inline; the operator functions take the other kinds and the
// errors, with the registers written back.
#define TESMO_INT_BINARY(EXPR, SLOW)                   \
  if (rsp->type == SV_INT && rsp[-1].type == SV_INT) { \
    int32_t a = rsp[-1].u.number, b = rsp->u.number;   \
    store_int(rsp - 1, (EXPR));                        \
    --rsp;                                             \
    NEXT();                                            \
  }                                                    \
  SAVE(ip);                                            \
  SLOW;                                                \
  DISPATCH();
L_F_EQ:
  TESMO_INT_BINARY(a == b, op_eq())
L_F_NE:
  TESMO_INT_BINARY(a != b, op_ne())
L_F_LE:
  TESMO_INT_BINARY(a <= b, op_le())
L_F_LT:
  TESMO_INT_BINARY(a < b, op_lt())
L_F_GE:
  TESMO_INT_BINARY(a >= b, op_ge())
L_F_GT:
  TESMO_INT_BINARY(a > b, op_gt())

// ++ and -- of an int variable inline; op_increment takes the other kinds
// and the errors.  STEP is 1u or 0xffffffffu (wrapping add of -1); RESULT
// is what stays on the stack: nothing, the new value or the old one.
#define TESMO_INT_STEP(STEP, RESULT)                                           \
  {                                                                            \
    svalue *t = rsp->u.lvalue;                                                 \
    if (t->type == SV_INT) {                                                   \
      int32_t old = t->u.number;                                               \
      int32_t now = static_cast<int32_t>(static_cast<uint32_t>(old) + (STEP)); \
      store_int(t, now);                                                       \
      RESULT;                                                                  \
      NEXT();                                                                  \
    }                                                                          \
    SAVE(ip);                                                                  \
    op_increment(op);                                                          \
    DISPATCH();                                                                \
  }
L_F_INC:
  TESMO_INT_STEP(1u, --rsp)
L_F_DEC:
  TESMO_INT_STEP(0xffffffffu, --rsp)
L_F_PRE_INC:
  TESMO_INT_STEP(1u, store_int(rsp, now))
L_F_POST_INC:
  TESMO_INT_STEP(1u, store_int(rsp, old))
L_F_PRE_DEC:
  TESMO_INT_STEP(0xffffffffu, store_int(rsp, now))
L_F_POST_DEC:
  TESMO_INT_STEP(0xffffffffu, store_int(rsp, old))
#undef TESMO_INT_STEP

L_F_TRANSFER_LOCAL : {
  svalue *v = rfp + *ip;
  RCHECK_STACK(1, ip);
  ++ip;
  if (v->type == SV_OBJECT) {
    SAVE(ip - 1);
    if (check_destructed_svalue(v)) {
      *++sp = const0;
    } else {
      *++sp = *v;
      v->type = SV_INT;
    }
    DISPATCH();
  }
  *++rsp = *v;
  v->type = SV_INT;
  NEXT();
}
// A value other than an object is copied inline; an object is checked
// out of line, as it may be destructed.
#define TESMO_PUSH_VARIABLE(SLOT)      \
  {                                    \
    svalue *v = (SLOT);                \
    RCHECK_STACK(1, ip);               \
    ++ip;                              \
    if (v->type == SV_INT) {           \
      *++rsp = *v;                     \
      NEXT();                          \
    }                                  \
    if (v->type != SV_OBJECT) {        \
      assign_svalue_no_free(++rsp, v); \
      NEXT();                          \
    }                                  \
    SAVE(ip - 1);                      \
    check_destructed_svalue(v);        \
    assign_svalue_no_free(++sp, v);    \
    DISPATCH();                        \
  }
L_F_LOCAL:
  TESMO_PUSH_VARIABLE(rfp + *ip)
L_F_LOCAL_LVALUE:
  RCHECK_STACK(1, ip);
  ++rsp;
  rsp->type = SV_LVALUE;
  rsp->subtype = 0;
  rsp->u.lvalue = rfp + *ip++;
  NEXT();
L_F_GLOBAL:
  TESMO_PUSH_VARIABLE(global_slot(*ip))
#undef TESMO_PUSH_VARIABLE
L_F_GLOBAL_LVALUE:
  RCHECK_STACK(1, ip);
  ++rsp;
  rsp->type = SV_LVALUE;
  rsp->subtype = 0;
  rsp->u.lvalue = global_slot(*ip++);
  NEXT();

L_F_MEMBER:
  op_member(*ip++, false);
  DISPATCH();
L_F_MEMBER_LVALUE:
  op_member(*ip++, true);
  DISPATCH();
L_F_INDEX:
  // Arrays indexed by an int in range are the common case.
  if (rsp->type == SV_ARRAY && rsp[-1].type == SV_INT) {
    array *a = rsp->u.arr;
    uint32_t i = static_cast<uint32_t>(rsp[-1].u.number);
    if (i < a->size) {
      svalue *el = &a->item[i];
      if (!(el->type == SV_OBJECT && object_is_destructed(el->u.ob))) {
        --rsp;
        assign_svalue_no_free(rsp, el);
        if (unref_record(a)) {
          SAVE(ip);
          dealloc_array(a);
          DISPATCH();
        }
        NEXT();
      }
    }
  } else if (rsp->type == SV_MAPPING && rsp[-1].type == SV_INT && eval_shortcuts) {
    goto index_mapping_int;
  }
  SAVE(ip);
  // A mapping indexed by a key that needs no normalising.
  if (sp->type == SV_MAPPING && is_plain_key(sp - 1) && eval_shortcuts) {
    mapping *m = sp->u.map;
    const svalue *v = find_plain_key(m, sp - 1);
    --sp;
    free_svalue(sp);
    if (!v || (v->type == SV_OBJECT && object_is_destructed(v->u.ob)))
      *sp = v ? const0 : const0u;
    else
      assign_svalue_no_free(sp, v);
    free_mapping(m);
    DISPATCH();
  }
  op_index(false);
  DISPATCH();
L_F_RINDEX:
  op_index(true);
  DISPATCH();
L_F_INDEX_LVALUE:
  // An element of an array variable, indexed in range.
  if (rsp->type == SV_LVALUE && rsp->u.lvalue->type == SV_ARRAY && rsp[-1].type == SV_INT) {
    array *a = rsp->u.lvalue->u.arr;
    uint32_t i = static_cast<uint32_t>(rsp[-1].u.number);
    if (i < a->size) {
      --rsp;
      rsp->type = SV_LVALUE;
      rsp->subtype = 0;
      rsp->u.lvalue = &a->item[i];
      NEXT();
    }
  } else if (rsp->type == SV_LVALUE && rsp->u.lvalue->type == SV_MAPPING &&
             rsp[-1].type == SV_INT && eval_shortcuts) {
    goto index_lvalue_mapping_int;
  }
  SAVE(ip);
  // An entry of a mapping variable, inserted when it is not there yet.
  if (sp->type == SV_LVALUE && sp->u.lvalue->type == SV_MAPPING && is_plain_key(sp - 1) &&
      eval_shortcuts) {
    mapping *m = sp->u.lvalue->u.map;
    svalue *place = find_plain_key(m, sp - 1);
    if (!place) place = add_missing_key(m, sp - 1);
    --sp;
    free_svalue(sp);
    sp->type = SV_LVALUE;
    sp->subtype = 0;
    sp->u.lvalue = place;
    DISPATCH();
  }
  push_indexed_lvalue(0);
  DISPATCH();
L_F_RINDEX_LVALUE:
  push_indexed_lvalue(1);
  DISPATCH();
L_F_NN_RANGE:
  op_range(false, false);
  DISPATCH();
L_F_RN_RANGE:
  op_range(true, false);
  DISPATCH();
L_F_RR_RANGE:
  op_range(true, true);
  DISPATCH();
L_F_NR_RANGE:
  op_range(false, true);
  DISPATCH();
L_F_NE_RANGE:
  op_open_range(false);
  DISPATCH();
L_F_RE_RANGE:
  op_open_range(true);
  DISPATCH();
L_F_NN_RANGE_LVALUE:
  push_lvalue_range(0x00);
  DISPATCH();
L_F_RN_RANGE_LVALUE:
  push_lvalue_range(0x10);
  DISPATCH();
L_F_RR_RANGE_LVALUE:
  push_lvalue_range(0x11);
  DISPATCH();
L_F_NR_RANGE_LVALUE:
  push_lvalue_range(0x01);
  DISPATCH();

L_F_ADD_EQ : {
  svalue *t = rsp->u.lvalue;
  if (t->type == SV_INT && rsp[-1].type == SV_INT) {
    int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(t->u.number) +
                                       static_cast<uint32_t>(rsp[-1].u.number));
    store_int(t, sum);
    --rsp;
    store_int(rsp, sum);
    NEXT();
  }
  SAVE(ip);
  op_add_eq(false);
  DISPATCH();
}
L_F_VOID_ADD_EQ : {
  svalue *t = rsp->u.lvalue;
  if (t->type == SV_INT && rsp[-1].type == SV_INT) {
    store_int(t, static_cast<int32_t>(static_cast<uint32_t>(t->u.number) +
                                      static_cast<uint32_t>(rsp[-1].u.number)));
    rsp -= 2;
    NEXT();
  }
  SAVE(ip);
  op_add_eq(true);
  DISPATCH();
}
L_F_SUB_EQ : {
  svalue *t = rsp->u.lvalue;
  if (t->type == SV_INT && rsp[-1].type == SV_INT) {
    int32_t diff = static_cast<int32_t>(static_cast<uint32_t>(t->u.number) -
                                        static_cast<uint32_t>(rsp[-1].u.number));
    store_int(t, diff);
    --rsp;
    store_int(rsp, diff);
    NEXT();
  }
  SAVE(ip);
  op_compound_assign(op);
  DISPATCH();
}
L_F_AND_EQ:
L_F_OR_EQ:
L_F_XOR_EQ:
L_F_LSH_EQ:
L_F_RSH_EQ:
L_F_MULT_EQ:
L_F_DIV_EQ:
L_F_MOD_EQ:
  op_compound_assign(op);
  DISPATCH();

// A target that holds an int needs no freeing and is no special lvalue.
L_F_ASSIGN : {
  svalue *target = rsp->u.lvalue;
  if (target->type == SV_INT) {
    --rsp;
    assign_svalue_no_free(target, rsp);
    NEXT();
  }
  SAVE(ip);
  --sp;
  if (target->type & (SV_LVALUE_BYTE | SV_LVALUE_RANGE))
    assign_through_special(target, sp);
  else
    assign_svalue(target, sp);
  DISPATCH();
}
L_F_VOID_ASSIGN : {
  svalue *target = rsp->u.lvalue;
  if (target->type == SV_INT && rsp[-1].type != SV_INVALID) {
    // The value moves into the target: its reference goes with it.
    rsp -= 2;
    *target = rsp[1];
    NEXT();
  }
  SAVE(ip);
  --sp;
  if (sp->type == SV_INVALID) {
    --sp;
  } else if (target->type & (SV_LVALUE_BYTE | SV_LVALUE_RANGE)) {
    assign_through_special(target, sp);
    pop_stack();
  } else {
    free_svalue(target);
    *target = *sp--;
  }
  DISPATCH();
}
L_F_VOID_ASSIGN_LOCAL : {
  svalue *target = rfp + *ip++;
  if (rsp->type == SV_INVALID) {
    --rsp;
    NEXT();
  }
  if (frees_quietly(target)) {
    free_svalue(target);
    *target = *rsp--;
    NEXT();
  }
  SAVE(ip - 1);
  free_svalue(target);
  *target = *sp--;
  DISPATCH();
}

L_F_ADD:
  TESMO_INT_BINARY(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)),
                   op_add())
L_F_SUBTRACT:
  TESMO_INT_BINARY(static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)),
                   op_subtract())
L_F_MULTIPLY:
  TESMO_INT_BINARY(static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)),
                   op_multiply())
// Ints by a divisor other than 0 and -1 inline; the operator functions
// take the errors and the wrap-around of the smallest int by -1.
L_F_DIVIDE:
  if (rsp->type == SV_INT && rsp[-1].type == SV_INT &&
      static_cast<uint32_t>(rsp->u.number) + 1u > 1u) {
    store_int(rsp - 1, rsp[-1].u.number / rsp->u.number);
    --rsp;
    NEXT();
  }
  SAVE(ip);
  op_divide();
  DISPATCH();
L_F_MOD:
  if (rsp->type == SV_INT && rsp[-1].type == SV_INT &&
      static_cast<uint32_t>(rsp->u.number) + 1u > 1u) {
    store_int(rsp - 1, rsp[-1].u.number % rsp->u.number);
    --rsp;
    NEXT();
  }
  SAVE(ip);
  op_mod();
  DISPATCH();
L_F_AND:
  TESMO_INT_BINARY(a & b, op_and())
L_F_OR:
  TESMO_INT_BINARY(a | b, op_bitwise(F_OR))
L_F_XOR:
  TESMO_INT_BINARY(a ^ b, op_bitwise(F_XOR))
L_F_LSH:
  TESMO_INT_BINARY(static_cast<int32_t>(static_cast<uint32_t>(a) << (b & 31)), op_bitwise(F_LSH))
L_F_RSH:
  TESMO_INT_BINARY(a >> (b & 31), op_bitwise(F_RSH))
L_F_NOT:
  if (rsp->type == SV_INT) {
    store_int(rsp, rsp->u.number == 0);
    NEXT();
  }
  SAVE(ip);
  pop_stack();
  push_number(0);
  DISPATCH();
#undef TESMO_INT_BINARY
L_F_NEGATE:
  op_negate();
  DISPATCH();
L_F_COMPL:
  if (rsp->type != SV_INT) {
    SAVE(ip);
    error("Bad argument to ~\n");
  }
  rsp->u.number = ~rsp->u.number;
  rsp->subtype = 0;
  NEXT();

L_F_FUNCTION_CONSTRUCTOR:
  ip = make_function_pointer(ip);
  DISPATCH();

L_F_SIMUL_EFUN : {
  int s = static_cast<int>(get_word(ip));
  int n = ip[2] + num_varargs;
  ip += 3;
  num_varargs = 0;
  pc = ip;
  const unsigned char *code = enter_simul_efun(s, n);
  if (code) ip = code;
  DISPATCH();
}

L_F_SSCANF : {
  int n = *ip++;
  pc = ip;
  sscanf_instruction(n);
  DISPATCH();
}
L_F_PARSE_COMMAND : {
  int n = *ip++;
  pc = ip;
  parse_command_instruction(n, ip);
  DISPATCH();
}

L_F_NEW_CLASS : {
  class_value *c = allocate_class(&current_prog->classes[*ip++], 1);
  check_stack(1);
  push_refed_class(c);
  DISPATCH();
}
L_F_NEW_EMPTY_CLASS : {
  class_value *c = allocate_class(&current_prog->classes[*ip++], 0);
  check_stack(1);
  push_refed_class(c);
  DISPATCH();
}

L_F_EXPAND_VARARGS:
  expand_varargs(*ip++);
  DISPATCH();
#undef DISPATCH
}

// ------------------------------------------------------------ apply
namespace {

struct cache_entry {
  uint32_t id;
  program *prog;
  program *defprog;  // null: the name is not callable there
  char *name;        // shared; a negative entry holds a reference
  int index;
  uint16_t fio;
  uint16_t vio;
  uint16_t flags;
};
cache_entry cache[APPLY_CACHE_SIZE];

// The slot of the function called `name` (its address) in prog.
inline cache_entry *cache_slot(const program *prog, const char *name) {
  uintptr_t addr = reinterpret_cast<uintptr_t>(name);
  return &cache[(prog->id_number ^ addr ^
                 static_cast<uintptr_t>(static_cast<intptr_t>(addr) >> 14)) &
                APPLY_CACHE_MASK];
}

}  // namespace

bool find_function_by_name(program *p, const char *shared, program *&dp, int &idx, int &fio,
                           int &vio) {
  int d = find_shared_function_def(p, shared);
  if (d >= 0) {
    int fi = p->function_defs[d].function_index;
    uint16_t fl = p->function_flags[fi];
    if (!(fl & FUNC_INHERITED)) {
      if (fl & (FUNC_UNDEFINED | FUNC_PROTOTYPE)) return false;
      dp = p;
      idx = fi;
      fio = 0;
      vio = 0;
      return true;
    }
  }
  for (int i = p->num_inherits - 1; i >= 0; --i) {
    if (find_function_by_name(p->inherits[i].prog, shared, dp, idx, fio, vio)) {
      fio += p->inherits[i].function_index_offset;
      vio += p->inherits[i].variable_index_offset;
      return true;
    }
  }
  return false;
}

// Set by apply_unshadowed for the next apply_low only.
static bool apply_unshadowed_call;

const unsigned char *enter_apply(const char *name, object *ob, int num_arg) {
  unsigned short origin = call_origin ? call_origin : CALLER_DRIVER;
  call_origin = 0;
  bool unshadowed = apply_unshadowed_call;
  apply_unshadowed_call = false;
  ob->time_of_ref = current_time;
  ob->flags &= static_cast<uint16_t>(~O_RESET_STATE);

  // A shadow that calls the object it shadows reaches that object.
  if (ob->shadowed && !unshadowed) {
    bool inside = false;
    for (object *s = ob->shadowed; s; s = s->shadowed)
      if (s == current_object) inside = true;
    if (!inside) {
      while (ob->shadowed) ob = ob->shadowed;
    } else {
      // Stop below current_object.
      while (ob->shadowed && ob->shadowed != current_object) ob = ob->shadowed;
    }
  }

  // Bounded by the length of the shadow chain.
  for (;;) {
    if ((ob->flags & O_SWAPPED) && swap_in_hook) swap_in_hook(ob);
    program *prog = ob->prog;
    ++apply_low_call_others;
    cache_entry *e = cache_slot(prog, name);
    bool hit = e->id == prog->id_number && e->prog == prog && e->name &&
               (e->name == name || std::strcmp(e->name, name) == 0);
    if (hit) {
      ++apply_low_cache_hits;
    } else {
      if (e->id) {
        ++apply_low_collisions;
        if (!e->defprog && e->name) free_string(e->name);
      } else {
        ++apply_low_slots_used;
      }
      e->id = prog->id_number;
      e->prog = prog;
      e->defprog = nullptr;
      e->name = nullptr;
      char *shared = findstring(name);
      program *dp = nullptr;
      int idx = 0, fio = 0, vio = 0;
      if (shared && find_function_by_name(prog, shared, dp, idx, fio, vio)) {
        e->defprog = dp;
        e->index = idx;
        e->fio = static_cast<uint16_t>(fio);
        e->vio = static_cast<uint16_t>(vio);
        e->flags = dp->function_flags[idx];
        e->name = dp->function_defs[find_func_entry(dp, idx).def.def_index].name;
      } else {
        e->name = make_shared_string(name);
      }
    }
    if (e->defprog) {
      bool visible = !(e->flags & (DECL_STATIC | DECL_PRIVATE)) || ob == current_object ||
                     (origin & (CALLER_DRIVER | CALLER_CALL_OUT));
      if (visible) {
        push_control_stack(FK_OBJECT_CHANGE);
        current_prog = e->defprog;
        caller_type = origin;
        csp->target.index = e->index;
        csp->num_local_variables = num_arg;
        function_index_offset = e->fio;
        variable_index_offset = e->vio;
        const call_target *t = eval_shortcuts ? target_of(e->defprog, e->index) : nullptr;
        const unsigned char *code;
        if (t && t->num_arg == num_arg) {
          // Exactly the declared arguments: only the locals to lay out.
          lay_out_locals(csp, num_arg, t->num_local);
          code = t->code;
        } else {
          code = current_prog->code + layout_frame(e->defprog, e->index);
        }
        previous_ob = current_object;
        current_object = ob;
        return code;
      }
    }
    if (unshadowed || !ob->shadowing) break;
    ob = ob->shadowing;
  }
  pop_n_elems(num_arg);
  return nullptr;
}

namespace {
// call_other(ob, "name", ...) as enter_apply would enter it, for the common
// case only: a live object without shadows, not swapped out, whose program's
// cache slot already holds this very name string, callable from here, with
// a resolved target taking exactly the arguments given, and room for its
// frame and locals.  Returns the code with the frame marked for the return
// to complete the instruction, or null, having changed nothing, when any of
// that does not hold.
const unsigned char *enter_call_other_cached(int n) {
  svalue *arg = sp - n + 1;
  if (__builtin_expect(n < 2 || arg[0].type != SV_OBJECT || arg[1].type != SV_STRING, 0))
    return nullptr;
  object *ob = arg[0].u.ob;
  object *co = current_object;
  if (__builtin_expect(!co || object_is_destructed(co) ||
                           (ob->flags & (O_DESTRUCTED | O_SWAPPED)) || ob->shadowed,
                       0))
    return nullptr;
  const char *name = arg[1].u.string;
  program *prog = ob->prog;
  const cache_entry *e = cache_slot(prog, name);
  // The same name string is a hit as enter_apply sees it.
  if (__builtin_expect(
          e->name != name || e->prog != prog || e->id != prog->id_number || !e->defprog, 0))
    return nullptr;
  if (__builtin_expect((e->flags & (DECL_STATIC | DECL_PRIVATE)) && ob != co, 0)) return nullptr;
  const call_target *t = resolved_target(e->defprog, e->index);
  int nargs = n - 2;
  if (__builtin_expect(!t || t->num_arg != nargs || csp >= control_stack_limit ||
                           sp + t->num_local >= end_of_stack,
                       0))
    return nullptr;
  assert(!call_origin && !apply_unshadowed_call);
  ob->time_of_ref = current_time;
  ob->flags &= static_cast<uint16_t>(~O_RESET_STATE);
  ++apply_low_call_others;
  ++apply_low_cache_hits;
  control_frame *f = ++csp;
  f->framekind = FK_OBJECT_CHANGE | FK_RESUME_CALL_OTHER;
  f->target.index = e->index;
  f->ob = co;
  f->prev_ob = previous_ob;
  f->prog = current_prog;
  f->pc = pc;
  f->fp = fp;
  f->function_index_offset = function_index_offset;
  f->variable_index_offset = variable_index_offset;
  f->caller_type = caller_type;
  current_prog = e->defprog;
  caller_type = CALLER_CALL_OTHER;
  function_index_offset = e->fio;
  variable_index_offset = e->vio;
  lay_out_locals(f, nargs, t->num_local);
  previous_ob = co;
  current_object = ob;
  return t->code;
}
}  // namespace

void clear_apply_cache() {
  for (cache_entry &e : cache) {
    if (!e.defprog && e.name) free_string(e.name);
    e = cache_entry{};
  }
}

int apply_low(const char *name, object *ob, int num_arg) {
  const unsigned char *code = enter_apply(name, ob, num_arg);
  if (!code) return 0;
  eval_instruction(code);
  return 1;
}

svalue *apply(const char *name, object *ob, int num_arg, int where) {
  call_origin = static_cast<unsigned short>(where);
  if (!apply_low(name, ob, num_arg)) return nullptr;
  free_svalue(&apply_ret_value);
  apply_ret_value = *sp--;
  return &apply_ret_value;
}

svalue *apply_unshadowed(const char *name, object *ob, int num_arg, int where) {
  apply_unshadowed_call = true;
  return apply(name, ob, num_arg, where);
}

svalue *safe_apply(const char *name, object *ob, int num_arg, int where) {
  svalue *result = nullptr;
  bool ran = run_guarded(
      [&] {
        if (ob->flags & O_DESTRUCTED)
          pop_n_elems(num_arg);
        else
          result = apply(name, ob, num_arg, where);
      },
      num_arg);
  return ran ? result : nullptr;
}

svalue *apply_master_ob(const char *name, int num_arg) {
  if (!master_ob) {
    pop_n_elems(num_arg);
    return APPLY_NO_MASTER;
  }
  return apply(name, master_ob, num_arg, CALLER_DRIVER);
}

svalue *safe_apply_master_ob(const char *name, int num_arg) {
  if (!master_ob) {
    pop_n_elems(num_arg);
    return APPLY_NO_MASTER;
  }
  return safe_apply(name, master_ob, num_arg, CALLER_DRIVER);
}

void call___INIT(object *ob) {
  ob->flags &= static_cast<uint16_t>(~O_RESET_STATE);
  program *prog = ob->prog;
  if (prog->num_functions == 0) return;
  int last = prog->num_functions - 1;
  if (prog->function_flags[last] & FUNC_UNDEFINED) return;
  const char *name = function_name(prog, last);
  if (!name || name[0] != '#') return;
  push_control_stack(FK_OBJECT_CHANGE);
  caller_type = CALLER_DRIVER;
  csp->num_local_variables = 0;
  const unsigned char *start = enter_function(prog, last, 0, 0);
  previous_ob = current_object;
  current_object = ob;
  eval_instruction(start);
  pop_stack();
}

void call_function(program *prog, int index) {
  if (prog->function_flags[index] & FUNC_UNDEFINED) return;
  push_control_stack(FK_OBJECT_CHANGE);
  caller_type = CALLER_DRIVER;
  csp->num_local_variables = 0;
  const unsigned char *start = enter_function(prog, index, 0, 0);
  previous_ob = current_object;
  current_object = current_heart_beat;
  eval_instruction(start);
  pop_stack();
}

// ------------------------------------------------------------ efuns
const char *origin_name(int type) {
  static const char *const names[] = {"driver",   "local", "call_other",       "simul",
                                      "call_out", "efun",  "function pointer", "functional"};
  int bit = 0;
  for (int i = 0; i < 8; ++i)
    if (type & (1 << i)) bit = i;
  return names[bit];
}

namespace {

// Inserts the elements of array `a` (after the first) before the extra
// arguments, which start at `args` and number `n`.
void merge_arg_lists(svalue *args, int n, array *a) {
  int extra = a->size - 1;
  if (extra <= 0) return;
  check_stack(extra);
  std::memmove(static_cast<void *>(args + extra), args, sizeof(svalue) * n);
  for (int i = 0; i < extra; ++i) assign_svalue_no_free(args + i, &a->item[i + 1]);
  sp += extra;
}

}  // namespace

object *(*find_object_hook)(const char *name) = nullptr;
void (*swap_in_hook)(object *ob) = nullptr;
bool (*object_visible_hook)(object *ob) = nullptr;

namespace {
// find_object lives with the object layer, which sets the hook (tests set
// their own); without one no name finds an object.
object *find_named_object(const char *name) {
  return find_object_hook ? find_object_hook(name) : nullptr;
}
inline bool visible(object *ob) { return !object_visible_hook || object_visible_hook(ob); }
}  // namespace

array *call_all_other(array *targets, const char *name, int num_arg) {
  // The result array and a reference to the targets are held on the stack
  // while the calls run, so that an error in one of them releases both.
  array *result = allocate_array(targets->size);
  svalue *args = sp - num_arg + 1;
  check_stack(2);
  push_refed_array(result);
  push_array(targets);
  for (int i = 0; i < targets->size; ++i) {
    svalue *el = &targets->item[i];
    object *ob = nullptr;
    if (el->type == SV_OBJECT) {
      ob = el->u.ob;
    } else if (el->type == SV_STRING) {
      ob = find_named_object(el->u.string);
    }
    if (!ob || object_is_destructed(ob) || !visible(ob)) continue;
    push_some_svalues(args, num_arg);
    call_origin = CALLER_CALL_OTHER;
    if (apply_low(name, ob, num_arg)) {
      free_svalue(&result->item[i]);
      result->item[i] = *sp--;
    }
  }
  pop_stack();  // the targets
  --sp;         // the result array's slot; its reference goes to the caller
  pop_n_elems(num_arg);
  return result;
}

const unsigned char *begin_call_other(int num_arg) {
  svalue *arg = sp - num_arg + 1;
  if (!current_object || object_is_destructed(current_object)) {
    pop_n_elems(num_arg);
    push_undefined();
    return nullptr;
  }
  const char *funcname;
  if (arg[1].type == SV_ARRAY) {
    array *fa = check_for_destr(arg[1].u.arr);
    if (fa->size == 0 || fa->item[0].type != SV_STRING)
      error("call_other: 1st elem of array for arg 2 must be a string\n");
    merge_arg_lists(arg + 2, num_arg - 2, fa);
    num_arg += fa->size - 1;
    funcname = fa->item[0].u.string;
  } else if (arg[1].type == SV_STRING) {
    funcname = arg[1].u.string;
  } else {
    bad_argument(&arg[1], SV_STRING | SV_ARRAY, 2, F_CALL_OTHER);
  }
  int nargs = num_arg - 2;
  if (arg[0].type == SV_ARRAY) {
    array *r = call_all_other(arg[0].u.arr, funcname, nargs);
    pop_2_elems();
    push_refed_array(r);
    return nullptr;
  }
  object *ob;
  if (arg[0].type == SV_OBJECT) {
    ob = arg[0].u.ob;
  } else if (arg[0].type == SV_STRING) {
    ob = find_named_object(arg[0].u.string);
    if (!ob || !visible(ob)) error("call_other() couldn't find object\n");
  } else {
    bad_argument(&arg[0], SV_OBJECT | SV_STRING | SV_ARRAY, 1, F_CALL_OTHER);
  }
  if (object_is_destructed(ob)) error("call_other() couldn't find object\n");
  call_origin = CALLER_CALL_OTHER;
  const unsigned char *code = enter_apply(funcname, ob, nargs);
  if (!code) {
    pop_2_elems();
    push_undefined();
  }
  return code;
}

void finish_call_other() { drop_call_other_operands(); }

void f_call_other() {
  const unsigned char *code = begin_call_other(st_num_arg);
  if (!code) return;
  eval_instruction(code);
  finish_call_other();
}

void f_this_object() {
  if (current_object && !object_is_destructed(current_object))
    push_object(current_object);
  else
    push_number(0);
}

namespace {
inline object *live_or_null(object *ob) { return ob && !object_is_destructed(ob) ? ob : nullptr; }
}  // namespace

void f_previous_object() {
  int n = sp->u.number;
  --sp;
  if (n == 0) {
    object *ob = live_or_null(previous_ob);
    if (ob)
      push_object(ob);
    else
      push_number(0);
    return;
  }
  if (n > 0) {
    object *found = nullptr;
    if (n <= 99) {
      for (control_frame *f = csp; f >= control_stack; --f) {
        if ((f->framekind & FK_OBJECT_CHANGE) && --n == 0) {
          found = f->prev_ob;
          break;
        }
      }
    }
    found = live_or_null(found);
    if (found)
      push_object(found);
    else
      push_number(0);
    return;
  }
  if (n < -1) error("Illegal negative argument to previous_object()\n");
  object *list[CONTROL_STACK_SIZE + CONTROL_STACK_RESERVE + 1];
  int count = 0;
  if (previous_ob) list[count++] = previous_ob;
  for (control_frame *f = csp; f >= control_stack; --f)
    if ((f->framekind & FK_OBJECT_CHANGE) && f->prev_ob) list[count++] = f->prev_ob;
  array *a = allocate_array(count);
  for (int i = 0; i < count; ++i) {
    if (!object_is_destructed(list[i])) {
      a->item[i].type = SV_OBJECT;
      a->item[i].subtype = 0;
      a->item[i].u.ob = list[i];
      ref_record(list[i]);
    }
  }
  if (count == 0)
    push_array(a);
  else
    push_refed_array(a);
}

namespace {

// Whether the function that frame `own` stands for (for a catch's frame,
// the function the catch is in) runs in a local call's frame, which leaves
// `caller_type` alone.
bool runs_in_local_frame(const control_frame *own) {
  // Bounded by the height of the control stack.
  while (own >= control_stack && (own->framekind & FK_MASK) == FK_CATCH) --own;
  return own >= control_stack && (own->framekind & FK_LOCAL);
}

// How the running function was entered.
unsigned short running_origin() { return runs_in_local_frame(csp) ? CALLER_LOCAL : caller_type; }

}  // namespace

void f_origin() { push_constant_string(origin_name(running_origin())); }

void f_call_stack() {
  int kind = sp->u.number;
  if (kind < 0 || kind > 3) error("First argument of call_stack() must be 0, 1, 2, or 3.\n");
  --sp;
  int frames = static_cast<int>(csp - control_stack) + 1;
  array *a = allocate_array(frames);
  // The origin kept for element j: saved by the nearest frame above its
  // own that is not a local call's, or the running one.
  unsigned short kept = caller_type;
  for (int j = 0; j < frames; ++j) {
    // Element 0 is the running function (the globals); element j comes
    // from the state saved in the j-th frame from the top.
    program *prog = j == 0 ? current_prog : csp[1 - j].prog;
    object *ob = j == 0 ? current_object : frame_saved_object(&csp[1 - j]);
    if (j > 0 && !(csp[1 - j].framekind & FK_LOCAL)) kept = csp[1 - j].caller_type;
    unsigned short ct = runs_in_local_frame(&csp[-j]) ? CALLER_LOCAL : kept;
    const control_frame &own = csp[-j];
    svalue *item = &a->item[j];
    switch (kind) {
      case 0: {
        std::string name = "/";
        name += prog && prog->name ? prog->name : "";
        set_string(item, string_copy_n(name.c_str(), static_cast<int>(name.size())), STR_MALLOC);
        break;
      }
      case 1:
        if (ob && !object_is_destructed(ob)) {
          item->type = SV_OBJECT;
          item->subtype = 0;
          item->u.ob = ob;
          ref_record(ob);
        }
        break;
      case 2: {
        const char *name;
        switch (own.framekind & FK_MASK) {
          case FK_CATCH:
            name = "CATCH";
            break;
          case FK_FUNCTIONAL:
          case FK_FAKE:
            name = "<function>";
            break;
          default:
            name = prog ? function_name(prog, own.target.index) : "<unknown>";
        }
        set_string(item, string_copy_n(name, static_cast<int>(std::strlen(name))), STR_MALLOC);
        break;
      }
      default:
        set_string(item, const_cast<char *>(origin_name(ct)), STR_CONSTANT);
        break;
    }
  }
  push_refed_array(a);
}

int print_cache_stats(outbuf *ob, int verbose) {
  if (verbose != -1) {
    // Percentages of no calls at all read as 0 rather than dividing by 0.
    double calls = apply_low_call_others ? static_cast<double>(apply_low_call_others) : 1.0;
    outbuf_add(ob, "Function cache information\n");
    outbuf_add(ob, "-------------------------------\n");
    outbuf_addv(ob, "%% cache hits:    %10.2f\n", apply_low_cache_hits * 100.0 / calls);
    outbuf_addv(ob, "call_others:     %10lu\n", apply_low_call_others);
    outbuf_addv(ob, "cache hits:      %10lu\n", apply_low_cache_hits);
    outbuf_addv(ob, "cache size:      %10lu\n", static_cast<unsigned long>(APPLY_CACHE_SIZE));
    outbuf_addv(ob, "slots used:      %10lu\n", apply_low_slots_used);
    outbuf_addv(ob, "%% slots used:    %10.2f\n", apply_low_slots_used * 100.0 / APPLY_CACHE_SIZE);
    outbuf_addv(ob, "collisions:      %10lu\n", apply_low_collisions);
    outbuf_addv(ob, "%% collisions:    %10.2f\n", apply_low_collisions * 100.0 / calls);
  }
  return static_cast<int>(sizeof cache);
}

void f_cache_stats() {
  outbuf ob;
  outbuf_zero(&ob);
  print_cache_stats(&ob, 1);
  check_stack(1);
  outbuf_push(&ob);
}

void f_set_eval_limit() {
  int n = sp->u.number;
  int result;
  if (n == 0) {
    eval_cost = max_cost;
    result = max_cost;
  } else if (n == 1) {
    result = max_cost;
  } else if (n == -1) {
    result = eval_cost;
  } else {
    max_cost = n;
    result = n;
  }
  sp->u.number = result;
  sp->subtype = 0;
}

void f_throw() {
  free_svalue(&catch_value);
  catch_value = *sp--;
  throw_error();
}
