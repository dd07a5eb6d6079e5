// Call-outs: delayed calls of a named function of an object, or of a function
// pointer, a number of seconds from now.  They wait in a 32-slot timing wheel
// (one slot per second, rounds counted per slot) and run from the heart-beat
// pass of the main loop.  Each has a handle by which it is found or removed.
#pragma once

#include <string>

struct object;
struct svalue;
struct array;

// Schedules `function` (a string value: a function of ob; a function value:
// the pointer itself, ob unused) `delay` seconds from now with the num_args
// values at args, which are moved into the record.  Returns the handle.
int new_call_out(object *ob, svalue *function, int delay, int num_args, svalue *args);
// Runs every call-out that has come due up to current_time.
void call_out();

// Seconds left of the removed/found call-out, or -1 when there is none.
int remove_call_out(object *ob, const char *name);
int remove_call_out_by_handle(int handle);
int find_call_out(object *ob, const char *name);
int find_call_out_by_handle(int handle);
// Removes every call-out of ob, and every one whose object (or pointer's
// owner) is destructed.
void remove_all_call_out(object *ob);

// ({ object, function name or "<function>", seconds left }) per pending
// call-out of a live object, in wheel order (at most the maximum array size).
array *get_all_call_outs();
// Status text; returns the bytes the records occupy.
int print_call_out_usage(std::string &out, int verbose);

// Drops every pending call-out and starts the wheel's clock afresh.
void clear_call_outs();

// Call-outs pending, and records allocated.
int pending_call_outs();
extern int num_call;

void f_call_out();
void f_remove_call_out();
void f_find_call_out();
void f_call_out_info();
