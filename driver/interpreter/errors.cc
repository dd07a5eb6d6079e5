// Error contexts, error() and the error handler, catch and throw, the
// uncatchable errors, the debug-log trace, the trace array handed to the
// master, line-number lookup and the interpreter reset.
#include "interpreter/errors.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/debug.h"
#include "compiler/program.h"
#include "efuns/efun_table.h"
#include "efuns/sprintf.h"
#include "interpreter/function.h"
#include "interpreter/interpret.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

error_context *current_error_context;
svalue catch_value = {SV_INT, 0, {1}};
int num_error;
int num_mudlib_error;
int max_eval_error;
void (*error_reset_hook)() = nullptr;
void (*heart_beat_error_hook)(object *ob) = nullptr;

namespace {
constexpr int ERROR_TEXT_MAX = 2047;
char error_text[ERROR_TEXT_MAX + 2];

// Keeps the text of the error being raised (with its "*").
void keep_text(const char *text) {
  std::strncpy(error_text, text, ERROR_TEXT_MAX + 1);
  error_text[ERROR_TEXT_MAX + 1] = '\0';
}

bool context_is_catch(const error_context *econ) {
  return econ && csp > econ->save_csp && ((econ->save_csp + 1)->framekind & FK_MASK) == FK_CATCH;
}

// Resumes at the innermost context: the routine that saved it catches this.
[[noreturn]] void resume() { throw lpc_error_unwind{}; }

}  // namespace

const char *last_error_text() { return error_text; }

// ------------------------------------------------------------ contexts
int save_context(error_context *econ) {
  if (csp >= control_stack_limit) return 0;
  econ->save_csp = csp;
  econ->save_command_giver = command_giver;
  econ->save_sp = sp;
  econ->previous = current_error_context;
  current_error_context = econ;
  return 1;
}

void pop_context(error_context *econ) { current_error_context = econ->previous; }

void restore_context(error_context *econ) {
  command_giver = econ->save_command_giver;
  // Spread arguments counted for a call that the error abandoned.
  num_varargs = 0;
  // The frames above go one by one, as returns would take them: a local
  // call's frame leaves the objects to the frames below it.  Bounded by
  // the height of the control stack.
  while (csp > econ->save_csp) pop_control_stack();
  while (sp > econ->save_sp) free_svalue(sp--);
}

// ------------------------------------------------------------ raising
void error(const char *fmt, ...) {
  char text[ERROR_TEXT_MAX + 2];
  text[0] = '*';
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(text + 1, ERROR_TEXT_MAX + 1, fmt, ap);
  va_end(ap);
  error_handler(text);
}

// Efun error(string): the string without one trailing newline, cut to
// leave room for the newline it gets, after the "*".
void f_error() {
  constexpr size_t EFUN_TEXT_MAX = ERROR_TEXT_MAX - 2;
  const char *s = sp->u.string;
  size_t len = std::strlen(s);
  if (len > 0 && s[len - 1] == '\n') --len;
  if (len > EFUN_TEXT_MAX) len = EFUN_TEXT_MAX;
  char text[ERROR_TEXT_MAX + 2];
  text[0] = '*';
  std::memcpy(text + 1, s, len);
  text[len + 1] = '\n';
  text[len + 2] = '\0';
  error_handler(text);
}

void error_needs_free(char *malloced) {
  char text[ERROR_TEXT_MAX + 2];
  text[0] = '*';
  std::strncpy(text + 1, malloced, ERROR_TEXT_MAX);
  text[ERROR_TEXT_MAX + 1] = '\0';
  std::free(malloced);
  error_handler(text);
}

namespace {

// Opens the frames and value slots kept back for error handling while it
// lives: the error may have come from a full stack, and the master's
// error_handler still has to run.
struct stack_reserve_open {
  control_frame *frames = control_stack_limit;
  svalue *values = end_of_stack;
  stack_reserve_open() {
    control_stack_limit = control_stack_reserved_limit;
    end_of_stack = end_of_stack_reserved;
  }
  ~stack_reserve_open() {
    control_stack_limit = frames;
    end_of_stack = values;
  }
};

// Builds the mapping for the master's error_handler and calls it.
void mudlib_error_handler(const char *text, bool caught) {
  stack_reserve_open reserve;
  // From here on an error is an error in the error handler: building the
  // mapping may itself overflow a stack.
  num_mudlib_error = 1;
  check_stack(2);
  mapping *m = allocate_mapping(6);
  push_refed_mapping(m);
  add_mapping_string(m, "error", text);
  if (current_prog) add_mapping_string(m, "program", current_prog->name);
  if (current_object) add_mapping_object(m, "object", current_object);
  array *trace = get_svalue_trace();
  add_mapping_array(m, "trace", trace);
  free_array(trace);
  const char *file = nullptr;
  int line = 0;
  get_line_number_info(&file, &line);
  if (file) {
    add_mapping_string(m, "file", file);
    add_mapping_pair(m, "line", line);
  }
  if (caught) push_number(1);
  svalue *r = apply_master_ob("error_handler", caught ? 2 : 1);
  num_mudlib_error = 0;
  if (r == APPLY_NO_MASTER || r == nullptr) {
    debug_message("No error handler for error: ");
    debug_message_with_location(text + 1);
    dump_trace();
  } else if (r->type == SV_STRING) {
    debug_message("%s", r->u.string);
  }
}

void report_error_in_error_handler(const char *text) {
  debug_message("Error in error handler: ");
  debug_message_with_location(text + 1);
  dump_trace();
  num_mudlib_error = 0;
}

}  // namespace

void error_handler(const char *text) {
  keep_text(text);
  if (error_reset_hook) error_reset_hook();
  // Callers outside every error context (start-up code, unit tests of
  // other modules) get the unwinding alone; there is nothing to report to.
  if (!current_error_context) resume();

  if (context_is_catch(current_error_context)) {
    if (num_mudlib_error)
      report_error_in_error_handler(text);
    else
      mudlib_error_handler(text, true);
    free_svalue(&catch_value);
    set_string(&catch_value, string_copy_n(text, static_cast<int>(std::strlen(text))), STR_MALLOC);
    keep_text(text);
    resume();
  }

  max_eval_error = 0;
  too_deep_error = 0;
  if (num_error > 0) {
    debug_message("Error '%s' while trying to print error trace -- trace suppressed.\n", text);
    resume();
  }
  ++num_error;
  if (num_mudlib_error) {
    report_error_in_error_handler(text);
  } else {
    --num_error;
    mudlib_error_handler(text, false);
    ++num_error;
  }
  if (current_heart_beat) {
    object *ob = current_heart_beat;
    current_heart_beat = nullptr;
    ob->flags &= static_cast<uint16_t>(~O_HEART_BEAT);
    debug_message("Heart beat in %s turned off.\n", ob->name ? ob->name : "");
    if (heart_beat_error_hook) heart_beat_error_hook(ob);
  }
  --num_error;
  keep_text(text);
  resume();
}

void throw_error() {
  if (context_is_catch(current_error_context)) resume();
  error("Throw with no catch.\n");
}

int do_catch(const unsigned char *body) {
  error_context econ;
  // No frame left to save the context in is a recursion too deep: the catches
  // further out must not take it either.
  if (!save_context(&econ)) {
    too_deep_error = 1;
    error("Can't catch too deep recursion error.\n");
  }
  int returned = 0;
  try {
    push_control_stack(FK_CATCH);
    free_svalue(&catch_value);
    catch_value = const1;
    returned = eval_instruction(body);
  } catch (const lpc_error_unwind &) {
    restore_context(&econ);
    check_stack(1);
    *++sp = catch_value;
    catch_value = const1;
    if (max_eval_error) {
      pop_context(&econ);
      error("Can't catch eval cost too big error.\n");
    }
    if (too_deep_error) {
      pop_context(&econ);
      error("Can't catch too deep recursion error.\n");
    }
  }
  if (returned) {
    // A return inside the body: keep its value, drop whatever the body left
    // below it, and let the catch instruction return from the function.
    svalue result = *sp--;
    while (sp > econ.save_sp) free_svalue(sp--);
    *++sp = result;
    free_svalue(&catch_value);
    catch_value = const0;
  }
  pop_context(&econ);
  return returned;
}

// ------------------------------------------------------------ locations
namespace {

char line_number_text[512];

}  // namespace

void get_explicit_line_number_info(const unsigned char *p, const program *prog, const char **file,
                                   int *line) {
  *file = nullptr;
  *line = 0;
  if (!prog || !p || !has_line_info(prog) || p < prog->code) return;
  // pc is one past the opcode of the instruction that is running.
  int abs = line_of_offset(prog, static_cast<int>(p - prog->code) - 1);
  *file = translate_absolute_line(prog, abs, line);
}

void get_line_number_info(const char **file, int *line) {
  get_explicit_line_number_info(pc, current_prog, file, line);
}

const char *get_line_number(const unsigned char *p, const program *prog) {
  if (!prog) return "(no program)";
  if (prog == &fake_program) return "";  // the frame of a call through a function pointer
  if (!has_line_info(prog)) return "(no line numbers)";
  const char *file;
  int line;
  get_explicit_line_number_info(p, prog, &file, &line);
  if (!file) return "(no line numbers)";
  std::snprintf(line_number_text, sizeof line_number_text, "/%s:%d", file, line);
  return line_number_text;
}

void debug_message_with_location(const char *prefix) {
  if (current_object && current_prog) {
    debug_message("%sprogram: /%s, object: /%s, file: %s\n", prefix, current_prog->name,
                  current_object->name, get_line_number(pc, current_prog));
  } else if (current_object) {
    debug_message("%sprogram: (none), object: /%s, file: (none)\n", prefix, current_object->name);
  } else {
    debug_message("%sprogram: (none), object: (none), file: (none)\n", prefix);
  }
}

// ------------------------------------------------------------ traces
namespace {

// The printed form of a value for the debug-log trace.
void print_value(std::string &out, const svalue *v) { svalue_to_string(v, out, 0, 0, 0); }

struct frame_view {
  const control_frame *frame;
  program *prog;
  object *ob;
  const unsigned char *pc;
  svalue *fp;
};

// The state of the code that runs in frame i is saved in frame i + 1.
frame_view view_of(int i) {
  frame_view v;
  v.frame = &control_stack[i];
  if (control_stack + i == csp) {
    v.prog = current_prog;
    v.ob = current_object;
    v.pc = pc;
    v.fp = fp;
  } else {
    const control_frame &next = control_stack[i + 1];
    v.prog = next.prog;
    v.ob = frame_saved_object(&next);
    v.pc = next.pc;
    v.fp = next.fp;
  }
  return v;
}

const char *frame_function_name(const frame_view &v) {
  const char *name = program_function_name(v.prog, v.frame->target.index);
  return name ? name : "<unknown>";
}

// The argument and local counts of a frame whose arguments the traces show:
// a function's from its definition, a functional's from the pointer.  Catch
// and fake frames show none.
bool frame_counts(const frame_view &v, int *nargs, int *nlocals) {
  int kind = v.frame->framekind & FK_MASK;
  if (kind == FK_FUNCTION) {
    *nargs = v.prog ? find_func_entry(v.prog, v.frame->target.index).def.num_arg : 0;
    *nlocals = v.frame->num_local_variables - *nargs;
    return true;
  }
  if (kind == FK_FUNCTIONAL && v.frame->target.fp) {
    *nargs = v.frame->target.fp->f.a.num_arg;
    *nlocals = v.frame->target.fp->f.a.num_local;
    return true;
  }
  return false;
}

}  // namespace

void dump_trace() {
  if (!current_prog || csp < control_stack) return;
  int top = static_cast<int>(csp - control_stack);
  for (int i = 0; i <= top; ++i) {
    frame_view v = view_of(i);
    const char *pname = v.prog && v.prog->name ? v.prog->name : "";
    const char *oname = v.ob && v.ob->name ? v.ob->name : "";
    int kind = v.frame->framekind & FK_MASK;
    switch (kind) {
      case FK_FUNCTION:
        debug_message("'%15s' in '%20s' ('%20s') %s\n", frame_function_name(v), pname, oname,
                      get_line_number(v.pc, v.prog));
        break;
      case FK_FUNCTIONAL:
      case FK_FAKE:
        debug_message("'     <function>' in '%20s' ('%20s') %s\n", pname, oname,
                      get_line_number(v.pc, v.prog));
        break;
      default:
        debug_message("'          CATCH' in '%20s' ('%20s') %s\n", pname, oname,
                      get_line_number(v.pc, v.prog));
    }
    int nargs, nlocals;
    if (!frame_counts(v, &nargs, &nlocals)) continue;
    std::string line = "arguments were (";
    for (int a = 0; a < nargs; ++a) {
      if (a) line += ',';
      print_value(line, v.fp + a);
    }
    line += ")\n";
    debug_message("%s", line.c_str());
    if (nlocals > 0) {
      line = "locals were: ";
      for (int l = 0; l < nlocals; ++l) {
        if (l) line += ',';
        print_value(line, v.fp + nargs + l);
      }
      line += "\n";
      debug_message("%s", line.c_str());
    }
  }
}

array *get_svalue_trace() {
  if (!current_prog || csp < control_stack) return &the_null_array;
  int top = static_cast<int>(csp - control_stack);
  array *a = allocate_array(top + 1);
  for (int i = 0; i <= top; ++i) {
    frame_view v = view_of(i);
    mapping *m = allocate_mapping(7);
    int kind = v.frame->framekind & FK_MASK;
    const char *fname = kind == FK_FUNCTION ? frame_function_name(v)
                        : kind == FK_CATCH  ? "CATCH"
                                            : "<function>";
    add_mapping_string(m, "function", fname);
    if (v.prog) add_mapping_string(m, "program", v.prog->name);
    if (v.ob) add_mapping_object(m, "object", v.ob);
    const char *file;
    int line;
    get_explicit_line_number_info(v.pc, v.prog, &file, &line);
    if (file) {
      add_mapping_string(m, "file", file);
      add_mapping_pair(m, "line", line);
    }
    int nargs, nlocals;
    if (frame_counts(v, &nargs, &nlocals)) {
      array *args = allocate_array(nargs);
      for (int k = 0; k < nargs; ++k) assign_svalue(&args->item[k], v.fp + k);
      add_mapping_array(m, "arguments", args);
      free_array(args);
      if (nlocals > 0) {
        array *locals = allocate_array(nlocals);
        for (int k = 0; k < nlocals; ++k) assign_svalue(&locals->item[k], v.fp + nargs + k);
        add_mapping_array(m, "locals", locals);
        free_array(locals);
      }
    }
    set_mapping(&a->item[i], m);
  }
  return a;
}

// ------------------------------------------------------------ reset
