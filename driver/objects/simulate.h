// The object lifecycle: loading objects from source (inherited files first),
// virtual objects, cloning, creation and reset, reloading, destructing and
// freeing; the master object's installation and the master applies that
// start-up makes; and the efuns of objects and of stopping the driver.
#pragma once

#include <string>
#include <vector>

#include "interpreter/interpret.h"

extern object *obj_list;
extern object *obj_list_destruct;
// Objects in obj_list and the number of clones ever made.
extern int tot_alloc_object;
extern int clone_counter;

// Sets up the object table and the user-id tree; points the compiler's
// inherit, logging and override questions at this layer.
void init_objects(int otable_configured_size);

object *int_load_object(const char *name, object *entry);
object *find_object(const char *name);
object *find_object2(const char *name);
object *clone_object(const char *name, int num_args);
void destruct_object(object *ob);
void reload_object(object *ob);
void init_object(object *ob);
void call_create(object *ob, int num_args);
void reset_object(object *ob);
void remove_destructed_objects();

// The name without leading '/', or null when it holds "//".
const char *check_name(const char *name);
// Copies the name without leading '/' and without trailing ".c" into buf;
// false when it holds "//" or does not fit (a cut name would be another file).
bool strip_name(const char *name, char *buf, int size);
// "%s#%d" with the clone counter, which then moves on (past numbers whose
// name an object already holds); free() it.
char *make_new_name(const char *name);

// A relative path that stays inside the mudlib and names no clone (no "."
// or ".." component before a slash, no ".." at the end, no #); the file
// efuns' last check.
bool legal_path(const char *path);

bool valid_hide(object *ob);
bool object_visible(object *ob);

// The master object.
void init_master(const char *file);
void set_master(object *ob);
