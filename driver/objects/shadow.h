// Shadows: an object laid over another (its victim) so that calls into the
// victim from other objects reach the shadow first.  A victim carries a chain
// of shadows through `shadowed` (upwards) and `shadowing` (downwards).
#pragma once

#include "interpreter/interpret.h"

struct program;

// The object at the bottom of ob's `shadowing` chain (ob itself when it
// shadows nothing).
object *innermost_shadowed(object *ob);
// Takes ob out of its chain, joining its neighbours.
void unlink_from_shadow_chain(object *ob);
// Whether the function of that name in prog is static (false when prog has
// no such function).
bool function_is_static(program *prog, const char *name);
// The name of a function that the shadow's program defines and that is
// nomask in the victim's program, or null.
const char *check_shadow_functions(program *shadow_prog, program *victim_prog);
// Raises the error that forbids the current object to shadow victim, if
// any; then asks the master.  True when the shadow may be laid.
int validate_shadowing(object *victim);
