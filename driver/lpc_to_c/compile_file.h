// The generate_source efun: compiles LPC files for translation and writes
// one C file per LPC file, the table file interface.c and the make-file
// fragment Makefile.master into the output directory.
#pragma once

#include <string>

// Opens path for writing, creating the directories on the way; null when
// that fails.
std::FILE *crdir_fopen(const std::string &path);

// f_generate_source itself is declared with the other efun handlers.
