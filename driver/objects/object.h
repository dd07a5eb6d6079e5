// Object records as the rest of the driver reaches them: the record itself
// (declared with the interpreter's registers), and living names, the second
// way of finding an object.
#pragma once

#include <string>

#include "interpreter/interpret.h"

// Number of living-name chains; a living name is hashed over at most
// LIVING_HASH_CHARS characters.
constexpr int LIVING_HASH_SIZE = 256;
constexpr int LIVING_HASH_CHARS = 20;

void set_living_name(object *ob, const char *name);
void remove_living_name(object *ob);
object *find_living_object(const char *name, int users_only);
// Appends the living table's status to `out`; returns its memory use.
int stat_living_objects(std::string &out);
