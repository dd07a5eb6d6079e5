// Program replacement (see replace_program.h).  Each entry holds a
// reference to its object and to nothing else: the new program is
// reachable through the object's own program, whose inherits hold it, until
// the switch takes its own reference.
#include "objects/replace_program.h"

#include <cstring>
#include <string>

#include "compiler/program.h"
#include "interpreter/errors.h"
#include "objects/shadow.h"
#include "objects/swap.h"
#include "values/stralloc.h"
#include "values/svalue.h"

// Queues requests to switch an object to a program it inherits and carries them out later.
// f_replace_program checks the request, finds the program with its variable offset and stores both
// in the current object's entry; replace_programs drains the list and replace_one does each
// switch.
replace_ob *obj_list_replace = nullptr;

program *search_inherited(const char *name, program *prog, int *offset) {
  for (int i = 0; i < prog->num_inherits; ++i) {
    const inherit &inh = prog->inherits[i];
    if (std::strcmp(inh.prog->name, name) == 0) {
      *offset += inh.variable_index_offset;
      return inh.prog;
    }
    // The offset is summed in a copy, so a failed branch leaves *offset alone. An inherit at 3
    // whose own inherit starts at 2 gives 5.
    int deeper = *offset + inh.variable_index_offset;
    if (program *found = search_inherited(name, inh.prog, &deeper)) {
      *offset = deeper;
      return found;
    }
  }
  return nullptr;
}

replace_ob *retrieve_replace_program_entry() {
  for (replace_ob *r = obj_list_replace; r; r = r->next)
    if (r->ob == current_object) return r;
  return nullptr;
}

namespace {

void replace_one(replace_ob *r) {
  object *ob = r->ob;
  swap_in_object(ob);
  program *old_prog = ob->prog;
  int old_vars = old_prog->num_variables_total;
  int new_vars = r->new_prog->num_variables_total;
  // Moves the kept variables down to index 0. With offset 2 and two new variables, slots 2 and 3
  // move to 0 and 1. Zeroing each source passes ownership on, so no value is freed twice, and
  // going upwards is right even when the ranges overlap.
  if (r->var_offset) {
    for (int i = 0; i < new_vars; ++i) {
      free_svalue(&ob->variables[i]);
      ob->variables[i] = ob->variables[i + r->var_offset];
      ob->variables[i + r->var_offset] = const0u;
    }
  }
  // Frees what the new program has no variables for; slots already moved hold zero by now.
  for (int i = new_vars; i < old_vars; ++i) {
    free_svalue(&ob->variables[i]);
    ob->variables[i] = const0u;
  }
  // Must precede free_prog, since freeing the old program may release the inherit that kept the
  // new one alive.
  reference_prog(r->new_prog, "replace_programs");
  // Other objects may still run the old program: its targets are resolved
  // again when they call.
  drop_call_targets(old_prog);
  ob->prog = r->new_prog;
  free_prog(old_prog, 1);
  if (ob->shadowing || ob->shadowed) unlink_from_shadow_chain(ob);
}

}  // namespace

void replace_programs() {
  while (replace_ob *r = obj_list_replace) {
    // The entry is unlinked before the switch, and the loop rereads the head each time.
    obj_list_replace = r->next;
    replace_one(r);
    free_object(r->ob, "replace_programs");
    delete r;
  }
}

void f_replace_program() {
  if (!current_object) error("replace_program called with no current object\n");
  if (current_object == simul_efun_ob) error("replace_program on simul_efun object\n");
  if (current_object->prog->func_ref) error("cannot replace a program with function references.\n");
  std::string name = sp->u.string;
  std::size_t len = name.size();
  // Brings the name to the form search_inherited compares: "/std/room" becomes "std/room.c".
  if (len < 2 || name.compare(len - 2, 2, ".c") != 0) name += ".c";
  if (name[0] == '/') name.erase(0, 1);
  int offset = 0;
  program *new_prog = search_inherited(name.c_str(), current_object->prog, &offset);
  if (!new_prog) error("program to replace the current with has to be inherited\n");
  // A second request before the switch overwrites the first, so an object has one entry and one
  // reference.
  replace_ob *r = retrieve_replace_program_entry();
  if (!r) {
    r = new replace_ob{current_object, nullptr, 0, obj_list_replace};
    ref_record(current_object);
    obj_list_replace = r;
  }
  r->new_prog = new_prog;
  r->var_offset = offset;
  pop_stack();
}
