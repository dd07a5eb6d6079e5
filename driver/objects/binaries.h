// Saved binaries: a compiled program written to disk under the "save
// binaries directory" and read back at the next load of the same file, so
// that a large world starts without compiling everything again.
//
// A file is trusted only when the same driver executable wrote it with the
// same configuration and definitions, when neither the source nor any file
// it included nor any inherited program is newer, and when its checksum and
// every count, offset and index inside it hold.  Anything else is ignored and
// the source compiled instead.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compiler.h"

struct program;
struct function_def;

extern uint32_t driver_id;
extern uint32_t config_id;

// Before the driver changes into the mudlib directory: remembers where the
// executable and the configuration file are, so that relative invocations
// can still be found afterwards.
void note_invocation_paths(int argc, char **argv);
// At start-up, before any compilation: computes driver_id and config_id.
void init_binaries(int argc, char **argv);

// Writes the program with what its compilation left (the included files and
// the string switches' offsets); the master may refuse.  Raises "String to
// long for save_binary.\n" for a string that cannot be stored.  The letter
// ends the file name: 'b' for byte code, 'B' for a program translated to C.
void save_binary(program *prog, const compiled_save_info &what, char letter = 'b');

// A program read from its saved binary with one reference, or null.  When an
// inherited program is not loaded yet, inherit_file names it.  The letter
// is the binary's ('B': a translated program, whatever driver and
// configuration wrote it); stored_defs, when given, receives the function
// definitions in the order the file holds them (the translated table's).
program *int_load_binary(const char *name, char letter = 'b',
                         std::vector<function_def> *stored_defs = nullptr);

// Set when programs are compiled into the driver: the program of a source
// file ("d/x.c") from its translation, or null to load it as usual.
extern program *(*load_translated_hook)(const char *name);

// The saved binary's path for a program name ("d/x.c" -> "<dir>/d/x.b").
std::string binary_file_name(const char *prog_name, char letter = 'b');
