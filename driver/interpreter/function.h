// Function pointers: the `funp` record, the constructor instruction, calls
// through a pointer (with the fake frame that stands for the call), bind,
// function_owner, evaluate, and the callback protocol that efuns such as
// filter, map and sort_array use to call either a pointer or a named
// function in an object.
#pragma once

#include <cstdint>

#include "values/array.h"
#include "values/svalue.h"

struct program;
struct object;

// Kinds as the record stores them.  A local-function pointer always carries
// the not-bindable bit; functionals and anonymous functions carry it when
// their body uses the object's globals or calls its functions.
constexpr uint16_t FUNP_LOCAL = 0x42;
constexpr uint16_t FUNP_EFUN = 3;
constexpr uint16_t FUNP_SIMUL = 4;
constexpr uint16_t FUNP_FUNCTIONAL = 5;
constexpr uint16_t FUNP_NOT_BINDABLE = 0x40;
constexpr uint16_t FUNP_KIND_MASK = 0x0f;

struct funp {
  uint16_t ref;
  uint16_t kind;
  object *owner;  // holds a reference
  array *args;    // bound arguments or null; holds a reference
  union {
    struct {
      uint16_t index;  // absolute function index in the owner's program
    } local;
    struct {
      uint16_t index;  // instruction number
    } efun;
    struct {
      uint16_t index;  // simul_efun number
    } simul;
    struct {
      uint16_t num_arg;    // bound arguments included
      uint16_t num_local;  // 0 for a functional over numbered arguments
      uint32_t offset;     // of the body from the start of the program's code
      program *prog;       // holds a function-pointer reference
      uint16_t fio;        // function_index_offset at creation
      uint16_t vio;        // variable_index_offset at creation
    } a;
  } f;
};

// Statistics of the allocator.
extern int num_funps;
extern int total_funp_size;

inline void push_funp(funp *f) {
  ref_record(f);
  ++sp;
  set_funp(sp, f);
}
inline void push_refed_funp(funp *f) {
  ++sp;
  set_funp(sp, f);
}

// The records built for translated programs; `args` is the value the
// constructor pops (an array of bound arguments, anything else for none) and
// is consumed.  The owner is current_object.  Each returns a new record with
// one reference.
funp *make_efun_funp(int instr, svalue *args);
funp *make_simul_funp(int index, svalue *args);
// `index` is relative to function_index_offset.
funp *make_lfun_funp(int index, svalue *args);
// The body starts `offset` bytes into current_prog's code.
funp *make_functional_funp(int num_arg, int num_local, int offset, svalue *args, bool not_bindable);

// The constructor instruction: `ip` points at the kind byte; pushes the new
// pointer and returns the address of the next instruction.
const unsigned char *make_function_pointer(const unsigned char *ip);

// Enters a call of f with the n arguments on top of the stack: pushes the
// fake frame and, for code, the frame of what f points to.  Returns where
// that code starts, or null when the call has already run (its result is
// then on top, above where the arguments were, and the fake frame is still
// pushed).
const unsigned char *enter_function_pointer(funp *f, int n);
// Calls f with the n arguments on top of the stack (consumed).  The result is
// in apply_ret_value; the return value points at it.
svalue *call_function_pointer(funp *f, int n);
// As above, but an error is caught: it returns null then (the arguments are
// consumed in every case).
svalue *safe_call_function_pointer(funp *f, int n);

// The fake frame of a call through a pointer.
void setup_fake_frame(funp *f);
void remove_fake_frame();
// The one-instruction program that fake frames run in.
extern program fake_program;

// evaluate() in two halves, so that the evaluator can run the pointer's code
// in its own loop.  The first takes the num_arg arguments on the stack (the
// pointer first) and enters the call; it returns where the code to run
// starts, or null when evaluate() has already completed.  Once that code
// has returned, the second puts its result in the pointer's place.
const unsigned char *begin_evaluate(int num_arg);
void finish_evaluate();
void f_evaluate();
void f_bind();
void f_function_owner();
