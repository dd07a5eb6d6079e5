// Object records as the rest of the driver reaches them: the record itself
// with its flags, and living names, the second way of finding an object.
//
// The objects and the interpreter use each other: apply ties them.  The
// object layer runs create(), reset() and the master's applies through the
// interpreter, and the interpreter's calls run in objects that this layer
// finds, loads and destructs.
//
// The objects and the connections (net/) use each other too: a user is an
// object with a connection, so commands, messages and the main loop reach
// the connection, and the connection layer hands input to the object's
// commands and wakes the main loop.
//
// The main loop (backend.cc) needs nothing of start-up: start-up hands it
// the ways of stopping the driver (loop_stops in backend.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "values/svalue.h"

struct program;
struct interactive;
struct sentence;
struct userid;

// The object record.  This layer creates, links and frees objects; the
// interpreter reads and writes the fields of the running object.
struct object {
  uint16_t ref;
  unsigned short flags;
  char *name;
  object *next_hash;
  int load_time;
  int next_reset;
  int time_of_ref;
  int swap_num;
  program *prog;
  object *next_all;
  object *next_inv;
  object *contains;
  object *super;
  interactive *interactive_link;
  object *shadowing;
  object *shadowed;
  sentence *sent;
  object *next_hashed_living;
  char *living_name;
  userid *uid;
  userid *euid;
  svalue *variables;
};

constexpr unsigned short O_HEART_BEAT = 0x0001;
constexpr unsigned short O_IS_WIZARD = 0x0002;
constexpr unsigned short O_ENABLE_COMMANDS = 0x0004;
constexpr unsigned short O_CLONE = 0x0008;
constexpr unsigned short O_DESTRUCTED = OBJECT_FLAG_DESTRUCTED;
// The value layer tests the destructed flag without this record's type.
static_assert(offsetof(object, flags) == sizeof(uint16_t), "the flags follow the count");
constexpr unsigned short O_SWAPPED = 0x0020;
constexpr unsigned short O_ONCE_INTERACTIVE = 0x0040;
constexpr unsigned short O_RESET_STATE = 0x0080;
constexpr unsigned short O_WILL_CLEAN_UP = 0x0100;
constexpr unsigned short O_VIRTUAL = 0x0200;
constexpr unsigned short O_HIDDEN = 0x0400;
constexpr unsigned short O_HAS_LPC_SOCKETS = 0x0800;
constexpr unsigned short O_WILL_RESET = 0x1000;
constexpr unsigned short O_PRECOMPILED_STUB = 0x4000;

struct array;

// A new array of the objects (one reference each).
array *object_array(const std::vector<object *> &obs);

// Number of living-name chains; a living name is hashed over at most
// LIVING_HASH_CHARS characters.
constexpr int LIVING_HASH_SIZE = 256;
constexpr int LIVING_HASH_CHARS = 20;

void set_living_name(object *ob, const char *name);
void remove_living_name(object *ob);
object *find_living_object(const char *name, int users_only);
// Appends the living table's status to `out`; returns its memory use.
int stat_living_objects(std::string &out);
