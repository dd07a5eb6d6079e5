// The object name table: every live object is found by its name through a
// hash table of chains linked through the objects' own next_hash fields.  A
// found entry moves to the front of its chain, and a new entry goes in
// front, so the newest object of a name is the one found.
#pragma once

#include <string>

struct object;

extern object **obj_table;
extern int otable_size;
extern int otable_size_minus_one;

// Sizes the table: the smallest power of two at least `configured` (1 for 1
// or less).
void init_otable(int configured);

object *find_obj_n(const char *name);
// find_obj_n for the rest of the driver, counted as an external lookup.
object *lookup_object_hash(const char *name);
void enter_object_hash(object *ob);
// Appends behind every entry of the same name.
void enter_object_hash_at_end(object *ob);
// The first entry of ob's name must be ob.
void remove_object_hash(object *ob);

// Appends the table's status to `out`; returns its memory use.
int show_otable_status(std::string &out, int verbose);

// Counters behind the status text.
extern int objs_in_table;
