// Room messages (see message.h).  A recipient's catch_tell or
// receive_message may move or destruct it; a walk stops at a recipient that
// its message destructed.
#include "objects/message.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bytecode/efun_defs.h"
#include "interpreter/errors.h"
#include "net/comm.h"
#include "objects/saved.h"
#include "objects/simulate.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

namespace {

// Sends text or message calls to objects in and around a place, with the efuns as thin wrappers
// that unpack stack arguments. The helpers decide who hears and who is excluded. say walks the
// speaker's environment and then its contents, tell_room walks one room, and shout_string walks
// obj_list. f_message instead resolves its target and delivers through the receive_message apply.
// Delivery can run code in the recipient, so a walk either checks O_DESTRUCTED before following
// next_inv or collects its recipients first.
bool hears(const object *ob) { return (ob->flags & O_ENABLE_COMMANDS) || ob->interactive_link; }

// A null list excludes nobody. The type is tested before u.ob is read, so entries of other types
// in the array are passed over.
bool excluded(const object *ob, const array *exclude) {
  if (!exclude) return false;
  for (int i = 0; i < exclude->size; ++i)
    if (exclude->item[i].type == SV_OBJECT && exclude->item[i].u.ob == ob) return true;
  return false;
}

// Tells every hearing object from first on; false when a recipient was
// destructed by its message.
bool tell_inventory(object *first, const object *skip, const char *message, const array *exclude) {
  for (object *o = first; o; o = o->next_inv) {
    if (o == skip || !hears(o) || excluded(o, exclude)) continue;
    tell_object(o, message);
    // Stopping here keeps the loop step from taking next_inv from a destructed object; the false
    // result lets say give up its remaining walk too.
    if (o->flags & O_DESTRUCTED) return false;
  }
  return true;
}

// An exclusion argument: an object becomes a one-element array.  The
// result holds a reference.
array *exclusion_list(svalue *v) {
  if (v->type == SV_ARRAY) {
    // This extra reference is the one array_hold gives back; the argument's own reference stays
    // with the stack until the efun pops it.
    ref_record(v->u.arr);
    return v->u.arr;
  }
  if (v->type == SV_OBJECT) {
    array *a = allocate_empty_array(1);
    a->item[0] = *v;
    // Copying the svalue does not count the object, so the new array's reference is added by hand.
    ref_record(v->u.ob);
    return a;
  }
  // An argument of another type, such as the number 0, excludes nobody.
  return nullptr;
}

// Gives back the reference from exclusion_list at scope exit, after the efun has popped its
// arguments; a null list needs nothing.
struct array_hold {
  array *a;
  ~array_hold() {
    if (a) free_array(a);
  }
};

void receive_message(object *ob, const svalue *msg_class, const svalue *message) {
  push_svalue(msg_class);
  push_svalue(message);
  apply("receive_message", ob, 2, CALLER_DRIVER);
}

// Delivers to ob, or (once) to what ob holds when ob neither lives nor has
// a connection.
void message_to(object *ob, const svalue *msg_class, const svalue *message, const array *exclude) {
  // A target that hears is handled here alone: when it is excluded, its contents are not told in
  // its place.
  if (hears(ob)) {
    if (!excluded(ob, exclude)) receive_message(ob, msg_class, message);
    return;
  }
  // The recipients are gathered before the first delivery, so one that moves cannot lead the walk
  // along next_inv into another inventory.
  std::vector<object *> inside;
  for (object *o = ob->contains; o; o = o->next_inv)
    if (hears(o) && !excluded(o, exclude)) inside.push_back(o);
  for (object *o : inside) {
    ref_record(o);
    if (!(o->flags & O_DESTRUCTED)) receive_message(o, msg_class, message);
    free_object(o, "message");
  }
}

// Strings are looked up as object names. Null stands for a wrong type, a name not found or an
// object that is not visible, and callers then skip the target.
object *message_target(svalue *v) {
  if (v->type == SV_OBJECT) return v->u.ob;
  if (v->type != SV_STRING) return nullptr;
  object *ob = find_object(v->u.string);
  if (!ob || !object_visible(ob)) return nullptr;
  return ob;
}

}  // namespace

void check_printable_length(const char *text) {
  // A text of exactly 8192 characters passes; 8193 raises the error.
  if (std::strlen(text) > static_cast<size_t>(MAX_PRINTABLE_STRING))
    error("Printable strings limited to length of %d.\n", MAX_PRINTABLE_STRING);
}

void say(const char *message, array *exclude) {
  check_printable_length(message);
  saved<object *> giver(command_giver);
  // A current object that is living or connected becomes the speaker itself; otherwise the
  // existing command_giver speaks, and failing that the plain current object.
  if (current_object &&
      (current_object->flags & O_ENABLE_COMMANDS || current_object->interactive_link))
    command_giver = current_object;
  object *origin = command_giver ? command_giver : current_object;
  if (!origin) return;
  if (object *env = origin->super) {
    if (hears(env) && !excluded(env, exclude)) {
      tell_object(env, message);
      // Once the environment is destructed, neither its contents nor the speaker's are told.
      if (env->flags & O_DESTRUCTED) return;
    }
    if (!tell_inventory(env->contains, origin, message, exclude)) return;
  }
  // Nothing is skipped here, because the speaker is not in its own inventory.
  tell_inventory(origin->contains, nullptr, message, exclude);
}

void tell_room(object *room, const char *message, array *exclude) {
  check_printable_length(message);
  for (object *o = room->contains; o; o = o->next_inv) {
    if (excluded(o, exclude)) continue;
    // A connected object gets the text directly, while a living one without a connection gets it
    // through its catch_tell.
    if (o->interactive_link) {
      tell_object(o, message);
    } else if (o->flags & O_ENABLE_COMMANDS) {
      copy_and_push_string(message);
      apply("catch_tell", o, 1, CALLER_DRIVER);
    } else {
      continue;
    }
    if (o->flags & O_DESTRUCTED) return;
  }
}

void shout_string(const char *message) {
  check_printable_length(message);
  std::vector<object *> targets;
  for (object *ob = obj_list; ob; ob = ob->next_all)
    if ((ob->flags & O_ENABLE_COMMANDS) && ob != command_giver && ob->super) targets.push_back(ob);
  // Every target is referenced before the first message, so the pointers stay valid even if an
  // earlier recipient destructs a later one; the flag test below then skips it.
  for (object *ob : targets) ref_record(ob);
  for (size_t i = 0; i < targets.size(); ++i) {
    object *ob = targets[i];
    if (!(ob->flags & O_DESTRUCTED)) tell_object(ob, message);
    free_object(ob, "shout");
  }
}

// ------------------------------------------------------------ efuns

void f_say() {
  array *exclude = st_num_arg > 1 ? exclusion_list(sp) : nullptr;
  array_hold hold{exclude};
  // The first argument lies st_num_arg - 1 below the top: sp[0] for one argument, sp[-1] for two.
  say(sp[-(st_num_arg - 1)].u.string, exclude);
  pop_n_elems(st_num_arg);
}

void f_tell_room() {
  svalue *room_arg = sp - (st_num_arg - 1);
  svalue *msg = room_arg + 1;
  // Borrowed from the stack without a reference, which holds until the pop at the end.
  array *exclude = st_num_arg > 2 && sp->type == SV_ARRAY ? sp->u.arr : nullptr;
  object *room = room_arg->type == SV_OBJECT ? room_arg->u.ob : nullptr;
  if (room_arg->type == SV_STRING) {
    room = find_object(room_arg->u.string);
    if (!room || !object_visible(room)) error("Bad argument 1 to tell_room()\n");
  }
  // Numbers and objects are turned into text first, so the integer 42 is sent as "42" and an
  // object as its name.
  std::string text;
  char number[64];
  switch (msg->type) {
    case SV_STRING:
      text = msg->u.string;
      break;
    case SV_INT:
      std::snprintf(number, sizeof number, "%d", msg->u.number);
      text = number;
      break;
    case SV_FLOAT:
      std::snprintf(number, sizeof number, "%g", static_cast<double>(msg->u.real));
      text = number;
      break;
    case SV_OBJECT:
      text = msg->u.ob->name;
      break;
    default:
      bad_arg(2, F_TELL_ROOM);
  }
  tell_room(room, text.c_str(), exclude);
  pop_n_elems(st_num_arg);
}

void f_shout() {
  shout_string(sp->u.string);
  pop_stack();
}

void f_tell_object() {
  object *ob = sp[-1].u.ob;
  tell_object(ob, sp->u.string);
  pop_2_elems();
}

void f_message() {
  svalue *args = sp - (st_num_arg - 1);
  svalue *msg_class = args, *message = args + 1, *target = args + 2;
  if (message->type != SV_STRING) bad_arg(2, F_MESSAGE);
  array *exclude = st_num_arg > 3 ? exclusion_list(sp) : nullptr;
  array_hold hold{exclude};
  // The number 0 as target means the command giver, who gets the plain text without a
  // receive_message call.
  if (target->type == SV_INT && target->u.number == 0) {
    check_printable_length(message->u.string);
    if (command_giver) add_message(command_giver, message->u.string);
  } else if (target->type == SV_ARRAY) {
    array *list = target->u.arr;
    for (int i = 0; i < list->size; ++i)
      if (object *ob = message_target(&list->item[i]))
        if (!(ob->flags & O_DESTRUCTED)) message_to(ob, msg_class, message, exclude);
  } else if (object *ob = message_target(target)) {
    message_to(ob, msg_class, message, exclude);
  }
  pop_n_elems(st_num_arg);
}
