// The C code generator: while a file is compiled for translation, every
// function body, global initialiser and inherited initialiser call is also
// written out as C text; at the end the collected text is laid out as one C
// source file (switch tables, helper functions, the initialiser, the
// functions and the table of compiled functions).
#pragma once

#include <string>

struct program;

// Set while a file is compiled for translation.
extern bool compile_to_c;

// The identifier of a file in the generated names: its name without ".c",
// each character that is not an ASCII letter replaced by '_'.
std::string generate_identifier(const char *name);

// Starts collecting the translation of the file with this identifier (and
// installs the compiler hooks); ends it, dropping what was collected.
void c_begin_translation(const std::string &ident);
void c_end_translation();

// The whole C file text after the include lines, for the program that the
// compilation produced.
std::string c_generate_final_program(const program *prog);

// The three include lines every generated file starts with, and an empty line.
extern const char *const C_FILE_HEADER;
