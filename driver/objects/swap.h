// Swapping: the program of an idle object, and a program's line-number
// table, written to the swap file and freed, and read back before any use.
// Also reclaim_objects, which clears references to destructed objects out
// of the variables of every object.
#pragma once

#include <string>

#include "interpreter/interpret.h"
#include "objects/object.h"

struct program;

// Reads ob's program back if it is swapped out.  Call before any use of
// ob->prog; the test is a flag.
inline void swap_in_object(object *ob) {
  if ((ob->flags & O_SWAPPED) && swap_in_hook) swap_in_hook(ob);
}

// Swaps ob's program out; 1 when it went.  Refused for the simul_efun
// object, destructed objects, objects with a heart beat, clones, users,
// programs used by anything else and programs that function pointers
// refer to.  The program's line numbers go first whatever the outcome.
int swap(object *ob);
// Reads ob's program back (fatal when the swap file cannot give it).
void load_ob_from_swap(object *ob);
// The line-number table of prog, out and back.  1 when it went out.
int swap_line_numbers(program *prog);
void load_line_numbers(program *prog);
// Releases the swap space of an object that is freed, or of a program's
// line numbers.
void remove_swap_file(object *ob);
void remove_line_swap(program *prog);
// At shutdown: closes and removes the swap file.
void unlink_swap_file();
// The swap section of the status reports; returns the bytes it accounts
// for (none: the file is on disk).
int print_swap_stats(outbuf *out);
// The number of ob's variables, also while its program is out.
int object_num_variables(const object *ob);
// Installs the hooks through which the interpreter and the program lookups
// reach this module.  Called once at start-up.
void init_swap();

// Clears references to destructed objects out of the variables of every
// object whose program is in memory; returns how many were cleared.
int reclaim_objects();
