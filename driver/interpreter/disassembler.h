// The program dump: a readable description of a compiled program (inherits,
// code bytes, function, variable and string tables) with an optional
// disassembly of its code and its line-number tables.
#pragma once

#include <cstdio>
#include <string>

struct program;

constexpr int DUMP_DISASSEMBLE = 1;
constexpr int DUMP_LINE_NUMBERS = 2;

// Writes the dump of prog to f.
void dump_prog_to(std::FILE *f, const program *prog, int flags);
// Opens `file` (checked for writing) and dumps the program there.
void dump_prog(const program *prog, const char *file, int flags);
void disassemble(std::FILE *f, const unsigned char *code, int start, int end, const program *prog);
void dump_line_numbers(std::FILE *f, const program *prog);
// At most 29 characters of a text, newlines shown as \n ("0" for null).
std::string disassem_string(const char *text);
// The disassembly alone, as text (for tests).
std::string disassemble_to_string(const program *prog);
std::string dump_prog_to_string(const program *prog, int flags);

// Names of simul_efuns for the listing (set once simul_efuns exist; the
// number is shown otherwise).
extern const char *(*simul_efun_name_lookup)(int index);
// The write check of dump_prog's file on behalf of the current object
// (check_valid_path with "dumpallobj"); fills the path relative to the
// mudlib.  Without it the leading '/' is dropped.
extern bool (*dump_prog_path_check)(const char *path, std::string *real_path);
