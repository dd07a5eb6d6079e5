// Commands: the sentences that add_action gives a living object, the command
// parser that runs a typed line against them, the notify-fail setting of a
// connection, forced commands, and the efuns that read command_giver.
#pragma once

#include "interpreter/interpret.h"

struct funp;
struct interactive;

// Sentence flags.
constexpr unsigned short V_SHORT = 1;     // the command need only begin with the verb
constexpr unsigned short V_NOSPACE = 2;   // the argument may follow the verb directly
constexpr unsigned short V_FUNCTION = 4;  // `function` is a function pointer

// One command bound to a holder (or one pending input_to).  A sentence holds
// a reference to its defining object, to its verb and to its function.
struct sentence {
  char *verb;  // shared string; "" matches every command
  sentence *next;
  object *ob;
  union {
    char *name;  // shared string
    funp *f;
  } function;
  unsigned short flags;
};

// The longest verb text that query_verb reports; longer first words are cut.
constexpr int MAX_VERB_LENGTH = 99;

// 0, or 1 after a remove_action and 2 after a remove_sent: a sentence list
// changed during the running command.
extern int illegal_sentence_action;
// The verb of the command being run; null outside a command.
extern const char *last_verb;
// Sentences ever allocated.
extern int tot_alloc_sentence;

sentence *alloc_sentence();
// Releases what the sentence holds and returns it to the free list.
void free_sentence(sentence *s);

// Removes from holder's list every sentence defined by ob.
void remove_sent(object *ob, object *holder);
// A destructed object's part: the commands it gave its environment and the
// living objects beside it, and its own list, go.
void remove_all_sentences(object *ob);
void add_action(svalue *function, const char *verb, int flags);
int remove_action(const char *function, const char *verb);
// The current object starts (on) or stops being living.
void enable_commands(int on);

// Runs one command line for command_giver; 1 when a command accepted it.
// The text is changed in place (trailing blanks go).
int user_parser(char *command);
// The efun command(): the evaluation cost used when accepted, else 0.
int command_for_object(const char *command);
void notify_no_command();

// The notify-fail setting of command_giver's connection record; nothing
// happens for an object without one.  The connection module clears it with
// clear_notify before each command and when the connection closes.
void set_notify_fail_message(const char *text);
void set_notify_fail_function(funp *f);
void clear_notify(interactive *ip);
