// The containment tree: moving objects (with the init calls that give
// living objects their commands), environments and inventories, and finding
// an object by its id with present().
#pragma once

#include "interpreter/interpret.h"

struct array;

// Moves item into dest, running the init calls of the meeting.
void move_object(object *item, object *dest);
// value is an object or a string id; env null means around the current
// object.  Null when nothing is found.
object *object_present(svalue *value, object *env);
// The object from first on (along next_inv) whose id answers true for name;
// "name 3" picks the third such object.
object *object_present2(const char *name, object *first);
// New arrays with one reference.
array *all_inventory(object *ob, int include_hidden);
array *deep_inventory(object *ob, int include_self);
