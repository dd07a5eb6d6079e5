// The efuns of user connections: output to users, the questions about a
// connection, input_to and get_char, snooping, exec and closing.
#include <unistd.h>

#include <arpa/inet.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/error.h"
#include "bytecode/efun_defs.h"
#include "interpreter/function.h"
#include "interpreter/interpret.h"
#include "net/addr_server.h"
#include "net/comm.h"
#include "objects/object.h"
#include "objects/simulate.h"
#include "values/array.h"

namespace {

// Longest text write(), receive() and message() pass on.
constexpr int MAX_PRINTABLE = 8192;

// Raises rather than cutting the text: 8192 bytes pass, 8193 raise. As error() does not return
// here, callers can use the string straight after the call.
void check_printable(const svalue *v) {
  if (svalue_strlen(v) > MAX_PRINTABLE)
    error("Printable strings limited to length of %d.\n", MAX_PRINTABLE);
}

// The connection of the object argument, or null.
interactive *connection_of(const svalue *v) {
  // The destructed test comes first, so a destructed object counts as not connected whatever its
  // link holds. Callers take null as "not interactive".
  if (v->type != SV_OBJECT || (v->u.ob->flags & O_DESTRUCTED)) return nullptr;
  return v->u.ob->interactive_link;
}

// The argument is popped before the result is pushed, which leaves the stack depth unchanged. The
// pop cannot free ob, since the callers take it from a connection record, and that record holds a
// reference.
void replace_top_with_object(object *ob) {
  pop_stack();
  if (ob && !(ob->flags & O_DESTRUCTED))
    push_object(ob);
  else
    push_number(0);
}

// The optional object argument of an efun taking [object]; command_giver
// when it is left out.
object *optional_user_arg() {
  // The result may be null, either because there is no command giver or because the argument is
  // not an object; callers then answer 0.
  if (st_num_arg == 0) return command_giver;
  return sp->type == SV_OBJECT ? sp->u.ob : nullptr;
}

// input_to and get_char: the function, optional flags, carried arguments.
void input_to_common(int extra_flags) {
  int num_arg = st_num_arg;
  svalue *args = sp - num_arg + 1;
  int flags = 0;
  int first_carried = 1;
  // An integer in second place is read as flags, not as a carried argument. With ("f", 1, 5) the
  // flags are 1 and only 5 is carried; with ("f", "x") the flags are 0 and "x" is carried.
  if (num_arg > 1 && args[1].type == SV_INT) {
    flags = args[1].u.number;
    first_carried = 2;
  }
  interactive *ip = command_giver && !(command_giver->flags & O_DESTRUCTED)
                        ? command_giver->interactive_link
                        : nullptr;
  // A connection holds one pending call at a time, so a second request is refused with 0 and the
  // first stays in force.
  if (!ip || ip->input_to || !current_object) {
    pop_n_elems(num_arg);
    push_number(0);
    return;
  }
  // The parentheses zero the record, so is_funp is false unless set below. The references taken
  // here belong to the record and go with it in free_input_to_call.
  input_to_call *call = new input_to_call();
  call->ob = current_object;
  ref_record(current_object);
  if (args[0].type == SV_FUNCTION) {
    call->is_funp = true;
    call->function.f = args[0].u.fp;
    ref_record(call->function.f);
  } else {
    call->function.name = make_shared_string(args[0].u.string);
  }
  // A caller cannot ask for character mode through the flags: 0x005 given to input_to becomes
  // 0x001, while get_char adds the bit itself.
  int want = (flags & ~SINGLE_CHAR) | extra_flags;
  // set_call takes the record over only on success; after a refusal it is still ours to release.
  if (!set_call(command_giver, call, want)) {
    free_input_to_call(call);
    pop_n_elems(num_arg);
    push_number(0);
    return;
  }
  int carried = num_arg - first_carried;
  // set_carryover moves the values, so sp is lowered without freeing them. Popping them normally
  // would drop references the connection now owns. Only the function and the optional flags remain
  // for pop_n_elems.
  if (carried > 0) {
    set_carryover(ip, args + first_carried, carried);
    sp -= carried;
  }
  pop_n_elems(first_carried);
  push_number(1);
}

}  // namespace

void f_write() {
  std::string text;
  char num[64];
  switch (sp->type) {
    case SV_INT:
      std::snprintf(num, sizeof num, "%d", sp->u.number);
      text = num;
      break;
    case SV_FLOAT:
      std::snprintf(num, sizeof num, "%g", static_cast<double>(sp->u.real));
      text = num;
      break;
    case SV_STRING:
      check_printable(sp);
      text = sp->u.string;
      break;
    case SV_OBJECT:
      text = std::string("OBJ(/") + sp->u.ob->name + ")";
      break;
    case SV_ARRAY:
      text = "<ARRAY>";
      break;
    case SV_MAPPING:
      text = "<MAPPING>";
      break;
    case SV_FUNCTION:
      text = "<FUNCTION>";
      break;
    case SV_BUFFER:
      text = "<BUFFER>";
      break;
    default:
      text = "<UNKNOWN>";
      break;
  }
  // The text has been copied by now, since popping may free the string or object it came from.
  pop_stack();
  object *to = command_giver;
  // Without a command giver the text goes to the far end of the shadowing chain, the object that
  // shadows nothing itself. If there is none, add_message(nullptr) sends it to standard error.
  if (!to && current_object && current_object->shadowing) {
    to = current_object;
    while (to->shadowing) to = to->shadowing;
  }
  if (to)
    tell_object(to, text.c_str());
  else
    add_message(nullptr, text.c_str());
}

void f_receive() {
  check_printable(sp);
  if (current_object && current_object->interactive_link) add_message(current_object, sp->u.string);
  pop_stack();
}

void f_users() {
  // The tests run from cheap to costly: valid_hide is called only if hidden users exist and the
  // calling object is not hidden itself.
  bool see_hidden = num_hidden == 0 || (current_object && (current_object->flags & O_HIDDEN)) ||
                    valid_hide(current_object);
  // The users are gathered first because the array needs its final size when it is allocated.
  std::vector<object *> found;
  for (int i = 0; i < max_users; i++) {
    interactive *ip = all_users[i];
    if (!ip || !ip->ob) continue;
    if ((ip->ob->flags & O_HIDDEN) && !see_hidden) continue;
    found.push_back(ip->ob);
  }
  array *a = allocate_empty_array(static_cast<int>(found.size()));
  for (std::size_t i = 0; i < found.size(); i++) {
    a->item[i].type = SV_OBJECT;
    a->item[i].subtype = 0;
    // Each array element owns a reference to its object, hence the ref_record beside it.
    a->item[i].u.ob = found[i];
    ref_record(found[i]);
  }
  push_refed_array(a);
}

void f_interactive() {
  int r = connection_of(sp) ? 1 : 0;
  pop_stack();
  push_number(r);
}

void f_userp() {
  // This tests the flag on the object and not its link, so the answer does not depend on a
  // connection being open now.
  int r = sp->type == SV_OBJECT && (sp->u.ob->flags & O_ONCE_INTERACTIVE) ? 1 : 0;
  pop_stack();
  push_number(r);
}

void f_in_input() {
  interactive *ip = connection_of(sp);
  int r = ip && ip->input_to ? 1 : 0;
  pop_stack();
  push_number(r);
}

void f_query_idle() {
  interactive *ip = connection_of(sp);
  if (!ip) error("query_idle() of non-interactive object.\n");
  int idle = static_cast<int>(current_time - ip->last_time);
  pop_stack();
  push_number(idle);
}

void f_query_snoop() {
  interactive *ip = connection_of(sp);
  replace_top_with_object(ip && ip->snoop_by ? ip->snoop_by->ob : nullptr);
}

void f_query_snooping() {
  interactive *ip = connection_of(sp);
  replace_top_with_object(ip && ip->snoop_on ? ip->snoop_on->ob : nullptr);
}

void f_snoop() {
  object *me;
  object *target = nullptr;
  // With one argument the target stays null, and a successful call returns me instead of the
  // target.
  if (st_num_arg == 2) {
    me = sp[-1].u.ob;
    target = sp->u.ob;
  } else {
    me = sp->u.ob;
  }
  int ok = new_set_snoop(me, target);
  // The objects stay alive after the pop: the object table holds them.
  object *result = ok ? (target ? target : me) : nullptr;
  pop_n_elems(st_num_arg);
  if (result)
    push_object(result);
  else
    push_number(0);
}

void f_exec() {
  int r = replace_interactive(sp[-1].u.ob, sp->u.ob);
  pop_2_elems();
  push_number(r);
}

void f_remove_interactive() {
  object *ob = sp->u.ob;
  int r = 0;
  // A connection that is already closing is left alone and gives 0, so the close is not started a
  // second time from within itself.
  if (!(ob->flags & O_DESTRUCTED) && ob->interactive_link &&
      !(ob->interactive_link->iflags & CLOSING)) {
    remove_interactive(ob, 0);
    r = 1;
  }
  pop_stack();
  push_number(r);
}

void f_flush_messages() {
  if (st_num_arg == 1) {
    interactive *ip = connection_of(sp);
    if (ip && !(ip->iflags & CLOSING)) flush_message(ip);
    pop_stack();
    return;
  }
  flush_all_output();
}

void f_input_to() { input_to_common(0); }

void f_get_char() { input_to_common(SINGLE_CHAR); }

void f_query_ip_number() {
  object *ob = optional_user_arg();
  interactive *ip = ob && !(ob->flags & O_DESTRUCTED) ? ob->interactive_link : nullptr;
  if (st_num_arg > 0) pop_stack();
  if (!ip)
    push_number(0);
  else
    copy_and_push_string(inet_ntoa(ip->addr.sin_addr));
}

void f_query_ip_name() {
  object *ob = optional_user_arg();
  interactive *ip = ob && !(ob->flags & O_DESTRUCTED) ? ob->interactive_link : nullptr;
  if (st_num_arg > 0) pop_stack();
  if (!ip) {
    push_number(0);
    return;
  }
  const char *name = lookup_ip_name(ip->addr.sin_addr.s_addr);
  // inet_ntoa returns a static buffer that its next call overwrites, so the text is copied at
  // once. The numeric form serves when no name is known.
  copy_and_push_string(name ? name : inet_ntoa(ip->addr.sin_addr));
}

void f_query_ip_port() {
  object *ob = optional_user_arg();
  interactive *ip = ob && !(ob->flags & O_DESTRUCTED) ? ob->interactive_link : nullptr;
  if (st_num_arg > 0) pop_stack();
  push_number(ip ? ip->local_port : 0);
}

void f_query_host_name() {
  char name[40];
  // gethostname may leave a truncated name without a terminator, so the last byte is set in any
  // case; a failure gives an empty string.
  if (gethostname(name, sizeof name) != 0) name[0] = '\0';
  name[sizeof name - 1] = '\0';
  copy_and_push_string(name);
}
