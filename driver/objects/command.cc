// Commands (see command.h).  Each object's `sent` list holds the commands
// others gave it, newest first.  Command functions run LPC code that may add,
// remove, move or destruct anything; the parser's walk of a list is only
// continued when nothing changed it meanwhile (illegal_sentence_action).
#include "objects/command.h"

#include <cstring>
#include <vector>

#include "compiler/program.h"
#include "bytecode/types.h"
#include "bytecode/efun_defs.h"
#include "interpreter/errors.h"
#include "interpreter/function.h"
#include "net/comm.h"
#include "objects/saved.h"
#include "objects/shadow.h"
#include "objects/swap.h"
#include "base/config.h"
#include "base/xalloc.h"
#include "values/array.h"
#include "values/stralloc.h"
#include "values/svalue.h"

// Binds verbs to functions and runs command lines against them. add_action puts a sentence at the
// head of command_giver's list; user_parser walks that list, lets sentence_matches choose, sets up
// the verb and argument, and has call_sentence run the function until one returns non-zero. If
// none does, notify_no_command delivers the failure text or function stored on the connection.
// command_giver, last_verb and illegal_sentence_action are globals shared by these steps, so the
// parser saves, restores or resets them around the calls. Removed sentences are recycled through a
// free list, so a pointer to one must not be followed after a removal.
int illegal_sentence_action = 0;
const char *last_verb = nullptr;
int tot_alloc_sentence = 0;

namespace {

// Forced commands are copied into a buffer of this size.
constexpr int MAX_FORCED_COMMAND = 1000;

// Linked through `next`. Freed sentences come back here and not to the allocator, so
// tot_alloc_sentence does not fall.
sentence *sent_free = nullptr;

// Null when there is no giver, when it is destructed or when it has no connection; the notify-fail
// functions then do nothing.
interactive *giver_connection() {
  if (!command_giver || (command_giver->flags & O_DESTRUCTED)) return nullptr;
  return command_giver->interactive_link;
}

// True when the definer is the giver itself, is carried by it, surrounds it, or stands beside it
// in the same environment.
bool shares_place(object *definer, object *giver) {
  if (definer == giver) return true;
  if (definer->super == giver) return true;
  if (giver->super && definer == giver->super) return true;
  // The null test keeps two objects that both lack an environment from counting as neighbours.
  return definer->super && definer->super == giver->super;
}

bool same_text(const char *a, const char *b) { return a == b || std::strcmp(a, b) == 0; }

// Leaves exactly one value on the stack, which call_sentence passes on or pops. "get sword" gives
// "sword" and plain "get" gives undefined; a V_NOSPACE verb "'" with "'hello there" gives "hello
// there".
void push_verb_argument(const sentence *s, const char *command, const char *blank) {
  if (s->flags & V_NOSPACE) {
    copy_and_push_string(command + std::strlen(s->verb));
  } else if (blank) {
    copy_and_push_string(blank + 1);
  } else {
    push_undefined();
  }
}

// Fills verb_text with what query_verb reports while s runs.
void set_last_verb(const sentence *s, const char *command, int word_len, char *verb_text) {
  const char *from = command;
  int len = word_len;
  // A V_NOSPACE verb reports the rest of the first word: for "'hello there" word_len is 6 and vlen
  // 1, so the 5 characters "hello" remain. A verb longer than the first word gives an empty text.
  // An exact verb reports itself, while V_SHORT and the empty verb keep the first word as typed.
  if (s->flags & V_NOSPACE) {
    int vlen = static_cast<int>(std::strlen(s->verb));
    from = command + vlen;
    len = word_len > vlen ? word_len - vlen : 0;
  } else if (s->verb[0] && !(s->flags & V_SHORT)) {
    from = s->verb;
    len = static_cast<int>(std::strlen(s->verb));
  }
  // verb_text must have room for MAX_VERB_LENGTH + 1 bytes, the last one for the terminator.
  if (len > MAX_VERB_LENGTH) len = MAX_VERB_LENGTH;
  std::memcpy(verb_text, from, static_cast<size_t>(len));
  verb_text[len] = 0;
  last_verb = verb_text;
}

bool sentence_matches(const sentence *s, const char *command, const char *shared_verb) {
  // The prefix is compared with the whole line, not just its first word, so such a verb may itself
  // contain a blank.
  if (s->flags & (V_SHORT | V_NOSPACE))
    return std::strncmp(command, s->verb, std::strlen(s->verb)) == 0;
  // Verbs are shared strings, so comparing pointers is enough. A null shared_verb means that the
  // typed word is not in the string table, so no exact verb can equal it.
  return s->verb[0] == 0 || (shared_verb && s->verb == shared_verb);
}

// Calls the function of s with the argument on the stack; null when it has
// no function to call.
svalue *call_sentence(sentence *s) {
  if (s->flags & V_FUNCTION) {
    funp *f = s->function.f;
    // A pointer without a live owner is not called, so the argument has to be popped here to keep
    // the stack balanced.
    if (!f->owner || (f->owner->flags & O_DESTRUCTED)) {
      pop_stack();
      return nullptr;
    }
    // The sentence may go while its function runs.
    ref_record(f);
    struct funp_hold {
      funp *f;
      ~funp_hold() { free_funp(f); }
    } hold{f};
    return call_function_pointer(f, 1);
  }
  if (s->function.name[0] == '#') error("Illegal function name.\n");
  return apply(s->function.name, s->ob, 1, current_object ? CALLER_EFUN : CALLER_DRIVER);
}

}  // namespace

// ------------------------------------------------------------ sentences

sentence *alloc_sentence() {
  // Takes a recycled sentence if there is one. Either way the record is cleared, so unset pointers
  // are null and free_sentence can skip them.
  sentence *s = sent_free;
  if (s) {
    sent_free = s->next;
  } else {
    s = static_cast<sentence *>(xalloc(sizeof(sentence)));
    ++tot_alloc_sentence;
  }
  std::memset(static_cast<void *>(s), 0, sizeof *s);
  return s;
}

// V_FUNCTION decides which union member is released, so the flag has to agree with what was
// stored. The caller must unlink the sentence first, because `next` is reused here for the free
// list.
void free_sentence(sentence *s) {
  if (s->flags & V_FUNCTION) {
    if (s->function.f) free_funp(s->function.f);
  } else if (s->function.name) {
    free_string(s->function.name);
  }
  if (s->verb) free_string(s->verb);
  if (s->ob) free_object(s->ob, "free_sentence");
  std::memset(static_cast<void *>(s), 0, sizeof *s);
  s->next = sent_free;
  sent_free = s;
}

// Walks by the address of the link, so the head and later entries are removed the same way. After
// a removal the link already points at the next sentence and must not be advanced.
void remove_sent(object *ob, object *holder) {
  for (sentence **link = &holder->sent; *link;) {
    sentence *s = *link;
    if (s->ob != ob) {
      link = &s->next;
      continue;
    }
    *link = s->next;
    free_sentence(s);
    // Tells a running user_parser that its current sentence or the one after it may be gone.
    illegal_sentence_action = 2;
  }
}

// Relies on ob still being linked into its environment, since the neighbours are found through
// ob->super.
void remove_all_sentences(object *ob) {
  if (object *env = ob->super) {
    remove_sent(ob, env);
    for (object *o = env->contains; o; o = o->next_inv)
      if (o != ob && (o->flags & O_ENABLE_COMMANDS)) remove_sent(ob, o);
  }
  while (sentence *s = ob->sent) {
    ob->sent = s->next;
    free_sentence(s);
    illegal_sentence_action = 2;
  }
}

// Does nothing, without an error, when there is no live current object or giver, or when the two
// do not share a place. The new sentence goes to the head, so it is tried before older ones, and a
// walk already under way does not meet it.
void add_action(svalue *function, const char *verb, int flags) {
  if (!current_object || (current_object->flags & O_DESTRUCTED)) return;
  object *definer = current_object;
  // A shadow defines its commands in the name of the object it shadows. The program is swapped in
  // first because function_is_static reads it, and a name that is static there is refused.
  if (definer->shadowing) {
    definer = innermost_shadowed(definer);
    swap_in_object(definer);
    if (function->type == SV_STRING && function_is_static(definer->prog, function->u.string))
      return;
  }
  if (!command_giver || (command_giver->flags & O_DESTRUCTED)) return;
  if (!shares_place(definer, command_giver)) return;
  sentence *s = alloc_sentence();
  if (function->type == SV_STRING) {
    s->function.name = make_shared_string(function->u.string);
  } else {
    // The sentence takes its own reference, so the caller keeps and later releases the one it
    // passed.
    s->function.f = function->u.fp;
    ref_record(function->u.fp);
    flags |= V_FUNCTION;
  }
  s->ob = definer;
  ref_record(definer);
  s->verb = make_shared_string(verb);
  s->flags = static_cast<unsigned short>(flags);
  s->next = command_giver->sent;
  command_giver->sent = s;
}

// Removes only the first match, which is the most recently added one, and returns 1, or 0 when
// nothing matched. Sentences bound to function pointers have no name to compare and are passed
// over.
int remove_action(const char *function, const char *verb) {
  object *holder = command_giver ? command_giver : current_object;
  if (!holder) return 0;
  for (sentence **link = &holder->sent; *link; link = &(*link)->next) {
    sentence *s = *link;
    if (s->ob != current_object || (s->flags & V_FUNCTION)) continue;
    if (!same_text(s->function.name, function) || !same_text(s->verb, verb)) continue;
    *link = s->next;
    free_sentence(s);
    // Set to 1 and not 2, so that user_parser can name remove_action as the cause if the verb then
    // returns zero.
    illegal_sentence_action = 1;
    return 1;
  }
  return 0;
}

// Switching off withdraws the commands ob gave its environment and living neighbours, but leaves
// ob's own list in place. command_giver becomes ob when switching on and null when switching off.
void enable_commands(int on) {
  object *ob = current_object;
  if (!ob || (ob->flags & O_DESTRUCTED)) return;
  if (on) {
    ob->flags |= O_ENABLE_COMMANDS;
    command_giver = ob;
    return;
  }
  if ((ob->flags & O_ENABLE_COMMANDS) && ob->super) {
    remove_sent(ob, ob->super);
    for (object *o = ob->super->contains; o; o = o->next_inv)
      if (o != ob && (o->flags & O_ENABLE_COMMANDS)) remove_sent(ob, o);
  }
  ob->flags &= static_cast<uint16_t>(~O_ENABLE_COMMANDS);
  command_giver = nullptr;
}

// ------------------------------------------------------------ the parser

int user_parser(char *command) {
  object *holder = command_giver;
  if (!holder || (holder->flags & O_DESTRUCTED)) return 0;
  int len = static_cast<int>(std::strlen(command));
  while (len > 0 && command[len - 1] == ' ') command[--len] = 0;
  // A line of blanks ends here and returns 0 without any failure message.
  if (len == 0) return 0;

  const char *blank = std::strchr(command, ' ');
  int word_len = blank ? static_cast<int>(blank - command) : len;
  // The first word is copied because the line itself must stay whole: the argument is read from
  // behind the blank.
  std::vector<char> word(command, command + word_len);
  word.push_back(0);
  const char *shared_verb = findstring(word.data());

  // Held so that the walk can still look at the list if the holder is
  // destructed by one of its commands.
  ref_record(holder);
  struct holder_ref {
    object *ob;
    ~holder_ref() { free_object(ob, "user_parser"); }
  } hold{holder};

  // A nested command starts with a clean flag, and the outer value returns on leaving, so a change
  // made before the nested call is not forgotten.
  saved<int> outer_illegal(illegal_sentence_action);
  illegal_sentence_action = 0;
  char verb_text[MAX_VERB_LENGTH + 1];

  for (sentence *s = holder->sent; s;) {
    if (!sentence_matches(s, command, shared_verb)) {
      s = s->next;
      continue;
    }
    // The verb and the function flag are copied before the call, since s may be freed or reused
    // while its function runs.
    std::vector<char> verb_copy(s->verb, s->verb + std::strlen(s->verb) + 1);
    set_last_verb(s, command, word_len, verb_text);
    push_verb_argument(s, command, blank);
    bool was_function = s->flags & V_FUNCTION;
    svalue *ret;
    {
      // The function may change command_giver, for example through enable_commands; the next
      // sentence and the failure message need the original one.
      saved<object *> giver(command_giver);
      // last_verb points into the local verb_text, so it has to be cleared on every way out of
      // this scope.
      struct verb_reset {
        ~verb_reset() { last_verb = nullptr; }
      } reset_verb;
      ret = call_sentence(s);
    }
    if (!ret && holder->sent == s) {
      if (was_function)
        error("Verb '%s' bound to uncallable function pointer.\n", verb_copy.data());
      error("Function for verb '%s' not found.\n", verb_copy.data());
    }
    if (ret && !(ret->type == SV_INT && ret->u.number == 0)) {
      // A change made by an accepting command stands for the outer walk.
      if (illegal_sentence_action) outer_illegal.old = illegal_sentence_action;
      return 1;
    }
    // A verb that returns zero asks for the walk to go on, but s->next can only be trusted if no
    // sentence was removed. Hence a removal is an error here, yet allowed when the verb accepts
    // the command.
    if (illegal_sentence_action == 1)
      error("Illegal to call remove_action() from a verb returning zero.\n");
    if (illegal_sentence_action == 2)
      error(
          "Illegal to move or destruct an object defining actions from a verb function which "
          "returns zero.\n");
    s = s->next;
  }
  notify_no_command();
  return 0;
}

int command_for_object(const char *command) {
  // The longest text accepted is 999 characters, which with the terminator fills the buffer.
  if (std::strlen(command) >= MAX_FORCED_COMMAND) error("Too long command.\n");
  if (!current_object || (current_object->flags & O_DESTRUCTED)) return 0;
  char buffer[MAX_FORCED_COMMAND];
  std::strcpy(buffer, command);
  // eval_cost counts down, so the cost is the earlier value minus the later one: 5000 before and
  // 4800 after gives 200.
  int before = eval_cost;
  int accepted;
  {
    saved<object *> giver(command_giver);
    command_giver = current_object;
    accepted = user_parser(buffer);
  }
  return accepted ? before - eval_cost : 0;
}

// Uses up the stored setting: a function or message is taken off the connection before it is used,
// and the default text is sent when neither is set.
void notify_no_command() {
  interactive *ip = giver_connection();
  if (!ip) return;
  object *giver = command_giver;
  check_stack(1);
  if (ip->iflags & NOTIFY_FAIL_FUNC) {
    // Taken from the record first: the function may set a new one.  On the
    // stack while it runs, so that an error releases it.
    funp *f = ip->default_err_message.f;
    ip->default_err_message.f = nullptr;
    ip->iflags &= ~NOTIFY_FAIL_FUNC;
    push_refed_funp(f);
    svalue *ret = call_function_pointer(f, 0);
    // The giver is checked again because the function may have destructed it.
    if (ret->type == SV_STRING && !(giver->flags & O_DESTRUCTED)) tell_object(giver, ret->u.string);
    pop_stack();
  } else if (char *message = ip->default_err_message.message) {
    // The record's reference moves to the stack without a new count, and pop_stack releases it.
    ip->default_err_message.message = nullptr;
    push_refed_shared_string(message);
    tell_object(giver, message);
    pop_stack();
  } else {
    tell_object(giver, default_fail_message);
  }
}

// ------------------------------------------------------------ notify_fail

void set_notify_fail_message(const char *text) {
  interactive *ip = giver_connection();
  if (!ip) return;
  clear_notify(ip);
  ip->default_err_message.message = make_shared_string(text);
}

// The caller must hold its own reference to f, because clear_notify runs first and may release
// that same pointer.
void set_notify_fail_function(funp *f) {
  interactive *ip = giver_connection();
  if (!ip) return;
  clear_notify(ip);
  ref_record(f);
  ip->default_err_message.f = f;
  ip->iflags |= NOTIFY_FAIL_FUNC;
}

// NOTIFY_FAIL_FUNC tells which member is in use, so it picks the matching release. Afterwards the
// setting is empty and a second call does nothing.
void clear_notify(interactive *ip) {
  if (ip->iflags & NOTIFY_FAIL_FUNC) {
    if (ip->default_err_message.f) free_funp(ip->default_err_message.f);
    ip->iflags &= ~NOTIFY_FAIL_FUNC;
  } else if (ip->default_err_message.message) {
    free_string(ip->default_err_message.message);
  }
  ip->default_err_message.message = nullptr;
}

// ------------------------------------------------------------ efuns

void f_add_action() {
  // The mask keeps callers from setting V_FUNCTION, which add_action derives from the value's
  // type: a passed 7 becomes 3.
  int flags = st_num_arg > 2 ? (sp->u.number & (V_SHORT | V_NOSPACE)) : 0;
  if (st_num_arg > 2) pop_stack();
  svalue *verbs = sp;
  svalue *function = sp - 1;
  if (verbs->type == SV_STRING) {
    add_action(function, verbs->u.string, flags);
  } else {
    // Each string in the array gets a sentence of its own, and other elements are skipped. The
    // function stays on the stack until the loop is done.
    array *a = verbs->u.arr;
    for (int i = 0; i < a->size; ++i)
      if (a->item[i].type == SV_STRING) add_action(function, a->item[i].u.string, flags);
  }
  pop_2_elems();
}

void f_remove_action() {
  int r = remove_action(sp[-1].u.string, sp->u.string);
  pop_2_elems();
  push_number(r);
}

void f_query_verb() {
  if (last_verb)
    share_and_push_string(last_verb);
  else
    push_number(0);
}

// Gives one row per sentence on the current object's own list: verb, flags, defining object,
// function name. The list is cut at max_array_size.
void f_commands() {
  std::vector<sentence *> list;
  for (sentence *s = current_object->sent; s && static_cast<int>(list.size()) < max_array_size;
       s = s->next)
    list.push_back(s);
  array *a = allocate_empty_array(static_cast<int>(list.size()));
  // The array is on the stack before it is filled, so it has an owner while the rows are
  // allocated.
  push_refed_array(a);
  for (size_t i = 0; i < list.size(); ++i) {
    sentence *s = list[i];
    array *row = allocate_empty_array(4);
    row->item[0].type = SV_STRING;
    row->item[0].subtype = STR_SHARED;
    row->item[0].u.string = ref_string(s->verb);
    row->item[1].type = SV_INT;
    row->item[1].subtype = 0;
    row->item[1].u.number = s->flags;
    row->item[2].type = SV_OBJECT;
    row->item[2].subtype = 0;
    row->item[2].u.ob = s->ob;
    ref_record(s->ob);
    row->item[3].type = SV_STRING;
    if (s->flags & V_FUNCTION) {
      row->item[3].subtype = STR_CONSTANT;
      row->item[3].u.string = const_cast<char *>("<function>");
    } else {
      row->item[3].subtype = STR_SHARED;
      row->item[3].u.string = ref_string(s->function.name);
    }
    a->item[i].type = SV_ARRAY;
    a->item[i].subtype = 0;
    a->item[i].u.arr = row;
  }
}

void f_command() {
  int r = command_for_object(sp->u.string);
  pop_stack();
  push_number(r);
}

void f_notify_fail() {
  if (sp->type == SV_STRING)
    set_notify_fail_message(sp->u.string);
  else
    set_notify_fail_function(sp->u.fp);
  pop_stack();
}

void f_query_notify_fail() {
  interactive *ip = giver_connection();
  if (ip && (ip->iflags & NOTIFY_FAIL_FUNC))
    push_funp(ip->default_err_message.f);
  else if (ip && ip->default_err_message.message)
    push_shared_string(ip->default_err_message.message);
  else
    push_number(0);
}

void f_enable_commands() { enable_commands(1); }
void f_disable_commands() { enable_commands(0); }

void f_this_player() {
  // A non-zero argument asks for current_interactive instead of command_giver.
  object *ob = sp->u.number ? current_interactive : command_giver;
  pop_stack();
  if (ob && !(ob->flags & O_DESTRUCTED))
    push_object(ob);
  else
    push_number(0);
}

void f_enable_wizard() {
  // Without a connection the flag is left as it is, and no error is raised.
  if (current_object->interactive_link) current_object->flags |= O_IS_WIZARD;
}

void f_disable_wizard() {
  if (current_object->interactive_link)
    current_object->flags &= static_cast<uint16_t>(~O_IS_WIZARD);
}

void f_wizardp() {
  int r = (sp->u.ob->flags & O_IS_WIZARD) ? 1 : 0;
  pop_stack();
  push_number(r);
}
