// Raising LPC run-time errors and recovering from them.  error() formats the
// message and hands it to error_handler, which reports it and unwinds to the
// innermost error context by throwing lpc_error_unwind.  Every routine that
// saves a context catches the exception, calls restore_context (which puts
// both stacks back) and carries on; nothing else may run in between.
#pragma once

#include "base/error.h"
#include "values/svalue.h"

struct control_frame;
struct object;
struct program;
struct array;

// Thrown by error() and its variants; carries nothing, the pending error lives
// in the interpreter's globals (catch_value and the error text).
struct lpc_error_unwind {};

// One saved point to resume at after an error.
struct error_context {
  control_frame *save_csp;
  object *save_command_giver;
  svalue *save_sp;
  error_context *previous;
};

extern error_context *current_error_context;
// The pending error value: the integer 1 inside a catch body, the error text
// or thrown value between an error and its catch.
extern svalue catch_value;
// Set when the evaluation budget ran out (too_deep_error, for stack
// overflows, is the value layer's: values/svalue.h).
extern int max_eval_error;
extern int num_error;
extern int num_mudlib_error;

// Set by the object layer: error_handler calls the first at every error
// (it clears the destruct restriction and the load-nesting counter) and the
// second when an error ends a heart beat (it takes the object out of the
// heart-beat table and tells its user).  Either may be null.
extern void (*error_reset_hook)();
extern void (*heart_beat_error_hook)(object *ob);

// Returns 0 when all control frames are in use.
int save_context(error_context *econ);
void pop_context(error_context *econ);
void restore_context(error_context *econ);

// Takes over a malloced (plain heap, free()able) text.
[[noreturn]] void error_needs_free(char *text);
// `text` starts with "*".
[[noreturn]] void error_handler(const char *text);
[[noreturn]] void throw_error();

// The protected call: runs `body` under an error context of its own and
// returns whether it ran to its end.  An LPC error inside it is reported by
// the error handler and the stacks are put back, the `num_args` values on
// top of the value stack (the call's arguments) removed too.  With no
// control frame left for the context the body does not run and the
// arguments are popped.
template <class Body>
bool run_guarded(Body &&body, int num_args = 0);

// Runs the catch body at `body`; leaves the catch's result on the stack.
// Returns 1 when the body executed a return (the result is then on top and
// the caller must return from its function).
int do_catch(const unsigned char *body);

void dump_trace();
array *get_svalue_trace();
// "/file:line" or one of the fixed texts for a code address.
const char *get_line_number(const unsigned char *p, const program *prog);
// File and line of `p` in `prog`; file is null when unknown.
void get_explicit_line_number_info(const unsigned char *p, const program *prog, const char **file,
                                   int *line);
void get_line_number_info(const char **file, int *line);
void debug_message_with_location(const char *prefix);

// The text of the most recent error, with its leading "*".
const char *last_error_text();

template <class Body>
bool run_guarded(Body &&body, int num_args) {
  error_context econ;
  if (!save_context(&econ)) {
    pop_n_elems(num_args);
    return false;
  }
  econ.save_sp -= num_args;
  try {
    body();
  } catch (const lpc_error_unwind &) {
    restore_context(&econ);
    pop_context(&econ);
    return false;
  }
  pop_context(&econ);
  return true;
}
