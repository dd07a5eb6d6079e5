// The evaluator: interpreter state, the control stack, the byte-code loop,
// calls between functions and objects, and the applies that driver code uses
// to call into LPC.  Everything here is process-global and single-threaded.
//
// Two folders and this one use each other, by nature:
// - objects/: apply ties the interpreter and the objects.  A call runs in an
//   object (the control stack holds object records, call_other finds and
//   loads objects through the object layer), and the object layer runs
//   create(), reset() and the master's applies through apply().
// - efuns/: the evaluator runs efun handlers through efuns/efun_table.h, and
//   efun bodies work on the interpreter's stack and call back into LPC
//   through apply (the error trace prints values with efuns/sprintf.h).
#pragma once

#include <cassert>
#include <csignal>
#include <cstddef>
#include <cstdint>

// The floor headers below are here for the many users that reach the debug
// log, the allocator, fatal and the clocks through this header.
#include "base/clock.h"
#include "base/debug.h"
#include "base/fatal.h"
#include "base/xalloc.h"
#include "objects/object.h"
#include "values/svalue.h"

struct program;
struct runtime_function_u;
struct funp;
struct interactive;
struct sentence;
struct outbuf;
struct userid;

// Frame kinds (low two bits) and flags.
constexpr unsigned short FK_FUNCTION = 0;
constexpr unsigned short FK_FUNCTIONAL = 1;
constexpr unsigned short FK_CATCH = 2;
constexpr unsigned short FK_FAKE = 3;
constexpr unsigned short FK_MASK = 3;
constexpr unsigned short FK_OBJECT_CHANGE = 4;
constexpr unsigned short FK_EXTERNAL = 8;
// A local call's frame: the call changes neither the running object nor
// the previous object, so the frame does not hold them (its `ob` and
// `prev_ob` are left as they were); see frame_saved_object.  Nor does it
// hold or change `caller_type`: the function it runs was called locally,
// and `caller_type` stays that of the frames below it (running_origin).
constexpr unsigned short FK_LOCAL = 16;
// The frame of what an evaluate() or a call_other() instruction called, run
// in the evaluator's own loop: its return completes that instruction.
constexpr unsigned short FK_RESUME_EVALUATE = 32;
constexpr unsigned short FK_RESUME_CALL_OTHER = 64;

// Origins: how the running function was entered.
constexpr unsigned short CALLER_DRIVER = 0x01;
constexpr unsigned short CALLER_LOCAL = 0x02;
constexpr unsigned short CALLER_CALL_OTHER = 0x04;
constexpr unsigned short CALLER_SIMUL = 0x08;
constexpr unsigned short CALLER_CALL_OUT = 0x10;
constexpr unsigned short CALLER_EFUN = 0x20;
constexpr unsigned short CALLER_FUNCTION_POINTER = 0x40;
constexpr unsigned short CALLER_FUNCTIONAL = 0x80;

constexpr int CONTROL_STACK_SIZE = 100;
// Frames beyond the 100 that only error handling uses, as the value stack's
// reserve (values/svalue.h).
constexpr int CONTROL_STACK_RESERVE = 20;
constexpr int APPLY_CACHE_SIZE = 16384;
constexpr int APPLY_CACHE_MASK = APPLY_CACHE_SIZE - 1;

struct control_frame {
  // The first word: a local call writes it whole (call_target::head).
  unsigned short framekind;
  unsigned short caller_type;
  int num_local_variables;
  union {
    int index;
    funp *fp;
  } target;
  object *ob;
  object *prev_ob;
  program *prog;
  const unsigned char *pc;
  svalue *fp;
  int function_index_offset;
  int variable_index_offset;
};

// A resolved call target: function index i of a program, followed
// through its inherits once, so that later calls of i go straight to the
// code.  Only functions that take exactly their declared arguments get one
// (no collecting last parameter); a null `code` means not resolved yet.
struct call_target {
  const unsigned char *code;  // where the function's code starts
  program *prog;              // the program that defines it
  uint64_t head;              // the first word of its local call's frame
  uint16_t index;             // its index there
  uint16_t fio;               // offsets added by the inherits walked through
  uint16_t vio;
  uint8_t num_arg;
  uint8_t num_local;
};

// The interpreter's registers.
extern const unsigned char *pc;
extern svalue *fp;
extern control_frame *csp;
extern control_frame *const control_stack;
extern program *current_prog;
extern object *current_object;
extern object *previous_ob;
extern object *command_giver;
extern object *current_interactive;
extern unsigned short caller_type;
extern unsigned short call_origin;
extern int function_index_offset;
extern int variable_index_offset;
// The budget left.  The running loop keeps it in a register and writes it
// back before anything out of line, so that every reader outside the loop
// sees the exact figure.
extern int eval_cost;
// Set with eval_cost = 1 by request_eval_stop; the loop looks at it at
// backward jumps, calls and whenever it takes or writes back the budget.
extern volatile std::sig_atomic_t eval_stop_requested;
// Makes the running evaluation exhaust its budget at once (safe in a
// signal handler): the next instruction the loop runs fails as over budget.
inline void request_eval_stop() {
  eval_cost = 1;
  eval_stop_requested = 1;
}
extern int max_cost;
// The evaluator's inline shortcuts for common operand kinds (mapping
// indexing by an int or a shared string).  Off, every instruction takes its
// general path; both must give the same results, budget and errors.
extern bool eval_shortcuts;
extern svalue apply_ret_value;

// The privileged objects; the object layer installs them.
extern object *master_ob;
extern object *simul_efun_ob;
extern object *current_heart_beat;

// The simul_efun table as the call instruction needs it: for each simul_efun
// index, the function index in simul_efun_ob's program, or -1 once the
// simul_efun object no longer defines it.
extern int *simul_efun_index;
extern int num_simul_efun;

extern unsigned long apply_low_call_others;
extern unsigned long apply_low_cache_hits;
extern unsigned long apply_low_slots_used;
extern unsigned long apply_low_collisions;

// Puts every register of the interpreter into its idle state: both stacks
// empty, no running object, program, frame or command giver, no error in
// progress or context saved, the budget full.  The values held (the value
// stack, the last apply's result, the pending error value) are freed unless
// `first`, at start-up, when there are none yet.
void reset_interpreter_registers(int first);

// Runs byte code from `start` until the frame on top of the control stack on
// entry returns.  Returns 0 normally; 1 when a catch body executed a return
// (the catch frame is gone and the function's result is on top).
int eval_instruction(const unsigned char *start);

[[noreturn]] void too_deep_recursion();
// The budget ran out: logs it, refills it and raises the uncatchable error.
[[noreturn]] void eval_cost_exhausted();

// No frame may be pushed while csp is here: control_stack_normal_limit, or
// control_stack_reserved_limit while error handling has the reserve open.
extern control_frame *control_stack_limit;
extern control_frame *const control_stack_normal_limit;
extern control_frame *const control_stack_reserved_limit;

// Pushes a frame holding the caller's state.
inline void push_control_stack(unsigned short kind) {
  if (csp >= control_stack_limit) too_deep_recursion();
  ++csp;
  csp->framekind = kind;
  csp->target.index = 0;
  csp->ob = current_object;
  csp->prev_ob = previous_ob;
  csp->prog = current_prog;
  csp->num_local_variables = 0;
  csp->pc = pc;
  csp->fp = fp;
  csp->function_index_offset = function_index_offset;
  csp->variable_index_offset = variable_index_offset;
  csp->caller_type = caller_type;
}

// Restores the caller's state from the top frame and pops it.
inline void pop_control_stack() {
  assert(csp >= control_stack);
  if (!(csp->framekind & FK_LOCAL)) {
    current_object = csp->ob;
    previous_ob = csp->prev_ob;
    caller_type = csp->caller_type;
  }
  current_prog = csp->prog;
  pc = csp->pc;
  fp = csp->fp;
  function_index_offset = csp->function_index_offset;
  variable_index_offset = csp->variable_index_offset;
  --csp;
}

// The object saved in frame f: a local call's frame leaves it out, and it
// is then the one the frame above saved, or the running object.
inline object *frame_saved_object(const control_frame *f) {
  // Bounded by the height of the control stack.
  for (; f->framekind & FK_LOCAL; ++f)
    if (f == csp) return current_object;
  return f->ob;
}

// Set by the object layer: finds (loading if need be) the object of a name,
// and swaps a swapped-out object's program in before an apply.
extern object *(*find_object_hook)(const char *name);
extern void (*swap_in_hook)(object *ob);
// Whether the running code may see ob (hidden objects); null: all visible.
extern bool (*object_visible_hook)(object *ob);

// Resolves function index `index` of `prog` to the program that defines it,
// adding the offsets of the inherits walked through.  Returns the index in
// the defining program.
int resolve_function(program *&prog, int index, int &fio, int &vio);
// The function a shared name stands for in prog, searched by name through
// the inheritance tree, last inherit first: the defining program, the index
// there and the offsets of the inherits walked through.  A name whose
// definition is undefined or only a prototype is not found.
bool find_function_by_name(program *p, const char *shared, program *&dp, int &idx, int &fio,
                           int &vio);
// The name of function `index` of `prog` (following inherits), or null when
// there is no such function.
const char *program_function_name(program *prog, int index);
// The same for messages: "<unknown>" when there is no such function.
const char *function_name(program *prog, int index);

// The bodies of the instructions that translated code runs as well, on the
// value stack as the instruction finds it (exact globals).
// foreach: the iterated value is on top; its loop state goes above it (the
// value target only for a mapping).  A step assigns the next element and
// says true, or drops the state and says false once every one was visited;
// foreach_exit drops it early.
void foreach_begin(unsigned flags, svalue *key_target, svalue *value_target);
bool foreach_step();
void foreach_exit();
// The top count (+ num_varargs) values become one array.
void aggregate_instruction(int count);
// The array `depth` slots below the top is spread in its place.
void expand_varargs(unsigned depth);
// sscanf and parse_command with n receiving variables; `after` is the byte
// code after parse_command's instruction, whose assignments name the
// variables a %p reads its preposition list from (null: not known).
void sscanf_instruction(int n);
void parse_command_instruction(int n, const unsigned char *after);
// Enter function `index` of current_prog (resolving its inherits) in the
// frame on top of the control stack: lay out the arguments (already counted
// in csp->num_local_variables) and the locals, and set pc to its code.  The
// inherited form starts from the running function's offsets.
void setup_new_frame(int index);
// Enters defined function `index` of prog, given exactly its n arguments,
// in a local call's frame (the objects as they are), through prog's table
// of resolved call targets; returns where its code starts, or null when
// the function takes its arguments otherwise (nothing is pushed then).
const unsigned char *enter_resolved_function(program *prog, int index, int n);
void setup_inherited_frame(int index);

// As apply_low, but it only enters the function found, in a frame of its
// own, and returns where its code starts (null: not found, the arguments
// are gone).
const unsigned char *enter_apply(const char *name, object *ob, int num_arg);
int apply_low(const char *name, object *ob, int num_arg);
// Empties the apply cache, releasing the names its misses hold.
void clear_apply_cache();
svalue *apply(const char *name, object *ob, int num_arg, int where);
svalue *safe_apply(const char *name, object *ob, int num_arg, int where);
// As apply, but only in ob's own program: neither a shadow over ob nor the
// object ob shadows is tried (a shadow that catches a message).
svalue *apply_unshadowed(const char *name, object *ob, int num_arg, int where);
// Returns APPLY_NO_MASTER when there is no master object.
svalue *apply_master_ob(const char *name, int num_arg);
svalue *safe_apply_master_ob(const char *name, int num_arg);
#define APPLY_NO_MASTER (reinterpret_cast<svalue *>(-1))
void call___INIT(object *ob);
void call_function(program *prog, int index);
void call_program(program *prog, int address);
void call_simul_efun(int index, int num_arg);
// Enters simul_efun `index` with n arguments; returns where its code
// starts, or null when nothing is to run (the undefined zero is then on the
// stack).
const unsigned char *enter_simul_efun(int index, int n);
array *call_all_other(array *targets, const char *name, int num_arg);

const char *origin_name(int type);
// Writes the function cache report (verbose -1: nothing); returns the
// bytes the cache occupies.
int print_cache_stats(outbuf *ob, int verbose);

// Efuns implemented by the interpreter.
// call_other() in two halves, so that the evaluator can run the called code
// in its own loop.  The first takes the num_arg arguments on the stack and
// enters the call; it returns where the code to run starts, or null when
// call_other() has already completed.  Once that code has returned, the
// second puts its result in place of the object and the name.
const unsigned char *begin_call_other(int num_arg);
void finish_call_other();
void f_call_other();
void f_this_object();
void f_previous_object();
void f_origin();
void f_call_stack();
void f_cache_stats();
void f_set_eval_limit();
void f_throw();
