// Saved object state: an object's variables written to a text file and read
// back.  The file is "#/<program name>" on its first line, then one line per
// saved variable: its name, a blank and the value's text encoding
// (save_value.h).  Static variables, and everything under a static inherit,
// are never saved; a new save reaches its file only whole, by a rename.
#pragma once

#include <cstddef>
#include <string>

struct object;
struct program;

// A variable name of 100 characters or more ends a restore.
constexpr int MAX_SAVED_NAME = 100;
// The temporary file is the save file's name, cut to this many characters,
// followed by ".tmp".
constexpr int SAVE_TMP_NAME_CUT = 250;

// The save file of a name: a trailing ".c", or else ".o", is removed, then
// ".o" appended.
std::string save_file_name(const char *name);

// Writes ob's variables to `path` (already checked, relative to the
// mudlib); variables encoded as "0" only when save_zeros.  1 on success;
// 0 for a destructed object or when writing failed (the old file is then
// untouched).  Raises "Could not open /%s for a save.\n" and the nesting
// error of the encoding.
int save_object(object *ob, const char *path, int save_zeros);
// Reads `path` (checked) into ob's variables; unless keep, every saveable
// variable is first made the undefined 0.  0 when the file is missing or
// empty (ob untouched), else 1; malformed lines raise the format errors.
int restore_object(object *ob, const char *path, int keep);
// The decoding part of restore_object on a text of len bytes (changed in
// place; text[len] must be writable): clears unless keep, then restores
// line by line.
void restore_object_text(object *ob, char *text, std::size_t len, int keep);

// Sets every variable that save_object would consider to the undefined 0.
void clear_non_statics(object *ob);
// The index in an object's variable block of the first variable called
// `name` in storage order, or -1; *type gets its declaration flags with the
// modifiers of the inherits on the way.
int find_global_variable(const program *prog, const char *name, unsigned short *type);
