// Call-outs in a timing wheel of 32 one-second slots.  A call-out due at
// time t waits in slot t & 31; within a slot the records are ordered by the
// number of wheel rounds until they are due, each storing its rounds after
// its predecessor (so a pass over a slot looks only at the slot's head).
// call_out_time is the second up to which the wheel has been processed; it
// moves on only as slots are processed, so seconds missed while the loop was
// blocked are caught up in order.
//
// Records come from a pool allocated 20 at a time and never returned.
#include "objects/call_out.h"

#include <cstdio>
#include <cstdlib>

#include "base/clock.h"
#include "base/xalloc.h"
#include "bytecode/efun_defs.h"
#include "interpreter/errors.h"
#include "interpreter/function.h"
#include "interpreter/interpret.h"
#include "objects/saved.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

int num_call = 0;

namespace {

constexpr int CALLTIME_SIZE = 32;
constexpr int CALLTIME_MASK = CALLTIME_SIZE - 1;
constexpr int CALL_OUT_CHUNK = 20;
// Bytes the status output counts per record.
constexpr int CALL_OUT_RECORD_SIZE = 28;

struct call_out_rec {
  int delta;
  bool is_funp;
  union {
    char *name;  // shared string
    funp *fp;
  } function;
  object *ob;  // null for a function pointer
  array *args;
  call_out_rec *next;
  object *command_giver;
  int handle;
};

struct call_out_state {
  call_out_rec *call_list[CALLTIME_SIZE] = {};
  call_out_rec *call_list_free = nullptr;
  long call_out_time = 0;
  int unique = 0;
  int pending = 0;
  // The slot whose head call_out() has already counted down in the current
  // second (-1 when none): its records are one visit nearer than their
  // deltas say.
  int slot_in_progress = -1;
  // A record taken out of its slot to run; freed by the next run if an
  // error escaped before it was.
  call_out_rec *held = nullptr;
} S;

call_out_rec *new_record() {
  if (!S.call_list_free) {
    auto *block = static_cast<call_out_rec *>(xalloc(sizeof(call_out_rec) * CALL_OUT_CHUNK));
    for (int i = 0; i < CALL_OUT_CHUNK; i++)
      block[i].next = i + 1 < CALL_OUT_CHUNK ? &block[i + 1] : nullptr;
    S.call_list_free = block;
    num_call += CALL_OUT_CHUNK;
  }
  call_out_rec *c = S.call_list_free;
  S.call_list_free = c->next;
  return c;
}

// Releases what the record holds and puts it back in the pool.
void free_record(call_out_rec *c) {
  if (c->is_funp)
    free_funp(c->function.fp);
  else
    free_string(c->function.name);
  if (c->ob) free_object(c->ob, "free_call");
  if (c->args) free_array(c->args);
  if (c->command_giver) free_object(c->command_giver, "free_call");
  c->args = nullptr;
  c->ob = nullptr;
  c->command_giver = nullptr;
  c->next = S.call_list_free;
  S.call_list_free = c;
}

void init_call_out_time() {
  if (S.call_out_time == 0) S.call_out_time = current_time;
}

// Seconds until the record is due; `rounds` is the sum of the deltas of its
// slot up to and including its own.
int time_left(int slot, int rounds) {
  if (slot == S.slot_in_progress) rounds++;
  long c = S.call_out_time & CALLTIME_MASK;
  long due = S.call_out_time + (slot - c) + static_cast<long>(CALLTIME_SIZE) * rounds;
  if (c < slot) due -= CALLTIME_SIZE;
  return static_cast<int>(due - current_time);
}

// Unlinks *link's record, handing its rounds on to its successor.
call_out_rec *unlink_record(call_out_rec **link) {
  call_out_rec *c = *link;
  *link = c->next;
  if (c->next) c->next->delta += c->delta;
  S.pending--;
  return c;
}

object *owner_of(const call_out_rec *c) { return c->is_funp ? c->function.fp->owner : c->ob; }

bool names_function(const call_out_rec *c, object *ob, const char *shared) {
  return !c->is_funp && c->ob == ob && c->function.name == shared;
}

object *innermost_shadowed(object *ob) {
  while (ob->shadowing) ob = ob->shadowing;
  return ob;
}

// The command giver a call-out runs with: the one of its call_out() call
// while it lives, else the object itself when it is living.
object *giver_for(const call_out_rec *c) {
  if (c->command_giver && !(c->command_giver->flags & O_DESTRUCTED)) return c->command_giver;
  if (c->ob) {
    object *ob = innermost_shadowed(c->ob);
    if (ob->flags & O_ENABLE_COMMANDS) return ob;
  }
  return nullptr;
}

// Runs one record already unlinked from its slot; frees it in every case.
void run_record(call_out_rec *c) {
  if (c->ob && (c->ob->flags & O_DESTRUCTED)) {
    free_record(c);
    return;
  }
  S.held = c;
  error_context econ;
  if (!save_context(&econ)) {
    S.held = nullptr;
    free_record(c);
    return;
  }
  try {
    command_giver = giver_for(c);
    int n = 0;
    if (c->args) {
      n = c->args->size;
      check_stack(n);
      for (int i = 0; i < n; i++) {
        svalue *v = &c->args->item[i];
        if (v->type == SV_OBJECT && (v->u.ob->flags & O_DESTRUCTED)) {
          free_svalue(v);
          *v = const0;
        }
      }
      transfer_push_some_svalues(c->args->item, n);
      free_empty_array(c->args);
      c->args = nullptr;
    }
    if (c->is_funp) {
      call_function_pointer(c->function.fp, n);
    } else {
      if (c->function.name[0] == '#') {
        pop_n_elems(n);
        error("Illegal function name\n");
      }
      // A missing function is no error: nothing is called.
      apply(c->function.name, c->ob, n, CALLER_CALL_OUT);
    }
  } catch (const lpc_error_unwind &) {
    restore_context(&econ);
  }
  pop_context(&econ);
  S.held = nullptr;
  free_record(c);
}

}  // namespace

int new_call_out(object *ob, svalue *function, int delay, int num_args, svalue *args) {
  if (delay < 1) delay = 1;
  init_call_out_time();
  call_out_rec *c = new_record();
  if (function->type == SV_FUNCTION) {
    c->is_funp = true;
    c->function.fp = function->u.fp;
    ref_record(c->function.fp);
    c->ob = nullptr;
  } else {
    c->is_funp = false;
    c->function.name = make_shared_string(function->u.string);
    c->ob = ob;
    ref_record(ob);
  }
  c->command_giver = command_giver;
  if (command_giver) ref_record(command_giver);
  c->args = nullptr;
  if (num_args > 0) {
    c->args = allocate_empty_array(num_args);
    for (int i = 0; i < num_args; i++) c->args->item[i] = args[i];
  }

  long t = current_time + delay;
  int slot = static_cast<int>(t & CALLTIME_MASK);
  int rounds = static_cast<int>((t - S.call_out_time - 1) / CALLTIME_SIZE + 1);
  // This second's visit of the slot is over: its records count from the next.
  if (slot == S.slot_in_progress && rounds > 1) rounds--;
  call_out_rec **link = &S.call_list[slot];
  while (*link && (*link)->delta < rounds) {
    rounds -= (*link)->delta;
    link = &(*link)->next;
  }
  c->delta = rounds;
  c->next = *link;
  if (c->next) c->next->delta -= rounds;
  *link = c;
  S.pending++;

  c->handle = slot + CALLTIME_SIZE * S.unique + CALLTIME_SIZE;
  S.unique++;
  return c->handle;
}

void call_out() {
  saved<object *> giver(command_giver);
  current_interactive = nullptr;
  if (S.held) {
    free_record(S.held);
    S.held = nullptr;
  }
  init_call_out_time();
  while (S.call_out_time < current_time) {
    int slot = static_cast<int>((S.call_out_time + 1) & CALLTIME_MASK);
    call_out_rec *head = S.call_list[slot];
    if (head && --head->delta == 0) {
      S.slot_in_progress = slot;
      // Everything at the head with no rounds left is due this second; a
      // call-out made meanwhile for this slot has rounds left.
      while (S.call_list[slot] && S.call_list[slot]->delta == 0) {
        call_out_rec *c = S.call_list[slot];
        S.call_list[slot] = c->next;
        S.pending--;
        run_record(c);
      }
      S.slot_in_progress = -1;
    }
    S.call_out_time++;
  }
}

int remove_call_out(object *ob, const char *name) {
  char *shared = findstring(name);
  if (!shared) return -1;
  for (int slot = 0; slot < CALLTIME_SIZE; slot++) {
    int rounds = 0;
    for (call_out_rec **link = &S.call_list[slot]; *link; link = &(*link)->next) {
      rounds += (*link)->delta;
      if (names_function(*link, ob, shared)) {
        int left = time_left(slot, rounds);
        free_record(unlink_record(link));
        return left;
      }
    }
  }
  return -1;
}

int remove_call_out_by_handle(int handle) {
  int slot = handle & CALLTIME_MASK;
  int rounds = 0;
  for (call_out_rec **link = &S.call_list[slot]; *link; link = &(*link)->next) {
    rounds += (*link)->delta;
    if ((*link)->handle == handle) {
      int left = time_left(slot, rounds);
      free_record(unlink_record(link));
      return left;
    }
  }
  return -1;
}

int find_call_out(object *ob, const char *name) {
  char *shared = findstring(name);
  if (!shared) return -1;
  for (int slot = 0; slot < CALLTIME_SIZE; slot++) {
    int rounds = 0;
    for (call_out_rec *c = S.call_list[slot]; c; c = c->next) {
      rounds += c->delta;
      if (names_function(c, ob, shared)) return time_left(slot, rounds);
    }
  }
  return -1;
}

int find_call_out_by_handle(int handle) {
  int slot = handle & CALLTIME_MASK;
  int rounds = 0;
  for (call_out_rec *c = S.call_list[slot]; c; c = c->next) {
    rounds += c->delta;
    if (c->handle == handle) return time_left(slot, rounds);
  }
  return -1;
}

void remove_all_call_out(object *ob) {
  for (int slot = 0; slot < CALLTIME_SIZE; slot++) {
    call_out_rec **link = &S.call_list[slot];
    while (*link) {
      // A function pointer's call-out belongs to the pointer's owner.
      object *owner = owner_of(*link);
      if (owner == ob || (owner && (owner->flags & O_DESTRUCTED)))
        free_record(unlink_record(link));
      else
        link = &(*link)->next;
    }
  }
}

array *get_all_call_outs() {
  int n = 0;
  for (int slot = 0; slot < CALLTIME_SIZE; slot++)
    for (call_out_rec *c = S.call_list[slot]; c; c = c->next)
      if (c->is_funp || !(c->ob->flags & O_DESTRUCTED)) n++;
  if (n > max_array_size) n = max_array_size;
  array *v = allocate_empty_array(n);
  int k = 0;
  for (int slot = 0; slot < CALLTIME_SIZE && k < n; slot++) {
    int rounds = 0;
    for (call_out_rec *c = S.call_list[slot]; c && k < n; c = c->next) {
      rounds += c->delta;
      if (!c->is_funp && (c->ob->flags & O_DESTRUCTED)) continue;
      array *e = allocate_empty_array(3);
      object *owner = owner_of(c);
      if (owner) {
        e->item[0].type = SV_OBJECT;
        e->item[0].subtype = 0;
        e->item[0].u.ob = owner;
        ref_record(owner);
      } else {
        e->item[0] = const0;
      }
      e->item[1].type = SV_STRING;
      e->item[1].subtype = STR_SHARED;
      e->item[1].u.string =
          c->is_funp ? make_shared_string("<function>") : ref_string(c->function.name);
      e->item[2] = const0;
      e->item[2].u.number = time_left(slot, rounds);
      v->item[k].type = SV_ARRAY;
      v->item[k].subtype = 0;
      v->item[k].u.arr = e;
      k++;
    }
  }
  return v;
}

void clear_call_outs() {
  for (call_out_rec *&head : S.call_list) {
    while (head) {
      call_out_rec *c = head;
      head = c->next;
      free_record(c);
    }
  }
  S.pending = 0;
  S.call_out_time = 0;
  S.slot_in_progress = -1;
}

int pending_call_outs() { return S.pending; }

int print_call_out_usage(std::string &out, int verbose) {
  char line[160];
  if (verbose == 1) {
    out += "Call out information:\n";
    out += "---------------------\n";
    std::snprintf(line, sizeof line, "Number of allocated call outs: %8d, %8d bytes\n", num_call,
                  num_call * CALL_OUT_RECORD_SIZE);
    out += line;
    std::snprintf(line, sizeof line, "Current length: %d\n", S.pending);
    out += line;
  } else if (verbose != -1) {
    std::snprintf(line, sizeof line, "call out:\t\t\t%8d %8d (current length %d)\n", num_call,
                  num_call * CALL_OUT_RECORD_SIZE, S.pending);
    out += line;
  }
  return num_call * CALL_OUT_RECORD_SIZE;
}

// ------------------------------------------------------------ efuns

// call_out(string|function f, int delay, mixed args...)
void f_call_out() {
  int num = st_num_arg;
  svalue *arg = sp - num + 1;
  int handle = 0;
  if (current_object && !(current_object->flags & O_DESTRUCTED)) {
    handle = new_call_out(current_object, &arg[0], arg[1].u.number, num - 2, arg + 2);
    // The extra arguments now belong to the record.
    sp -= num - 2;
  }
  pop_n_elems(sp - arg + 1);
  push_number(handle);
}

// remove_call_out(string name | int handle | nothing)
void f_remove_call_out() {
  int r;
  if (st_num_arg == 0) {
    if (current_object) remove_all_call_out(current_object);
    r = 0;
  } else if (sp->type == SV_INT) {
    r = remove_call_out_by_handle(sp->u.number);
    pop_stack();
  } else {
    r = current_object ? remove_call_out(current_object, sp->u.string) : -1;
    pop_stack();
  }
  push_number(r);
}

void f_find_call_out() {
  int r;
  if (sp->type == SV_INT)
    r = find_call_out_by_handle(sp->u.number);
  else
    r = current_object ? find_call_out(current_object, sp->u.string) : -1;
  pop_stack();
  push_number(r);
}

void f_call_out_info() { push_refed_array(get_all_call_outs()); }
