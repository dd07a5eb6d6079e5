// The text encoding of values: what save files hold after a variable's name,
// what LPC sockets in value mode carry, and what save_variable and
// restore_variable produce and read.  The encoding has no newlines; strings
// are quoted, aggregates are bracketed with a "," after every element.
#pragma once

#include "values/svalue.h"

// Aggregates nest at most this deep (the outermost one is level 1), when
// saving and when restoring.
constexpr int MAX_SAVE_SVALUE_DEPTH = 100;

// The longest encoding of one value; a longer one raises "Out of memory\n".
constexpr int MAX_SAVE_SIZE = 64 << 20;

// Error bits of restore_svalue.
constexpr int ERR_RESTORE_STRING = 1;
constexpr int ERR_RESTORE_ARRAY = 2;
constexpr int ERR_RESTORE_MAPPING = 4;
constexpr int ERR_RESTORE_NUMERIC = 8;
constexpr int ERR_RESTORE_GENERAL = 16;
constexpr int ERR_RESTORE_CLASS = 32;

// Nesting counter of the size computation; reset for every top-level value.
extern int save_svalue_depth;

// Bytes the encoding of v needs, including the terminating NUL.  Raises
// "Mappings and/or arrays nested too deep (%d) for save_object\n" when v
// nests deeper than MAX_SAVE_SVALUE_DEPTH, "Out of memory\n" when the
// encoding would pass MAX_SAVE_SIZE.
int svalue_save_size(const svalue *v);
// Appends the encoding of v at *cursor and advances it (no NUL is added).
// The buffer must hold svalue_save_size(v) bytes.
void save_svalue(const svalue *v, char **cursor);

// Decodes one value from *cursor into *result (which holds nothing that
// needs freeing) and advances the cursor; the text is changed in place.
// Returns 0, or an error bit with *result the integer 0.  Inside an
// aggregate a value must be followed by its separator; at the top level a
// string must end the text and anything after a number is ignored.
int restore_svalue(char **cursor, svalue *result);

// The encoding of v as a new malloced string (count 1).
char *save_variable(const svalue *v);
// Decodes text (changed in place) into *result, freeing what it held.  A
// malformed text leaves the integer 0 and raises "restore_object(): Illegal
// <kind> format.\n".
void restore_variable(svalue *result, char *text);

void f_save_variable();
void f_restore_variable();
