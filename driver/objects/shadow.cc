// Shadows (see shadow.h).  The calls themselves are redirected by apply and
// call_other; this module lays, checks and removes shadows.
#include "objects/shadow.h"

#include <cstring>

#include "compiler/program.h"
#include "bytecode/types.h"
#include "bytecode/efun_defs.h"
#include "interpreter/errors.h"
#include "objects/swap.h"
#include "values/svalue.h"

namespace {

// The function index of a defined function called name in prog, or -1.
int defined_function_index(const program *prog, const char *name) {
  // Takes the lowest matching index. Entries flagged undefined are passed over, so a mere
  // declaration does not count as having the function.
  for (int i = 0; i < prog->num_functions; ++i) {
    if (prog->function_flags[i] & FUNC_UNDEFINED) continue;
    const program *dp = nullptr;
    const function_def *def = find_function_definition(prog, i, &dp);
    if (def && def->name && std::strcmp(def->name, name) == 0) return i;
  }
  return -1;
}

}  // namespace

object *innermost_shadowed(object *ob) {
  while (ob->shadowing) ob = ob->shadowing;
  return ob;
}

// Neighbours are joined while ob's own links are still set. With A at the base, B over it and C on
// top, removing B makes A and C point at each other; an end of the chain has only one neighbour to
// update.
void unlink_from_shadow_chain(object *ob) {
  if (ob->shadowing) ob->shadowing->shadowed = ob->shadowed;
  if (ob->shadowed) ob->shadowed->shadowing = ob->shadowing;
  ob->shadowing = ob->shadowed = nullptr;
}

bool function_is_static(program *prog, const char *name) {
  int i = defined_function_index(prog, name);
  // The index test comes first because -1 must not reach the flags table.
  return i >= 0 && (prog->function_flags[i] & DECL_STATIC);
}

const char *check_shadow_functions(program *shadow_prog, program *victim_prog) {
  for (int i = 0; i < shadow_prog->num_functions; ++i) {
    if (shadow_prog->function_flags[i] & FUNC_UNDEFINED) continue;
    const program *dp = nullptr;
    const function_def *def = find_function_definition(shadow_prog, i, &dp);
    if (!def || !def->name) continue;
    int j = defined_function_index(victim_prog, def->name);
    // The flag that matters is the victim's; a nomask function that only the shadow defines is no
    // obstacle.
    if (j >= 0 && (victim_prog->function_flags[j] & DECL_NOMASK)) return def->name;
  }
  return nullptr;
}

int validate_shadowing(object *victim) {
  object *shadow = current_object;
  // These checks keep chains simple: the newcomer has no links yet, and the victim is the base of
  // its chain.
  if (shadow->shadowing) error("shadow: Already shadowing.\n");
  if (shadow->shadowed) error("shadow: Can't shadow when shadowed.\n");
  if (shadow->super) error("shadow: The shadow must not reside inside another object.\n");
  if (victim == master_ob) error("shadow: cannot shadow the master object.\n");
  if (victim->shadowing) error("shadow: Can't shadow a shadow.\n");
  // The victim's program is read next, so the object has to be swapped in first.
  swap_in_object(victim);
  if (const char *clash = check_shadow_functions(shadow->prog, victim->prog))
    error("Illegal to shadow 'nomask' function \"%s\".\n", clash);
  push_object(victim);
  svalue *ret = apply_master_ob("valid_shadow", 1);
  // Without a master the shadow is allowed; a null result or the integer 0 refuses it, and other
  // results approve.
  bool approved = ret == APPLY_NO_MASTER || (ret && !(ret->type == SV_INT && ret->u.number == 0));
  // The master's function may have destructed the victim, so its approval alone is not enough.
  return approved && !(victim->flags & O_DESTRUCTED);
}

// ------------------------------------------------------------ efuns

void f_shadow() {
  int flag = sp->u.number;
  object *victim = sp[-1].u.ob;
  object *result = nullptr;
  // A zero flag only asks: it returns the object directly above the victim and changes nothing.
  if (!flag) {
    result = victim->shadowed;
  } else {
    if (victim == current_object) error("shadow: Can't shadow self\n");
    // The current object is tested too, after the call, since the master's code may have
    // destructed it.
    if (validate_shadowing(victim) && !(current_object->flags & O_DESTRUCTED)) {
      object *top = victim;
      while (top->shadowed) top = top->shadowed;
      // The new shadow goes on top. If S1 already shadows the victim, S2 is linked above S1, and
      // the efun returns S1.
      top->shadowed = current_object;
      current_object->shadowing = top;
      result = top;
    }
  }
  pop_2_elems();
  if (result)
    push_object(result);
  else
    push_number(0);
}

void f_query_shadowing() {
  object *ob = sp->u.ob->shadowing;
  pop_stack();
  if (ob)
    push_object(ob);
  else
    push_number(0);
}

void f_remove_shadow() {
  object *ob = sp->u.ob;
  // Noted before unlinking, which clears the link; it is also the efun's result.
  int was_shadowing = ob->shadowing ? 1 : 0;
  // Only a shadow leaves; the base of a chain keeps its shadows.
  if (was_shadowing) unlink_from_shadow_chain(ob);
  pop_stack();
  push_number(was_shadowing);
}
