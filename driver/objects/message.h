// Messages to the objects around a speaker: say, tell_room, shout, and the
// message efun's delivery through receive_message.
#pragma once

#include "interpreter/interpret.h"

struct array;

// The longest text these efuns send.
constexpr int MAX_PRINTABLE_STRING = 8192;

// Raises the length error for a text over MAX_PRINTABLE_STRING.
void check_printable_length(const char *text);
// exclude may be null.
void say(const char *message, array *exclude);
void tell_room(object *room, const char *message, array *exclude);
void shout_string(const char *message);
