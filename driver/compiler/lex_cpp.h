// The LPC preprocessor: input buffering, comments, directives, macros,
// conditional compilation, includes, text blocks and the file and line
// bookkeeping.  It is not a pass of its own: the lexer (lex.h) reads the same
// character stream and calls in here for every '#' at a line start, every
// identifier (macro expansion) and every '@' (text blocks).
#pragma once

#include <cstddef>

// current_file (the name of the file being read, a shared string without a
// leading '/'; the compiler sets it before start_new_file and includes switch
// it), the pragma bits the program assembly reads, and the file table calls.
#include "compiler/compiler.h"

// ---------------------------------------------------------------------------
// Pragmas in force for the current file; every file starts with none.
// (the PRAGMA_ bits come with compiler.h)
extern int pragmas;

// File and line bookkeeping.  The absolute line of the text being read is
// current_line + current_line_base.
extern int current_file_id;
extern int current_line;
extern int current_line_base;
extern int current_line_saved;  // lines of current_file already in the file table
extern int total_lines;

extern int lex_fatal;  // a fatal lexical error happened: yylex returns end of input
extern int nexpands;   // macro expansions since the last newline

// Limits.
constexpr int MAXLINE = 1024;           // bytes of one source line
constexpr int MAX_TOKEN_LENGTH = 1019;  // directive line, any token
constexpr int MAX_INCLUDE_DEPTH = 31;
constexpr int MAX_INCLUDE_NAME = 924;
constexpr int NSIZE = 256;  // macro and parameter names: 255
constexpr int NARGS = 25;   // macro parameters: 24
constexpr int MLEN = 4096;  // macro text: 4094
constexpr int EXPANSION_LIMIT = 25000;
constexpr int DEFMAX = 10000;  // expansion result
constexpr int MAX_ADD_INPUT = 9989;
constexpr int TEXT_BLOCK_CHUNK = 4096;

// ---------------------------------------------------------------------------
// Macros.
constexpr int DEF_IS_UNDEFINED = 1;
constexpr int DEF_IS_PREDEF = 2;
constexpr int DEFHASH = 64;

struct macro_def {
  macro_def *next;
  char *name;
  char *exps;  // replacement text; parameters stored as '@' 'A'+k
  int flags;
  int nargs;  // -1: object-like
};

void add_define(const char *name, int nargs, const char *exps);
void add_predefine(const char *name, int nargs, const char *exps);
macro_def *lookup_define(const char *name);
// Expands the identifier in yytext if it is a macro; returns whether it did.
bool expand_define();
// Pushes text back in front of the read position.
void add_input(const char *text);

// ---------------------------------------------------------------------------
// Start-up.

// Splits "include directories"; ends the driver on a bad or missing value.
void set_inc_list(const char *text);
// Enters the predefined macros of the configuration (in their order): the
// driver's version text ("Tesmo %s" filled in), the first external port and
// the world's name.
void add_predefines(const char *version_text, int first_port, const char *mud_name);
// One -D argument's text, NAME or NAME=VALUE; ends the driver on a name or
// value that is too long.
void add_command_line_predefine(const char *definition);
// The configuration's "global include file", with its quotes or brackets; null
// or empty for none.
void set_global_include_file(const char *text);

// ---------------------------------------------------------------------------
// Per compilation.
void start_new_file(int fd);
void end_new_file();

// ---------------------------------------------------------------------------
// Diagnostics.  Errors count against the compilation; warnings are shown only
// under #pragma warnings.  They go to yyerror/yywarn; tests replace them.
extern void (*lex_error_handler)(const char *message);
extern void (*lex_warning_handler)(const char *message);
void lex_error(const char *message);    // yyerror
void lex_warning(const char *message);  // yywarn
void lexerror(const char *message);     // yyerror that ends the compilation
void yyerrorp(const char *format);      // lexerror with '#' for the %c

// ---------------------------------------------------------------------------
// Shared with the lexer (lex.cc) only.

// The read position.  The text ahead always ends in a 255 byte; reaching it
// means "refill".  The byte before a directive's '#' is a newline.
extern char *outp;
extern char yytext[];
constexpr unsigned char END_OF_TEXT = 255;
extern const unsigned char lex_ctype[256];  // 1 for blanks within a line

// Reads more of the current file behind the read position; false at its end.
bool refill_buffer();
// Called at the end of the current file's text: resumes the includer (true)
// or, for the main file, reports open conditionals (false: end of input).
bool end_of_file_reached();

// Reading with refills; -1 at the end of the current file's text.
inline int lex_getc() {
  for (;;) {
    unsigned char c = static_cast<unsigned char>(*outp++);
    if (c != END_OF_TEXT) return c;
    outp--;
    if (!refill_buffer()) return -1;
  }
}
inline int lex_peekc() {
  int c = lex_getc();
  if (c != -1) outp--;
  return c;
}
// A '#' at a line start was just read.
void handle_directive();
// Called after "/*" was read.
void skip_comment();
// Called after "//" was read; stops before the newline.
void skip_line_comment();
// Called after '@' was read: a text block.  For a string block, sets *string
// to a heap copy (caller frees) and returns true; an array block is pushed
// back as ({"...",...}) and returns false.
bool handle_text_block(char **string);
