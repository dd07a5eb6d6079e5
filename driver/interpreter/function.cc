// Function pointers: building, calling, binding and releasing them, and the
// efun callback protocol.
#include "interpreter/function.h"

#include <cstdlib>
#include <cstring>

#include "base/fatal.h"
#include "base/pool.h"
#include "compiler/program.h"
#include "bytecode/types.h"
#include "efuns/efun_table.h"
#include "interpreter/compiled.h"
#include "interpreter/errors.h"
#include "bytecode/instrs.h"
#include "interpreter/interpret.h"
#include "objects/simulate.h"
#include "objects/swap.h"
#include "values/array.h"
#include "values/svalue.h"

int num_funps;
int total_funp_size;

namespace {
// The last frames_id given to an efun call's descriptor.
uint64_t last_frames_id;

// The code a fake frame points at; nothing ever runs it.
unsigned char fake_code[1] = {F_RETURN};
char fake_name[1] = "";

funp *new_funp(uint16_t kind) {
  funp *f = static_cast<funp *>(pool_alloc(sizeof(funp)));
  std::memset(static_cast<void *>(f), 0, sizeof(funp));
  f->ref = 1;
  f->kind = kind;
  f->owner = current_object;
  if (f->owner) ref_record(f->owner);
  ++num_funps;
  total_funp_size += static_cast<int>(sizeof(funp));
  return f;
}

// Takes the bound arguments from the popped value: an array becomes the
// pointer's (the value's reference moves to it), anything else is dropped.
array *take_bound_args(svalue *v) {
  if (v->type == SV_ARRAY) {
    array *a = v->u.arr;
    set_int(v, 0);
    return a;
  }
  free_svalue(v);
  set_int(v, 0);
  return nullptr;
}

// Inserts copies of the bound arguments before the n arguments on top of the
// stack; returns the new count.  For efuns, destructed objects become 0.
int insert_bound_args_now(array *a, int n, bool zero_destructed) {
  int k = a->size;
  check_stack(k);
  svalue *first = sp - n + 1;
  std::memmove(static_cast<void *>(first + k), first, sizeof(svalue) * n);
  for (int i = 0; i < k; ++i) {
    const svalue *v = &a->item[i];
    if (zero_destructed && v->type == SV_OBJECT && object_is_destructed(v->u.ob))
      first[i] = const0;
    else
      assign_svalue_no_free(first + i, v);
  }
  sp += k;
  return n + k;
}
inline int insert_bound_args(array *a, int n, bool zero_destructed) {
  if (!a || a->size == 0) return n;
  return insert_bound_args_now(a, n, zero_destructed);
}

// Runs the efun of an efun pointer with the n arguments on the stack; leaves
// the result on the stack.
void call_efun_pointer(funp *f, int n) {
  int instr = f->f.efun.index;
  const instr_t &d = instrs[instr];
  const char *name = d.name ? d.name : "<unknown>";
  n = insert_bound_args(f->args, n, true);
  if (n == d.min_arg - 1 && d.Default != DEF_NONE) {
    check_stack(1);
    if (d.Default == DEF_THIS_OBJECT) {
      if (current_object && !object_is_destructed(current_object))
        push_object(current_object);
      else
        push_number(0);
    } else {
      push_number(d.Default);
    }
    ++n;
  } else if (n < d.min_arg) {
    error("Too few arguments to efun %s in efun pointer.\n", name);
  } else if (d.max_arg != -1 && n > d.max_arg) {
    error("Too many arguments to efun %s in efun pointer.\n", name);
  }
  fp = sp - n + 1;
  st_num_arg = n;
  check_efun_args(instr, n, efun_pointer_args_checked(instr, n));
  svalue *below = sp - n;
  run_efun_handler(instr);
  // An efun without a result leaves nothing; the call's result is then 0.
  if (sp == below) push_number(0);
}

// The functional's frame over the n arguments on the stack; returns where
// its body starts.
[[gnu::always_inline]] inline const unsigned char *enter_functional(funp *f, int n) {
  push_control_stack(FK_FUNCTIONAL);
  csp->target.fp = f;
  current_prog = f->f.a.prog;
  caller_type = CALLER_FUNCTIONAL;
  n = insert_bound_args(f->args, n, false);
  int want = f->f.a.num_arg;
  if (n < want) {
    check_stack(want - n);
    for (int i = n; i < want; ++i) *++sp = const0u;
  } else if (n > want) {
    pop_n_elems(n - want);
  }
  int locals = f->f.a.num_local;
  check_stack(locals);
  for (int i = 0; i < locals; ++i) *++sp = const0u;
  csp->num_local_variables = want + locals;
  fp = sp - (want + locals) + 1;
  function_index_offset = f->f.a.fio;
  variable_index_offset = f->f.a.vio;
  if (f->f.a.offset >= COMPILED_BODY_BASE) return compiled_body_code;
  return f->f.a.prog->code + f->f.a.offset;
}

// Function `index` of prog, which f points to, in a frame of its own over
// the n arguments on the stack (f's bound arguments inserted); returns
// where its code starts.
const unsigned char *enter_local_frame(funp *f, program *prog, int index, int n) {
  push_control_stack(FK_FUNCTION);
  caller_type = CALLER_LOCAL;
  n = insert_bound_args(f->args, n, false);
  csp->num_local_variables = n;
  current_prog = prog;
  setup_new_frame(index);
  return pc;
}

// The pointed-to function's frame over the n arguments on the stack;
// returns where its code starts.
const unsigned char *enter_local_pointer(funp *f, int n) {
  swap_in_object(f->owner);
  program *prog = f->owner->prog;
  int index = f->f.local.index;
  if (index >= prog->num_functions || (prog->function_flags[index] & FUNC_UNDEFINED)) {
    const char *name = program_function_name(prog, index);
    error("Undefined function: %s\n", name ? name : "<unknown>");
  }
  if (!f->args && eval_shortcuts) {
    // The fake frame below made the change of objects.
    const unsigned char *code = enter_resolved_function(prog, index, n);
    if (code) return code;
  }
  return enter_local_frame(f, prog, index, n);
}

// A pointer to a local function without bound arguments, whose owner is
// live and in memory and defines the function: calling it needs no swap-in
// and raises no error before the call's own frame.
inline bool plain_local_pointer(const funp *f) {
  if (f->kind != FUNP_LOCAL || f->args) return false;
  const object *ob = f->owner;
  if (!ob || (ob->flags & (O_DESTRUCTED | O_SWAPPED))) return false;
  const program *prog = ob->prog;
  int index = f->f.local.index;
  return index < prog->num_functions && !(prog->function_flags[index] & FUNC_UNDEFINED);
}

// The result of a call through a pointer, once its code has returned: off
// the stack into apply_ret_value, and the fake frame goes.
[[gnu::always_inline]] inline svalue *finish_pointer_call() {
  free_svalue(&apply_ret_value);
  apply_ret_value = *sp--;
  remove_fake_frame();
  return &apply_ret_value;
}

}  // namespace

program fake_program = [] {
  program p{};
  p.name = fake_name;
  p.ref = 1;
  p.code = fake_code;
  p.code_size = 1;
  p.line_swap_index = -1;
  p.heart_beat = -1;
  return p;
}();

// ------------------------------------------------------------ release
void dealloc_funp(funp *f) {
  if (f->owner) free_object(f->owner, "free_funp");
  if (f->args) free_array(f->args);
  if ((f->kind & FUNP_KIND_MASK) == FUNP_FUNCTIONAL && f->f.a.prog) {
    program *p = f->f.a.prog;
    if (p->func_ref > 0) --p->func_ref;
    if (p->ref == 0 && p->func_ref == 0) deallocate_program(p, 1);
  }
  --num_funps;
  total_funp_size -= static_cast<int>(sizeof(funp));
  pool_free(f, sizeof(funp));
}

void free_funp(funp *f) {
  if (unref_record(f)) dealloc_funp(f);
}

// ------------------------------------------------------------ construction
funp *make_efun_funp(int instr, svalue *args) {
  funp *f = new_funp(FUNP_EFUN);
  f->f.efun.index = static_cast<uint16_t>(instr);
  f->args = take_bound_args(args);
  return f;
}

funp *make_simul_funp(int index, svalue *args) {
  funp *f = new_funp(FUNP_SIMUL);
  f->f.simul.index = static_cast<uint16_t>(index);
  f->args = take_bound_args(args);
  return f;
}

funp *make_lfun_funp(int index, svalue *args) {
  funp *f = new_funp(FUNP_LOCAL);
  f->f.local.index = static_cast<uint16_t>(index + function_index_offset);
  f->args = take_bound_args(args);
  return f;
}

funp *make_functional_funp(int num_arg, int num_local, int offset, svalue *args,
                           bool not_bindable) {
  funp *f =
      new_funp(static_cast<uint16_t>(FUNP_FUNCTIONAL | (not_bindable ? FUNP_NOT_BINDABLE : 0)));
  if (args) {
    f->args = take_bound_args(args);
    if (f->args) num_arg += f->args->size;
  }
  f->f.a.num_arg = static_cast<uint16_t>(num_arg);
  f->f.a.num_local = static_cast<uint16_t>(num_local);
  f->f.a.offset = static_cast<uint32_t>(offset);
  f->f.a.prog = current_prog;
  ++current_prog->func_ref;
  f->f.a.fio = static_cast<uint16_t>(function_index_offset);
  f->f.a.vio = static_cast<uint16_t>(variable_index_offset);
  return f;
}

const unsigned char *make_function_pointer(const unsigned char *ip) {
  funp_operands ops = get_funp_operands(ip);
  if (!ops.size) fatal("Tried to make unknown type of function pointer.\n");
  const unsigned char *body = ip + ops.size;
  funp *f;
  switch (ops.kind & ~FP_NOT_BINDABLE) {
    case FP_LOCAL:
      f = make_lfun_funp(static_cast<int>(ops.index), sp);
      break;
    case FP_EFUN:
      f = make_efun_funp(static_cast<int>(ops.index), sp);
      break;
    case FP_SIMUL:
      f = make_simul_funp(static_cast<int>(ops.index), sp);
      break;
    case FP_FUNCTIONAL:
      f = make_functional_funp(static_cast<int>(ops.num_args), 0,
                               static_cast<int>(body - current_prog->code), sp,
                               (ops.kind & FP_NOT_BINDABLE) != 0);
      break;
    default: {  // FP_ANONYMOUS: nothing was pushed for it
      f = make_functional_funp(static_cast<int>(ops.num_args), static_cast<int>(ops.num_locals),
                               static_cast<int>(body - current_prog->code), nullptr,
                               (ops.kind & FP_NOT_BINDABLE) != 0);
      push_refed_funp(f);
      return body + ops.body_length;
    }
  }
  // The popped slot (now 0) takes the pointer.
  set_funp(sp, f);
  return body + ops.body_length;
}

// ------------------------------------------------------------ calls
namespace {
[[gnu::always_inline]] inline void push_fake_frame(funp *f) {
  push_control_stack(FK_FAKE | FK_OBJECT_CHANGE);
  caller_type = CALLER_FUNCTION_POINTER;
  pc = fake_code;
  current_prog = &fake_program;
  previous_ob = current_object;
  current_object = f->owner;
}
}  // namespace

void setup_fake_frame(funp *f) { push_fake_frame(f); }

void remove_fake_frame() { pop_control_stack(); }

namespace {
[[gnu::always_inline]] inline const unsigned char *enter_pointer(funp *f, int n) {
  if (!f->owner || object_is_destructed(f->owner))
    error("Owner (/%s) of function pointer is destructed.\n",
          f->owner && f->owner->name ? f->owner->name : "");
  push_fake_frame(f);
  switch (f->kind & FUNP_KIND_MASK) {
    case FUNP_EFUN:
      fp = sp - n + 1;
      call_efun_pointer(f, n);
      return nullptr;
    case FUNP_SIMUL:
      n = insert_bound_args(f->args, n, false);
      return enter_simul_efun(f->f.simul.index, n);
    case FUNP_FUNCTIONAL:
      return enter_functional(f, n);
    case FUNP_LOCAL &FUNP_KIND_MASK:
      if (f->kind != FUNP_LOCAL) error("Unsupported function pointer type.\n");
      return enter_local_pointer(f, n);
    default:
      error("Unsupported function pointer type.\n");
  }
}
}  // namespace

const unsigned char *enter_function_pointer(funp *f, int n) { return enter_pointer(f, n); }

namespace {
// A call through plain_local_pointer f, whose owner runs prog: the checks
// of enter_function_pointer all pass, so the frames are pushed at once.
// Out of line, as are the other calls below, so that the caller that
// chooses between them stays small.
[[gnu::noinline]] svalue *call_plain_local_pointer(funp *f, program *prog, int n) {
  int index = f->f.local.index;
  push_fake_frame(f);
  const unsigned char *code = enter_resolved_function(prog, index, n);
  if (!code) code = enter_local_frame(f, prog, index, n);
  eval_instruction(code);
  return finish_pointer_call();
}

// A functional or anonymous function whose owner is live.
[[gnu::noinline]] svalue *call_functional_pointer(funp *f, int n) {
  push_fake_frame(f);
  eval_instruction(enter_functional(f, n));
  return finish_pointer_call();
}

// An efun pointer whose owner is live.
[[gnu::noinline]] svalue *call_efun_kind_pointer(funp *f, int n) {
  push_fake_frame(f);
  fp = sp - n + 1;
  call_efun_pointer(f, n);
  return finish_pointer_call();
}

[[gnu::noinline]] svalue *call_any_pointer(funp *f, int n) {
  const unsigned char *code = enter_pointer(f, n);
  if (code) eval_instruction(code);
  return finish_pointer_call();
}
}  // namespace

svalue *call_function_pointer(funp *f, int n) {
  // The common kinds straight to their own calls, once the checks that
  // could raise an error before the call's frames have passed.
  switch (f->kind & FUNP_KIND_MASK) {
    case FUNP_LOCAL &FUNP_KIND_MASK:
      if (plain_local_pointer(f) && eval_shortcuts)
        return call_plain_local_pointer(f, f->owner->prog, n);
      break;
    case FUNP_FUNCTIONAL:
      if (f->owner && !object_is_destructed(f->owner)) return call_functional_pointer(f, n);
      break;
    case FUNP_EFUN:
      if (f->owner && !object_is_destructed(f->owner)) return call_efun_kind_pointer(f, n);
      break;
  }
  return call_any_pointer(f, n);
}

svalue *safe_call_function_pointer(funp *f, int n) {
  svalue *result = nullptr;
  bool ran = run_guarded([&] { result = call_function_pointer(f, n); }, n);
  return ran ? result : nullptr;
}

// ------------------------------------------------------------ callbacks
void prepare_pointer_callback(function_to_call *ftc) {
  funp *fp = ftc->fp;
  if (plain_local_pointer(fp) || ((fp->kind & FUNP_KIND_MASK) == FUNP_FUNCTIONAL && !fp->args &&
                                  fp->owner && !object_is_destructed(fp->owner))) {
    ftc->owner_prog = fp->owner->prog;
    ftc->frames_id = ++last_frames_id;
  }
}

void process_efun_callback(int narg, function_to_call *ftc, int instr, const char *bad_object) {
  int num_arg = st_num_arg;
  svalue *arg = sp - num_arg + 1;
  svalue *f = arg + narg - 1;
  ftc->ob = nullptr;
  ftc->fp = nullptr;
  ftc->name = nullptr;
  ftc->narg = 0;
  ftc->args = f + 1;
  ftc->owner_prog = nullptr;
  ftc->frames_id = 0;
  if (f->type == SV_FUNCTION) {
    ftc->fp = f->u.fp;
    ftc->narg = num_arg - narg;
    prepare_pointer_callback(ftc);
    return;
  }
  if (f->type != SV_STRING) bad_argument(f, SV_STRING | SV_FUNCTION, narg, instr);
  ftc->name = f->u.string;
  if (narg == num_arg) {
    ftc->ob = current_object;
    return;
  }
  svalue *o = f + 1;
  object *ob = nullptr;
  auto refuse = [&](svalue *v) {
    if (bad_object) error("%s", bad_object);
    bad_argument(v, SV_OBJECT | SV_STRING, narg + 1, instr);
  };
  if (o->type == SV_OBJECT) {
    ob = o->u.ob;
  } else if (o->type == SV_STRING) {
    ob = find_object_hook ? find_object_hook(o->u.string) : nullptr;
    if (!ob || !object_visible(ob)) refuse(o);
    // The slot holds the object from now on, so that it stays allocated
    // while the callbacks run.
    free_svalue(o);
    o->type = SV_OBJECT;
    o->subtype = 0;
    o->u.ob = ob;
    ref_record(ob);
  } else {
    refuse(o);
  }
  if (object_is_destructed(ob)) refuse(o);
  ftc->ob = ob;
  ftc->args = f + 2;
  ftc->narg = num_arg - narg - 1;
}

svalue *call_efun_callback(function_to_call *ftc, int n) {
  if (ftc->narg) push_some_svalues(ftc->args, ftc->narg);
  n += ftc->narg;
  if (ftc->fp) return call_function_pointer(ftc->fp, n);
  if (object_is_destructed(ftc->ob)) {
    pop_n_elems(n);
    error("Object destructed during efun callback.\n");
  }
  return apply(ftc->name, ftc->ob, n, CALLER_EFUN);
}

namespace {
// The calls an efun makes through one pointer to a local function or one
// functional all push the same two frames and leave the registers as they
// found them: each call's frames save what the fake frame's return
// restored after the call before, and a local function's target is the
// same while its owner runs the same program.  So the first call keeps
// its frames and the registers it set, and the calls after it copy them.
// They are kept per depth of the control stack, marked with the efun
// call's frames_id.
struct kept_frames {
  uint64_t id;  // frames_id of the efun call that kept them; 0: none
  int num_arg;
  int num_local;
  const unsigned char *code;
  control_frame fake, call;
  // The registers once both frames are pushed.
  object *ob;
  object *prev_ob;
  program *prog;
  int function_index_offset;
  int variable_index_offset;
  unsigned short caller_type;
};
kept_frames frames_kept[CONTROL_STACK_SIZE + CONTROL_STACK_RESERVE + 1];

// The first call: pushes the frames as the general call does and keeps
// them in k before running the code; prog is the owner's program.  Frames
// that depend on the arguments' count (a functional given more or fewer
// than it takes) are not kept.
[[gnu::noinline]] svalue *call_keeping_frames(function_to_call *ftc, kept_frames *k, program *prog,
                                              int n) {
  funp *f = ftc->fp;
  push_fake_frame(f);
  k->id = 0;
  k->fake = *csp;
  const unsigned char *code;
  if ((f->kind & FUNP_KIND_MASK) != FUNP_FUNCTIONAL) {
    int index = f->f.local.index;
    code = enter_resolved_function(prog, index, n);
    if (!code) {
      eval_instruction(enter_local_frame(f, prog, index, n));
      return finish_pointer_call();
    }
  } else {
    bool kept = n == f->f.a.num_arg;
    code = enter_functional(f, n);
    if (!kept) {
      eval_instruction(code);
      return finish_pointer_call();
    }
  }
  k->call = *csp;
  k->num_arg = n;
  k->num_local = csp->num_local_variables - n;
  k->code = code;
  k->ob = current_object;
  k->prev_ob = previous_ob;
  k->prog = current_prog;
  k->function_index_offset = function_index_offset;
  k->variable_index_offset = variable_index_offset;
  k->caller_type = caller_type;
  k->id = ftc->frames_id;
  eval_instruction(code);
  return finish_pointer_call();
}
}  // namespace

svalue *call_pointer_callback(function_to_call *ftc, int n) {
  if (ftc->narg) push_some_svalues(ftc->args, ftc->narg);
  n += ftc->narg;
  funp *f = ftc->fp;
  program *prog = ftc->owner_prog;
  const object *ob = f->owner;
  // What the general call would check before the frames: a live owner
  // (in memory, still running the program looked at, as a local
  // function's target needs it).
  if ((ob->flags & (O_DESTRUCTED | O_SWAPPED)) || ob->prog != prog || !eval_shortcuts)
    return call_function_pointer(f, n);
  std::ptrdiff_t depth = csp - control_stack + 1;
  if (depth < 0 || depth >= CONTROL_STACK_SIZE + CONTROL_STACK_RESERVE)
    return call_function_pointer(f, n);
  kept_frames *k = &frames_kept[depth];
  // Both frames must fit, and the locals, or the first call's path raises
  // the error where it would.  (The first call's frames fitted at the same
  // depth and height, so this only guards the limits moving.)
  if (k->id != ftc->frames_id || k->num_arg != n || csp + 1 >= control_stack_limit ||
      sp + k->num_local >= end_of_stack)
    return call_keeping_frames(ftc, k, prog, n);
  csp[1] = k->fake;
  csp[2] = k->call;
  csp += 2;
  current_object = k->ob;
  previous_ob = k->prev_ob;
  current_prog = k->prog;
  function_index_offset = k->function_index_offset;
  variable_index_offset = k->variable_index_offset;
  caller_type = k->caller_type;
  pc = fake_code;
  svalue *s = sp;
  for (int i = 0; i < k->num_local; ++i) *++s = const0u;
  sp = s;
  fp = s - (n + k->num_local) + 1;
  eval_instruction(k->code);
  return finish_pointer_call();
}

// ------------------------------------------------------------ efuns
const unsigned char *begin_evaluate(int num_arg) {
  svalue *arg = sp - num_arg + 1;
  if (arg->type != SV_FUNCTION) {
    pop_n_elems(num_arg - 1);
    return nullptr;
  }
  if (!current_object || object_is_destructed(current_object)) {
    pop_n_elems(num_arg);
    push_undefined();
    return nullptr;
  }
  funp *f = arg->u.fp;
  int n = num_arg - 1;
  const unsigned char *code;
  if (plain_local_pointer(f) && eval_shortcuts) {
    // The checks of enter_function_pointer all pass.
    program *prog = f->owner->prog;
    int index = f->f.local.index;
    push_fake_frame(f);
    code = enter_resolved_function(prog, index, n);
    if (!code) code = enter_local_frame(f, prog, index, n);
  } else {
    code = enter_pointer(f, n);
  }
  if (!code) finish_evaluate();
  return code;
}

void finish_evaluate() {
  free_svalue(&apply_ret_value);
  apply_ret_value = *sp--;
  remove_fake_frame();
  // The pointer's slot takes the result.
  free_svalue(sp);
  *sp = apply_ret_value;
  apply_ret_value = const0;
}

void f_evaluate() {
  const unsigned char *code = begin_evaluate(st_num_arg);
  if (!code) return;
  eval_instruction(code);
  finish_evaluate();
}

void f_bind() {
  funp *f = sp[-1].u.fp;
  object *ob = sp->u.ob;
  if (ob == f->owner) {
    pop_stack();
    return;
  }
  if ((f->kind & FUNP_KIND_MASK) == (FUNP_LOCAL & FUNP_KIND_MASK))
    error("Illegal to rebind a pointer to a local function.\n");
  if (f->kind & FUNP_NOT_BINDABLE)
    error("Illegal to rebind a functional that references globals or local functions.\n");
  check_stack(3);
  if (current_object && !object_is_destructed(current_object))
    push_object(current_object);
  else
    push_number(0);
  if (f->owner && !object_is_destructed(f->owner))
    push_object(f->owner);
  else
    push_number(0);
  push_object(ob);
  svalue *r = apply_master_ob("valid_bind", 3);
  if (r != APPLY_NO_MASTER && (!r || (r->type == SV_INT && r->u.number == 0)))
    error("Master object denied permission to bind() function pointer.\n");
  funp *copy = static_cast<funp *>(pool_alloc(sizeof(funp)));
  std::memcpy(static_cast<void *>(copy), f, sizeof(funp));
  copy->ref = 1;
  copy->owner = ob;  // the argument's reference moves to the copy
  if (copy->args) ref_record(copy->args);
  if ((copy->kind & FUNP_KIND_MASK) == FUNP_FUNCTIONAL && copy->f.a.prog)
    ++copy->f.a.prog->func_ref;
  ++num_funps;
  total_funp_size += static_cast<int>(sizeof(funp));
  --sp;  // the object's slot, its reference now the copy's
  free_funp(f);
  sp->u.fp = copy;
}

void f_function_owner() {
  object *owner = sp->u.fp->owner;
  bool live = owner && !object_is_destructed(owner);
  if (live) ref_record(owner);
  free_svalue(sp);
  if (live) {
    sp->type = SV_OBJECT;
    sp->subtype = 0;
    sp->u.ob = owner;
  } else {
    *sp = const0;
  }
}
