// Program replacement: an object asks to run from the next main-loop pass on
// with the code of one of the programs it inherits.  The request is kept in
// a list of pending replacements and carried out at the loop's safe point,
// when no code of the object can be running.
#pragma once

#include "interpreter/interpret.h"

struct program;

// One pending replacement.  `var_offset` is where the new program's
// variables start among the object's variables.
struct replace_ob {
  object *ob;
  program *new_prog;
  int var_offset;
  replace_ob *next;
};

extern replace_ob *obj_list_replace;

// The inherited program of that name (without leading '/', with ".c"),
// searched depth first in inherit order; *offset gains the variable index
// offsets along the way.  Null when prog does not inherit it.
program *search_inherited(const char *name, program *prog, int *offset);
// The current object's pending entry, or null.
replace_ob *retrieve_replace_program_entry();
// Applies every pending entry and empties the list.
void replace_programs();
