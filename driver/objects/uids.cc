// User ids (see uids.h).  Records live in an AVL tree keyed by the address of
// their shared name and are never freed, so objects may point at them freely.
#include "objects/uids.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "base/xalloc.h"
#include "bytecode/efun_defs.h"
#include "base/error.h"
#include "interpreter/function.h"
#include "bytecode/instrs.h"
#include "interpreter/interpret.h"
#include "objects/avltree.h"
#include "objects/simulate.h"
#include "values/stralloc.h"
#include "values/svalue.h"

// Interns id texts as records and assigns them to objects as uid and euid. add_uid turns a text
// into its record, give_uid_to_object picks the first ids of a new object from the master's
// answer, and the efuns read or change them later, swapping arguments for results on the
// interpreter stack. A null euid means the object has none, which the efuns report as 0.
userid *root_uid = nullptr;
userid *backbone_uid = nullptr;

namespace {
tree *uids = nullptr;

// Master approval: no master, or a master function that did not answer 0.
bool approved(const svalue *ret) {
  // The marker is tested before ret is dereferenced. A null ret counts as refusal.
  if (ret == APPLY_NO_MASTER) return true;
  return ret && !(ret->type == SV_INT && ret->u.number == 0);
}
}  // namespace

int uidcmp(const void *a, const void *b) {
  auto x = reinterpret_cast<uintptr_t>(static_cast<const userid *>(a)->name);
  auto y = reinterpret_cast<uintptr_t>(static_cast<const userid *>(b)->name);
  return x < y ? -1 : x > y ? 1 : 0;
}

void init_uids() {
  // A second set-up (tests) releases the records of the first.
  tree_trav(
      uids,
      [](void *data, void *) {
        auto *u = static_cast<userid *>(data);
        free_string(u->name);
        std::free(u);
      },
      nullptr);
  // The walk above needs the tree to reach the records, so the tree goes last.
  tree_mung(&uids);
  root_uid = backbone_uid = nullptr;
}

userid *add_uid(const char *name) {
  char *shared = make_shared_string(name);
  userid key{shared};
  if (auto *found = static_cast<userid *>(tree_srch(uids, uidcmp, &key))) {
    // The existing record already holds a reference to the name, so the one just taken is given
    // back; a new record keeps it.
    free_string(shared);
    return found;
  }
  auto *u = static_cast<userid *>(xalloc(sizeof(userid)));
  u->name = shared;
  tree_add(&uids, uidcmp, u);
  return u;
}

namespace {
userid *rename_uid(userid *&global, const char *name) {
  if (!global) return global = add_uid(name);
  // The name's address is the sort key, so the record leaves the tree before it changes. Objects
  // pointing at the record see the new name.
  tree_delete(&uids, uidcmp, global);
  char *old = global->name;
  global->name = make_shared_string(name);
  free_string(old);
  tree_add(&uids, uidcmp, global);
  return global;
}
}  // namespace

userid *set_root_uid(const char *name) { return rename_uid(root_uid, name); }
userid *set_backbone_uid(const char *name) { return rename_uid(backbone_uid, name); }

int give_uid_to_object(object *ob) {
  if (!master_ob) {
    ob->uid = ob->euid = add_uid("NONAME");
    return 1;
  }
  std::string path = std::string("/") + ob->name;
  copy_and_push_string(path.c_str());
  svalue *ret = apply_master_ob("creator_file", 1);
  if (!ret) {
    destruct_object(ob);
    error("Master object has no function creator_file().\n");
  }
  if (ret == APPLY_NO_MASTER || ret->type != SV_STRING) {
    destruct_object(ob);
    error("Illegal object to load: return value of master::creator_file() was not a string.\n");
  }
  std::string creator = ret->u.string;
  object *co = current_object;
  // With a loader of uid "a" and euid "b", creator "a" gives the new object uid "a" and euid "b".
  // If "a" were only the backbone's name, both would be "b".
  if (co && co->uid && creator == co->uid->name) {
    ob->uid = co->uid;
    ob->euid = co->euid;
  } else if (co && co->euid && backbone_uid && creator == backbone_uid->name) {
    ob->uid = ob->euid = co->euid;
  } else {
    ob->uid = ob->euid = add_uid(creator.c_str());
  }
  return 1;
}

// ------------------------------------------------------------ efuns

void f_seteuid() {
  if (sp->type == SV_INT) {
    if (sp->u.number != 0) bad_arg(1, F_SETEUID);
    current_object->euid = nullptr;
    sp->u.number = 1;
    return;
  }
  push_object(current_object);
  // push_object moved the argument down one place, hence sp - 1.
  push_svalue(sp - 1);
  svalue *ret = apply_master_ob("valid_seteuid", 2);
  if (!approved(ret)) {
    pop_stack();
    push_number(0);
    return;
  }
  // The record is fetched before the pop, which may release the string.
  current_object->euid = add_uid(sp->u.string);
  pop_stack();
  push_number(1);
}

void f_geteuid() {
  if (sp->type == SV_OBJECT) {
    object *ob = sp->u.ob;
    userid *e = ob->euid;
    pop_stack();
    if (e)
      push_shared_string(e->name);
    else
      push_number(0);
    return;
  }
  object *owner = sp->u.fp->owner;
  // A function pointer answers for its owner; a missing or destructed owner gives 0.
  userid *e = owner && !(owner->flags & O_DESTRUCTED) ? owner->euid : nullptr;
  pop_stack();
  if (e)
    push_shared_string(e->name);
  else
    push_number(0);
}

void f_getuid() {
  object *ob = sp->u.ob;
  userid *u = ob->uid;
  pop_stack();
  if (u)
    push_shared_string(u->name);
  else
    push_number(0);
}

void f_export_uid() {
  if (!current_object->euid) error("Illegal to export uid 0\n");
  object *ob = sp->u.ob;
  int result = 0;
  // Only the uid is set, so the target still has no euid and can be exported to again.
  if (!ob->euid) {
    ob->uid = current_object->euid;
    result = 1;
  }
  pop_stack();
  push_number(result);
}
