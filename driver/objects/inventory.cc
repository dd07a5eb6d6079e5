// The containment tree (see inventory.h).  init and id are LPC calls that may
// move or destruct the objects being walked, so each walk re-checks the
// objects' place and state after every call.
#include "objects/inventory.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bytecode/efun_defs.h"
#include "interpreter/errors.h"
#include "objects/command.h"
#include "objects/object.h"
#include "objects/saved.h"
#include "objects/simulate.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Moves objects between environments, searches inventories and lists their contents. An object's
// contents form a singly linked list from `contains` through `next_inv`, and each item's `super`
// points back to its holder; the two sides must change together. move_object first lets
// leave_environment withdraw the commands exchanged at the old place, then links the item at the
// head of the new list and calls init so that commands can be added again. The efuns below take
// their arguments from the stack and push the result after popping them.
bool is_living(const object *ob) { return ob->flags & O_ENABLE_COMMANDS; }
bool is_true(const svalue *v) { return v && !(v->type == SV_INT && v->u.number == 0); }
bool destructed(const object *ob) { return ob->flags & O_DESTRUCTED; }

// The item must have an environment. Walking by link address handles the head like the rest:
// taking B from A, B, C makes A point to C.
void unlink_from_inventory(object *item) {
  object *env = item->super;
  for (object **link = &env->contains; *link; link = &(*link)->next_inv) {
    if (*link == item) {
      *link = item->next_inv;
      break;
    }
  }
  item->next_inv = nullptr;
  item->super = nullptr;
}

// The commands that item and the objects around it gave each other go when
// they part.
void leave_environment(object *item) {
  // Kept in a local because unlinking clears item->super. The item is out of the list before the
  // loop below, so it only meets the objects left behind.
  object *old = item->super;
  if (is_living(item)) remove_sent(old, item);
  if (is_living(old)) remove_sent(item, old);
  unlink_from_inventory(item);
  for (object *o = old->contains; o; o = o->next_inv) {
    if (is_living(o)) remove_sent(item, o);
    if (is_living(item)) remove_sent(o, item);
  }
}

// Commands that init adds go to `giver`, since add_action works on command_giver. The caller has
// to restore the old value.
void call_init(object *giver, object *in) {
  command_giver = giver;
  apply("init", in, 0, CALLER_DRIVER);
}

// Each object comes directly before its own contents: a bag holding a coin, then a sword, gives
// bag, coin, sword. When a hidden object is left out, everything inside it is left out too.
void collect_deep(object *ob, bool show_hidden, std::vector<object *> &out) {
  for (object *o = ob->contains; o; o = o->next_inv) {
    if ((o->flags & O_HIDDEN) && !show_hidden) continue;
    out.push_back(o);
    collect_deep(o, show_hidden, out);
  }
}

// A destination, or an inventory to look into, named by an object or a file.
object *object_argument(svalue *v) {
  if (v->type == SV_OBJECT) return v->u.ob;
  object *ob = find_object(v->u.string);
  if (!ob || !object_visible(ob)) return nullptr;
  return ob;
}

void push_object_or_zero(object *ob) {
  if (ob)
    push_object(ob);
  else
    push_number(0);
}

}  // namespace

void move_object(object *item, object *dest) {
  // Going up from dest finds the item both when it is the destination and when it surrounds it;
  // either would close the tree into a loop. Both refusals come before anything is changed.
  for (object *o = dest; o; o = o->super)
    if (o == item) error("Can't move object inside itself.\n");
  if (item->shadowing) error("Can't move an object that is shadowing.\n");

  if (item->super) leave_environment(item);
  item->next_inv = dest->contains;
  dest->contains = item;
  item->super = dest;

  // call_init overwrites command_giver, so the old value is put back on every return and error.
  saved<object *> giver(command_giver);
  if (is_living(item)) {
    call_init(item, dest);
    // If init moved the item on, that inner move has made its own init calls, and continuing here
    // would offer commands from a place already left. The same holds for the returns in the loop.
    if (destructed(dest) || item->super != dest) return;
  }
  for (object *o = dest->contains, *next; o; o = next) {
    // Read before the calls, because o may move during init and its next_inv would then belong to
    // another list.
    next = o->next_inv;
    if (o == item) continue;
    if (destructed(o)) error("An object was destructed at call of init()\n");
    if (is_living(o)) {
      // Both directions are needed: a living neighbour gets the item's commands, and a living item
      // gets the neighbour's.
      call_init(o, item);
      if (item->super != dest) return;
    }
    if (destructed(item)) error("The object to be moved was destructed at call of init()\n");
    if (is_living(item)) {
      call_init(item, o);
      if (item->super != dest) return;
    }
  }
  if (destructed(dest)) error("The destination to move to was destructed at call of init()\n");
  if (is_living(dest)) call_init(dest, item);
}

// A number after the last blank picks the nth match: "red sword 3" asks for "red sword" with count
// 3. A name without a blank, such as "2", is taken whole, and a count of 0 acts like 1.
object *object_present2(const char *name, object *first) {
  std::string id = name;
  int count = 1;
  size_t blank = id.rfind(' ');
  if (blank != std::string::npos && blank + 1 < id.size()) {
    bool digits = true;
    for (size_t i = blank + 1; i < id.size(); ++i)
      if (!std::isdigit(static_cast<unsigned char>(id[i]))) digits = false;
    if (digits) {
      count = std::atoi(id.c_str() + blank + 1);
      id.resize(blank);
    }
  }
  for (object *ob = first; ob; ob = ob->next_inv) {
    // Pushed anew for each object, since apply uses up its argument.
    copy_and_push_string(id.c_str());
    svalue *ret = apply("id", ob, 1, CALLER_DRIVER);
    // The search ends here because the links of a destructed object can no longer be followed.
    if (destructed(ob)) return nullptr;
    if (is_true(ret) && --count <= 0) return ob;
  }
  return nullptr;
}

// With env, only that object's direct contents count. Without it, the order is the current
// object's contents, its environment itself, then the environment's contents.
object *object_present(svalue *value, object *env) {
  object *around = env ? env : current_object;
  if (!around || destructed(around)) return nullptr;
  if (value->type == SV_OBJECT) {
    object *ob = value->u.ob;
    if (env) return ob->super == env ? ob : nullptr;
    if (ob->super == current_object) return ob;
    if (current_object->super && ob->super == current_object->super) return ob;
    return nullptr;
  }
  const char *name = value->u.string;
  object *found = object_present2(name, around->contains);
  if (found || env) return found;
  object *room = current_object->super;
  // The id calls just made may have destructed the current object.
  if (!room || destructed(current_object)) return nullptr;
  copy_and_push_string(name);
  svalue *ret = apply("id", room, 1, CALLER_DRIVER);
  if (destructed(room)) return nullptr;
  if (is_true(ret)) return room;
  // Counting starts over here: with one sword carried and one in the room, "sword 2" finds
  // neither.
  return object_present2(name, room->contains);
}

array *all_inventory(object *ob, int include_hidden) {
  std::vector<object *> found;
  bool asked = false, show_hidden = include_hidden != 0;
  for (object *o = ob->contains; o; o = o->next_inv) {
    if ((o->flags & O_HIDDEN) && !show_hidden) {
      // valid_hide is asked at most once, and only when a hidden object turns up; the answer then
      // holds for the rest of the list.
      if (asked) continue;
      asked = true;
      show_hidden = valid_hide(current_object);
      if (!show_hidden) continue;
    }
    found.push_back(o);
  }
  return object_array(found);
}

// Permission is asked up front, as the recursion needs one answer for all levels. With
// include_self, ob comes first even if it is hidden.
array *deep_inventory(object *ob, int include_self) {
  std::vector<object *> found;
  if (include_self) found.push_back(ob);
  collect_deep(ob, valid_hide(current_object), found);
  return object_array(found);
}

// ------------------------------------------------------------ efuns

void f_move_object() {
  if (!current_object || destructed(current_object))
    error("move_object(): can't move a destructed object\n");
  object *dest = object_argument(sp);
  if (!dest) error("move_object failed: could not find destination\n");
  move_object(current_object, dest);
  pop_stack();
}

void f_environment() {
  object *ob = current_object;
  // An argument that is not an object becomes null and so reaches the error below.
  if (st_num_arg > 0) ob = sp->type == SV_OBJECT ? sp->u.ob : nullptr;
  if (!ob || destructed(ob)) error("environment() of destructed object.\n");
  // Read before the pop, which may release the argument's reference.
  object *env = ob->super;
  if (st_num_arg > 0) pop_stack();
  push_object_or_zero(env);
}

void f_all_inventory() {
  array *a = all_inventory(sp->u.ob, 0);
  pop_stack();
  push_refed_array(a);
}

void f_deep_inventory() {
  array *a = deep_inventory(sp->u.ob, 0);
  pop_stack();
  push_refed_array(a);
}

void f_first_inventory() {
  object *ob = object_argument(sp);
  // Covers a file name that finds no object as well as one that finds an object the caller may not
  // see.
  if (!ob) bad_arg(1, F_FIRST_INVENTORY);
  object *o = ob->contains;
  while (o && !object_visible(o)) o = o->next_inv;
  pop_stack();
  push_object_or_zero(o);
}

// Steps over objects the caller may not see, so a walk with first_inventory and next_inventory
// does not stop at them; 0 marks the end.
void f_next_inventory() {
  object *o = sp->u.ob->next_inv;
  while (o && !object_visible(o)) o = o->next_inv;
  pop_stack();
  push_object_or_zero(o);
}

void f_present() {
  object *env = nullptr;
  if (st_num_arg > 1) {
    if (sp->type != SV_OBJECT) {
      // An environment that was destructed reads as 0.
      pop_2_elems();
      push_number(0);
      return;
    }
    env = sp->u.ob;
  }
  object *found = object_present(sp - (st_num_arg - 1), env);
  pop_n_elems(st_num_arg);
  push_object_or_zero(found);
}
