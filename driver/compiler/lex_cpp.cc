// The LPC preprocessor.  It owns the input buffer from which the lexer reads,
// the macro table, the include and conditional stacks and the pragmas.  Text
// that macros, #if expressions and array blocks produce is pushed back in front
// of the read position and read again, so that everything the lexer sees comes
// through one buffer.
#include "compiler/lex_cpp.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/debug.h"
#include "base/fatal.h"
#include "base/xalloc.h"
#include "compiler/grammar_error.h"
#include "values/hash.h"
#include "values/stralloc.h"

// Feeds the lexer a single character stream. start_new_file resets the state and takes a
// descriptor, refill_buffer moves whole lines into the buffer, and outp walks through them.
// handle_directive acts on a line once its '#' has been read, while expand_define looks up yytext
// and pushes the replacement back to be read again. An include parks the reader's state in a frame
// that end_of_file_reached restores. Fatal errors set lex_fatal, which callers test in order to
// unwind. end_new_file drops the macros, conditionals and include frames that a compilation leaves
// behind.
void lex_reset_scanner();  // lex.cc: the function-pointer contexts

// ---------------------------------------------------------------------------
// Global state.

int pragmas;
int current_file_id;
int current_line;
int current_line_base;
// The line of the current file up to which lines were already handed to record_file_lines, so that
// a file interrupted by an include is recorded in separate runs and no line is counted twice.
int current_line_saved;
int total_lines;
// Set by lexerror and cleared only by start_new_file. Code that calls the reader in a nested way
// has to test it after each call, because the functions return ordinary-looking values such as 0
// after a fatal error.
int lex_fatal;
// Expansions since the last reset. expand_define compares it with EXPANSION_LIMIT, which is what
// ends a macro that expands to itself, such as #define A A.
int nexpands;

// Holds the word that expand_define looks up. exgetc overwrites it with the words of an #if
// expression.
char yytext[MAXLINE + 8];

// Nonzero marks a blank. Newline (10) is left at 0 on purpose: loops that skip blanks must stop at
// the end of a line, where lines are counted and directives end.
const unsigned char lex_ctype[256] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0,  // \t \v \f \r
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    1,  // space
};

void (*lex_error_handler)(const char *message) = yyerror;
void (*lex_warning_handler)(const char *message) = yywarn;

// The test for c >= 0 keeps the end-of-file value -1 from indexing before the table. Characters
// taken from strings must be cast to unsigned char first, or bytes above 127 would count as
// negative.
static inline bool is_blank(int c) { return c >= 0 && lex_ctype[c]; }
static inline bool is_word_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The copy belongs to the caller and is released with free.
static char *copy_name(const char *s) {
  size_t n = strlen(s) + 1;
  char *p = static_cast<char *>(xalloc(n));
  memcpy(p, s, n);
  return p;
}

// ---------------------------------------------------------------------------
// Diagnostics.

static int new_file_id(const char *name) { return add_program_file(name, 0); }

// Runs of zero lines are dropped. This happens when the global include file is opened:
// current_line and current_line_saved are both 0 then.
static void record_file_lines(int file_id, int lines) {
  if (lines > 0) save_file_info(file_id, lines);
}

void lex_error(const char *message) { lex_error_handler(message); }

void lex_warning(const char *message) {
  if (pragmas & PRAGMA_WARNINGS) lex_warning_handler(message);
}

// The fatal form of lex_error: the message goes out the same way, but lex_fatal then makes the
// evaluators and expanders here give up.
void lexerror(const char *message) {
  lex_error(message);
  lex_fatal = 1;
}

// The #if evaluator's messages name the directive character with a %c.
static std::string fill_hash(const char *format) {
  std::string out;
  for (const char *p = format; *p; p++) {
    if (p[0] == '%' && p[1] == 'c') {
      out += '#';
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

// Goes through lexerror, so these messages are fatal. "missing expression in %cif" is reported as
// "missing expression in #if".
void yyerrorp(const char *format) { lexerror(fill_hash(format).c_str()); }

// ---------------------------------------------------------------------------
// The input buffer: [room for push-back][unread text][255].  File text is
// appended a line at a time, so a refill always follows a newline, and a
// character that was just read can always be put back with outp--.

static constexpr size_t PUSH_ROOM = 2 * DEFMAX + 64;
static char *lbuf;
static size_t lbuf_size;
// The next unread character. The byte before it must stay valid too: it holds a newline at the
// start of a line and a blank in front of pushed text.
char *outp;
// Points at the 255 that ends the unread text. The buffer is used up when outp reaches it.
static char *text_end;

struct file_input {
  int fd = -1;
  // True by default, so that a fresh file_input yields nothing and no read is tried on its
  // descriptor of -1.
  bool eof = true;
  std::string pending;  // read from the file, not yet a complete line
};
static file_input cur_in;

// Drops whatever is unread, so a caller that still needs that text must save it first, as
// handle_include does. The buffer itself is allocated once and kept between compilations.
static void reset_buffer() {
  if (!lbuf) {
    lbuf_size = PUSH_ROOM + 8 * MAXLINE;
    lbuf = static_cast<char *>(xalloc(lbuf_size));
  }
  outp = text_end = lbuf + PUSH_ROOM;
  // Makes the first character of a file look like the start of a line, so that a '#' there can
  // open a directive.
  outp[-1] = '\n';
  *text_end = static_cast<char>(END_OF_TEXT);
}

// Moves the unread text (and the byte before it) to a buffer with at least
// `front` bytes of room before it and `back` bytes behind it.
static void relocate(size_t front, size_t back) {
  size_t unread = static_cast<size_t>(text_end - outp);
  // The extra 2 bytes are the one before the read position and the closing 255.
  size_t need = front + unread + back + 2;
  char *dest_buf = lbuf;
  if (need > lbuf_size) {
    size_t size = lbuf_size * 2 > need ? lbuf_size * 2 : need;
    dest_buf = static_cast<char *>(xalloc(size));
    lbuf_size = size;
  }
  char *dest = dest_buf + front;
  // Copies the unread text with the byte before it and the 255 after it. When the buffer is kept,
  // source and destination can overlap, hence memmove. The old buffer may be freed only after
  // this.
  memmove(dest - 1, outp - 1, unread + 2);
  if (dest_buf != lbuf) free(lbuf);
  lbuf = dest_buf;
  outp = dest;
  text_end = dest + unread;
}

// Adds text behind the unread part and sets a new end mark. p must not point into lbuf, because
// relocate may move or free that buffer before the copy.
static void append_text(const char *p, size_t n) {
  if (text_end + n + 1 >= lbuf + lbuf_size) relocate(PUSH_ROOM, n);
  memcpy(text_end, p, n);
  text_end += n;
  *text_end = static_cast<char>(END_OF_TEXT);
}

// Puts text in front of the read position, overwriting bytes already read. As in append_text, p
// must not point into lbuf, and pointers into the buffer that were saved earlier do not survive a
// relocation.
static void push_text(const char *p, size_t n) {
  if (static_cast<size_t>(outp - lbuf) < n + 2) relocate(n + PUSH_ROOM, 0);
  outp -= n;
  memcpy(outp, p, n);
  outp[-1] = ' ';  // pushed text never starts a directive line
}

// Called with the buffer used up; returns true when there is more to read. It collects blocks in
// cur_in.pending until at least one line is complete, then hands over all complete lines. With
// "ab\ncd" pending, "ab\n" moves to the buffer and "cd" waits for the next block.
bool refill_buffer() {
  if (outp != text_end) return false;  // a stray 255 ends the file
  for (;;) {
    // Lines are read whole.  Every line but the first of `pending` lay within
    // one block, so only the first can be too long.
    size_t first_nl = cur_in.pending.find('\n');
    size_t first_len = first_nl != std::string::npos ? first_nl : cur_in.pending.size();
    if (first_len >= static_cast<size_t>(MAXLINE)) {
      lexerror("Line too long.");
      cur_in.eof = true;
      cur_in.pending.clear();
      return false;
    }
    // At the end of the file an unterminated last line is handed over as it is, since no newline
    // will follow.
    if (first_nl != std::string::npos || (cur_in.eof && !cur_in.pending.empty())) {
      size_t nl = cur_in.pending.rfind('\n');
      size_t n = nl != std::string::npos ? nl + 1 : cur_in.pending.size();
      outp = text_end = lbuf + PUSH_ROOM;  // everything before was read
      outp[-1] = '\n';
      append_text(cur_in.pending.data(), n);
      cur_in.pending.erase(0, n);
      return true;
    }
    if (cur_in.eof || cur_in.fd < 0) return false;
    char block[MAXLINE];
    ssize_t got = read(cur_in.fd, block, sizeof block);
    // A read error is treated like the end of the file. The loop goes round once more so that a
    // last line still pending is delivered.
    if (got <= 0) {
      cur_in.eof = true;
      continue;
    }
    // A 255 byte in a source file ends it.
    void *stop = memchr(block, END_OF_TEXT, static_cast<size_t>(got));
    if (stop) {
      got = static_cast<char *>(stop) - block;
      cur_in.eof = true;
    }
    cur_in.pending.append(block, static_cast<size_t>(got));
  }
}

static constexpr int EOF_CHAR = -1;

static inline int getc_() { return lex_getc(); }
static inline int peekc_() { return lex_peekc(); }

// Must run once for each newline really consumed. Code that puts a newline back leaves the
// counting to whoever reads it next.
static inline void count_line() {
  current_line++;
  total_lines++;
}

// Length of the text between the read position and the next newline.
static size_t rest_of_line() {
  const char *p = outp;
  while (*p != '\n' && static_cast<unsigned char>(*p) != END_OF_TEXT) p++;
  return static_cast<size_t>(p - outp);
}

// Refuses, with a fatal error, to push text that together with the rest of the current line would
// exceed MAX_ADD_INPUT - 1 characters. This bounds a line that keeps growing through nested
// expansions. False means that nothing was pushed.
static bool push_checked(const char *text, size_t n) {
  if (n > static_cast<size_t>(MAX_ADD_INPUT) ||
      n + rest_of_line() > static_cast<size_t>(MAX_ADD_INPUT - 1)) {
    lexerror("Macro expansion buffer overflow");
    return false;
  }
  push_text(text, n);
  return true;
}

void add_input(const char *text) { push_checked(text, strlen(text)); }

// ---------------------------------------------------------------------------
// Comments.

void skip_comment() {
  for (;;) {
    int c = getc_();
    switch (c) {
      case EOF_CHAR:
        lexerror("End of file in a comment");
        return;
      case '\n':
        // A new line gets a fresh allowance of macro expansions, also inside a comment.
        nexpands = 0;
        count_line();
        break;
      case '/':
        if (peekc_() == '*') lex_warning("/* found in comment.");
        break;
      case '*':
        while ((c = getc_()) == '*') {
        }
        if (c == '/') return;
        if (c == EOF_CHAR) {
          lexerror("End of file in a comment");
          return;
        }
        if (c == '\n') {
          nexpands = 0;
          count_line();
        }
        break;
      default:
        break;
    }
  }
}

// The newline is put back for the caller, which needs it to count the line and to see that a new
// one begins. The end of the file is no error here.
void skip_line_comment() {
  for (;;) {
    int c = getc_();
    if (c == EOF_CHAR) return;
    if (c == '\n') {
      outp--;
      return;
    }
  }
}

// ---------------------------------------------------------------------------
// The macro table.

static macro_def *defns[DEFHASH];

// Masking with DEFHASH - 1 selects a bucket evenly only if DEFHASH is a power of two.
static unsigned define_hash(const char *name) {
  return static_cast<unsigned>(whashstr(name, 10)) & (DEFHASH - 1);
}

// Also finds names removed by #undef, which stay in the table with DEF_IS_UNDEFINED set. Code that
// asks whether a macro is defined must use lookup_define.
static macro_def *find_define(const char *name) {
  for (macro_def *p = defns[define_hash(name)]; p; p = p->next)
    if (strcmp(p->name, name) == 0) return p;
  return nullptr;
}

macro_def *lookup_define(const char *name) {
  macro_def *p = find_define(name);
  return p && !(p->flags & DEF_IS_UNDEFINED) ? p : nullptr;
}

// Does not look for an existing entry, so callers must have tried find_define first; a second
// entry would hide the older one.
static void enter_define(const char *name, int nargs, const char *exps, int flags) {
  macro_def *p = static_cast<macro_def *>(xalloc(sizeof(macro_def)));
  p->name = copy_name(name);
  p->exps = copy_name(exps);
  p->flags = flags;
  p->nargs = nargs;
  unsigned h = define_hash(name);
  p->next = defns[h];
  defns[h] = p;
}

// Frees the old text before copying, so exps must not be the macro's own p->exps.
static void replace_text(macro_def *p, int nargs, const char *exps) {
  free(p->exps);
  p->exps = copy_name(exps);
  p->nargs = nargs;
}

// The order of the tests matters. An entry left by #undef is revived silently, a predefined one is
// protected, an identical definition is accepted without a word, and any other one warns and wins.
void add_define(const char *name, int nargs, const char *exps) {
  macro_def *p = find_define(name);
  if (!p) {
    enter_define(name, nargs, exps, 0);
    return;
  }
  if (p->flags & DEF_IS_UNDEFINED) {
    replace_text(p, nargs, exps);
    p->flags &= ~DEF_IS_UNDEFINED;
    return;
  }
  if (p->flags & DEF_IS_PREDEF) {
    lex_error("Illegal to redefine predefined value.");
    return;
  }
  // Compares stored text, in which parameters have become @A, @B and so on. F(x) with body x+1 and
  // F(y) with body y+1 are both stored as " @A+1" and count as the same definition.
  if (p->nargs == nargs && strcmp(p->exps, exps) == 0) return;
  std::string warning = "redefinition of #define ";
  warning += name;
  warning += "\n";
  lex_warning(warning.c_str());
  replace_text(p, nargs, exps);
}

void add_predefine(const char *name, int nargs, const char *exps) {
  macro_def *p = find_define(name);
  if (p) {
    // A second predefinition of the same name (say a -D of a built-in) wins.
    replace_text(p, nargs, exps);
    p->flags = DEF_IS_PREDEF;
    return;
  }
  enter_define(name, nargs, exps, DEF_IS_PREDEF);
}

// Frees the macros of a compilation; predefined ones stay, defined again.
static void free_defines() {
  for (macro_def *&head : defns) {
    macro_def **link = &head;
    // link is the address of the pointer that leads to p, so an entry can be unlinked in the same
    // way at the head and in the middle of a chain.
    while (macro_def *p = *link) {
      if (p->flags & DEF_IS_PREDEF) {
        p->flags &= ~DEF_IS_UNDEFINED;
        link = &p->next;
      } else {
        *link = p->next;
        free(p->name);
        free(p->exps);
        free(p);
      }
    }
  }
}

// ---------------------------------------------------------------------------
// Macro expansion.

// Skips blanks and comments before a macro call's '('.
static int skip_to_paren() {
  for (;;) {
    int c = getc_();
    if (is_blank(c)) continue;
    if (c == '/') {
      int d = peekc_();
      if (d == '*') {
        outp++;
        skip_comment();
        if (lex_fatal) return EOF_CHAR;
        continue;
      }
      if (d == '/') {
        outp++;
        skip_line_comment();
        continue;
      }
    }
    // Any other character, a newline included, is returned already consumed. The '(' must
    // therefore follow on the same line, unless a block comment bridges the lines.
    return c;
  }
}

// Reads the arguments of a macro call after its '('; false after a fatal error.
static bool read_macro_args(std::vector<std::string> &args) {
  args.clear();
  args.emplace_back();
  // Counts the characters of all arguments together, not of each one.
  size_t total = 0;
  int depth = 0;
  for (;;) {
    int c = getc_();
    switch (c) {
      case EOF_CHAR:
        lexerror("Unexpected end of file");
        return false;
      case '(':
        depth++;
        break;
      case ')':
        if (depth == 0) {
          // One argument of blanks only means an empty list, so NAME() matches a macro with zero
          // parameters. NAME(,) still gives two empty arguments.
          if (args.size() == 1) {
            const std::string &only = args[0];
            bool blank = true;
            for (char ch : only) blank = blank && is_blank(static_cast<unsigned char>(ch));
            if (blank) args.clear();  // NAME() has no arguments
          }
          return true;
        }
        depth--;
        break;
      case ',':
        if (depth == 0) {
          // Tested before the next argument is added, so at most NARGS - 1 are accepted, the same
          // bound that handle_define sets for parameters.
          if (args.size() >= static_cast<size_t>(NARGS - 1)) {
            lexerror("Maximum macro argument count exceeded");
            return false;
          }
          args.emplace_back();
          continue;
        }
        break;
      case '\n':
        // A call may run over several lines. The newline becomes a blank, and the line is counted
        // now because the expanded text no longer contains it.
        count_line();
        c = ' ';
        break;
      case '#':
        // Inside an argument only "##" is accepted. The first '#' is stored here and the second by
        // the common code at the end of the loop.
        if (peekc_() != '#') {
          lexerror("'#' expected");
          return false;
        }
        outp++;
        args.back() += '#';
        total++;
        break;
      case '"':
      case '\'': {
        // Quoted text is copied in a loop of its own so that commas and parentheses in it neither
        // split nor end the argument.
        int quote = c;
        args.back() += static_cast<char>(c);
        total++;
        for (;;) {
          c = getc_();
          if (c == EOF_CHAR) {
            lexerror("Unexpected end of file");
            return false;
          }
          if (c == '\n') {
            lexerror("Newline in string");
            return false;
          }
          if (++total > static_cast<size_t>(DEFMAX - 5)) {
            lexerror("Macro argument overflow");
            return false;
          }
          args.back() += static_cast<char>(c);
          if (c == quote) break;
          // Takes the escaped character along unseen, so an escaped quote does not end the quoted
          // text.
          if (c == '\\') {
            c = getc_();
            if (c == EOF_CHAR) {
              lexerror("Unexpected end of file");
              return false;
            }
            if (c == '\n') count_line();
            args.back() += static_cast<char>(c);
            total++;
          }
        }
        continue;
      }
      default:
        break;
    }
    if (++total > static_cast<size_t>(DEFMAX - 5)) {
      lexerror("Macro argument overflow");
      return false;
    }
    args.back() += static_cast<char>(c);
  }
}

// Replaces the macro named in yytext by pushing its text back. False means no replacement: the
// name is no macro, the limit was hit, or a macro with parameters lacks its '('. Once the argument
// list was being read the result is true even after an error, because the call is already
// consumed; callers must check lex_fatal.
bool expand_define() {
  macro_def *p = lookup_define(yytext);
  if (!p) return false;
  if (nexpands++ > EXPANSION_LIMIT) {
    lexerror("Too many macro expansions");
    return false;
  }
  if (p->nargs == -1) {
    add_input(p->exps);
    return true;
  }
  int c = skip_to_paren();
  if (lex_fatal) return false;
  if (c != '(') {
    // The character belongs to the text after the name, so it goes back to be read normally.
    if (c != EOF_CHAR) outp--;
    lex_error("Missing '(' in macro call");
    return false;
  }
  std::vector<std::string> args;
  if (!read_macro_args(args)) return true;
  if (static_cast<int>(args.size()) != p->nargs) {
    lex_error("Wrong number of macro arguments");
    return true;
  }
  std::string result;
  // Builds the replacement from the stored body. MAX(a,b) defined as a>b?a:b is stored as "
  // @A>@B?@A:@B", and MAX(1,2) gives " 1>2?1:2". "@@" stands for a single '@', and "##" is
  // dropped, which joins its neighbours. Macros inside the result are expanded when the pushed
  // text is read again.
  for (const char *e = p->exps; *e; e++) {
    if (e[0] == '@' && e[1]) {
      if (e[1] == '@') {
        result += '@';
      } else {
        result += args[static_cast<size_t>(e[1] - 'A')];
      }
      e++;
    } else if (e[0] == '#' && e[1] == '#') {
      e++;
    } else {
      result += *e;
    }
    if (result.size() > static_cast<size_t>(DEFMAX)) {
      lexerror("Macro expansion overflow");
      return true;
    }
  }
  push_checked(result.data(), result.size());
  return true;
}

// ---------------------------------------------------------------------------
// Include directories and the global include file.

// Never destroyed: what they point at lives for the whole run.
static std::vector<char *> &inc_list = *new std::vector<char *>;
static char *global_include;

void set_inc_list(const char *text) {
  if (!text) {
    fprintf(stderr, "The config string 'include dirs' must bet set.\n");
    fprintf(stderr, "It should contain a list of all directories to be searched\n");
    fprintf(stderr, "for include files, separated by a ':'.\n");
    exit(-1);
  }
  // The list may be set again; the previous entries are owned here and released first.
  for (char *p : inc_list) free(p);
  inc_list.clear();
  const char *p = text;
  for (;;) {
    const char *colon = strchr(p, ':');
    std::string entry(p, colon ? static_cast<size_t>(colon - p) : strlen(p));
    // Strips one leading slash, so "/include:/sys" becomes the entries "include" and "sys".
    if (!entry.empty() && entry[0] == '/') entry.erase(0, 1);
    if (entry.find("..") != std::string::npos) {
      fprintf(stderr, "'include dirs' must give paths without any '..'\n");
      exit(-1);
    }
    inc_list.push_back(copy_name(entry.c_str()));
    if (!colon) break;
    p = colon + 1;
  }
}

// The text later goes to handle_include as the argument of an #include, so it must carry its
// quotes or angle brackets, or name a macro that does. Null or empty text turns the global include
// off.
void set_global_include_file(const char *text) {
  free(global_include);
  global_include = text && *text ? copy_name(text) : nullptr;
}

// ---------------------------------------------------------------------------
// Predefined macros.

void add_predefines(const char *version_text, int first_port, const char *mud_name) {
  char buf[64];
  add_predefine("TESMO", -1, "");
  // The quotes are part of the replacement text, so that the macro expands to an LPC string.
  std::string quoted = "\"";
  quoted += version_text;
  quoted += '"';
  add_predefine("__VERSION__", -1, quoted.c_str());
  snprintf(buf, sizeof buf, "%d", first_port);
  add_predefine("__PORT__", -1, buf);

  // The second column is replacement text, so strings carry their own quotes. An empty text is
  // enough for #ifdef and defined(), but leaves an #if without an operand.
  static const char *const options[][2] = {
      {"__PACKAGE_UIDS__", ""},
      {"__LOCALS_IN_TRACEBACK__", ""},
      {"__CFG_MAX_LOCAL_VARIABLES__", "100"},
      {"__CALLOUT_HANDLES__", ""},
      {"__SAVE_EXTENSION__", "\".o\""},
      {"__DEFAULT_PRAGMAS__", "0"},
      {"__CONFIG_FILE_DIR__", "\"/home/mud/bin\""},
      {"__HEARTBEAT_INTERVAL__", "1000000"},
      {"__COMPRESS_FUNCTION_TABLES__", ""},
      {"__NO_LIGHT__", ""},
      {"__SYSMALLOC__", ""},
      {"__RESTRICTED_ED__", ""},
      {"__ARRAY_STATS__", ""},
      {"__ARGUMENTS_IN_TRACEBACK__", ""},
      {"__AUTO_TRUST_BACKBONE__", ""},
      {"__SMALL_STRING_SIZE__", "100"},
      {"__HEART_BEAT_CHUNK__", "32"},
      {"__PACKAGE_CONTRIB__", ""},
      {"__RECEIVE_SNOOP__", ""},
      {"__OLD_ED__", ""},
      {"__CACHE_STATS__", ""},
      {"__LARGE_STRING_SIZE__", "2000"},
      {"__APPLY_CACHE_BITS__", "14"},
      {"__BINARIES__", ""},
      {"__STRING_STATS__", ""},
      {"__NO_ANSI__", ""},
      {"__SANE_EXPLODE_STRING__", ""},
      {"__CFG_MAX_CALL_DEPTH__", "100"},
      {"__LOG_CATCHES__", ""},
      {"__COMPAT_32__", ""},
      {"__MAX_SAVE_SVALUE_DEPTH__", "100"},
      {"__MUDLIB_ERROR_HANDLER__", ""},
      {"__CFG_EVALUATOR_STACK_SIZE__", "2000"},
      {"__CALLOUT_CYCLE_SIZE__", "32"},
      {"__LPC_TO_C__", ""},
      {"__PACKAGE_SOCKETS__", ""},
      {"__CFG_LIVING_HASH_SIZE__", "256"},
      {"__THIS_PLAYER_IN_CALL_OUT__", ""},
      {"__NONINTERACTIVE_STDERR_WRITE__", ""},
      {"___OPTIONS_H___", ""},
      {"__MESSAGE_BUFFER_SIZE__", "4096"},
      {"__STRIP_BEFORE_PROCESS_INPUT__", ""},
      {"__NEXT_MALLOC_DEBUG__", ""},
      {"__AUTO_SETEUID__", ""},
      {"__TRAP_CRASHES__", ""},
      {"__LARGEST_PRINTABLE_STRING__", "8192"},
      {"__PACKAGE_DEVELOP__", ""},
      {"__COMMAND_BUF_SIZE__", "4000"},
      {"__CFG_COMPILER_STACK_SIZE__", "2000"},
      {"__PACKAGE_MATH__", ""},
  };
  for (const auto &option : options) add_predefine(option[0], -1, option[1]);

#ifndef TESMO_BUILD_OS
// The build may supply its own value. It must be a string literal, because it is joined with
// neighbouring literals below.
#define TESMO_BUILD_OS "unknown"
#endif
#if defined(__clang__)
  const char *compiler = "clang";
#elif defined(__GNUC__)
  const char *compiler = "gcc";
#else
  const char *compiler = "cc";
#endif
#ifdef __OPTIMIZE__
  const char *optimization = "-O2";
#else
  const char *optimization = "";
#endif
  add_predefine("__ARCH__", -1, "\"" TESMO_BUILD_OS "\"");
  std::string text = std::string("\"") + compiler + "\"";
  add_predefine("__COMPILER__", -1, text.c_str());
  text = std::string("\"") + optimization + "\"";
  add_predefine("__OPTIMIZATION__", -1, text.c_str());

  text = std::string("\"") + (mud_name ? mud_name : "") + "\"";
  add_predefine("MUD_NAME", -1, text.c_str());
  add_predefine("HAS_ED", -1, "");
  add_predefine("HAS_PRINTF", -1, "");
  add_predefine("HAS_RUSAGE", -1, "");
}

void add_command_line_predefine(const char *definition) {
  // NAME=VALUE, the value being printable characters (%[^=]=%[ -~=]).
  const char *eq = strchr(definition, '=');
  // Without an '=' the whole argument is the name and the value stays empty. Only the first '='
  // separates, so "A=B=C" defines A as B=C.
  size_t name_len = eq ? static_cast<size_t>(eq - definition) : strlen(definition);
  if (name_len > static_cast<size_t>(NSIZE - 1)) fatal("NSIZE exceeded");
  std::string name(definition, name_len);
  std::string value;
  if (eq) {
    // The value ends silently at the first character outside the range from space to '~'.
    for (const char *p = eq + 1; *p >= ' ' && *p <= '~'; p++) value += *p;
    if (value.size() > static_cast<size_t>(MLEN - 1)) fatal("MLEN exceeded");
  }
  if (name.empty()) return;
  add_predefine(name.c_str(), -1, value.c_str());
}

// ---------------------------------------------------------------------------
// Includes.

struct include_frame {
  file_input input;
  // Still starts with the newline of the #include line, which read_directive_line put back, so the
  // includer's line is counted after the return.
  std::string unread;  // the includer's text after the #include line
  char *file;
  int file_id;
  int line;
  bool own_name;  // file was made by us (the main file's name is the compiler's)
};
static std::vector<include_frame> &inctop = *new std::vector<include_frame>;
// Tells whether the name in current_file was made by handle_include and has to be released here
// when the file is left.
static bool current_file_is_ours;
static void report_open_conditionals();

// Resolves name against the directory of the file being read.
static std::string merge(const char *name, const char *file) {
  std::vector<std::string> parts;
  // A name with a leading slash ignores the includer's directory. Otherwise that directory's parts
  // come first: "../sys/a.h" in "obj/room/x.c" starts with obj and room, loses room, and ends as
  // "obj/sys/a.h". The result has no leading slash.
  if (*name != '/' && file) {
    const char *slash = strrchr(file, '/');
    if (slash) {
      std::string dir(file, static_cast<size_t>(slash - file));
      size_t start = 0;
      while (start <= dir.size()) {
        size_t end = dir.find('/', start);
        if (end == std::string::npos) end = dir.size();
        if (end > start) parts.emplace_back(dir, start, end - start);
        start = end + 1;
      }
    }
  }
  const char *p = name;
  for (;;) {
    while (*p == '/') p++;
    if (!*p) break;
    const char *end = strchr(p, '/');
    size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
    if (len == 1 && p[0] == '.') {
      // "./" is skipped
    } else if (len == 2 && p[0] == '.' && p[1] == '.') {
      // The result is then empty, which open_source refuses: "../../a.h" included from "x/y.c"
      // opens nothing in the includer's directory.
      if (parts.empty()) break;  // nothing left to remove: the rest is dropped
      parts.pop_back();
    } else {
      parts.emplace_back(p, len);
    }
    if (!end) break;
    p = end + 1;
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); i++) {
    if (i) out += '/';
    out += parts[i];
  }
  return out;
}

// Opens a regular file for reading, or returns -1.
static int open_source(const std::string &path) {
  if (path.empty()) return -1;
  int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  // The check uses the open descriptor, so it applies to the very file that will be read.
  // Directories and devices are refused.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return -1;
  }
  return fd;
}

static void handle_include(const char *arg) {
  std::string name_buf;
  const char *name = arg;
  // An argument without quotes or brackets may name a macro without parameters whose text has
  // them. Only this one step is expanded; a macro that leads to another macro name is rejected.
  if (*name != '"' && *name != '<') {
    std::string word;
    for (const char *p = name; is_word_char(static_cast<unsigned char>(*p)); p++) word += *p;
    macro_def *d = word.empty() ? nullptr : lookup_define(word.c_str());
    if (d && d->nargs == -1) {
      name = d->exps;
      while (is_blank(static_cast<unsigned char>(*name))) name++;
    }
    if (*name != '"' && *name != '<') {
      lex_error("Missing leading \" or < in #include");
      return;
    }
  }
  char delimiter = *name == '"' ? '"' : '>';
  name++;
  if (strlen(name) > static_cast<size_t>(MAX_INCLUDE_NAME)) {
    lex_error("Include name too long.");
    return;
  }
  const char *close_at = strchr(name, delimiter);
  if (!close_at) {
    lex_error("Missing trailing \" or > in #include");
    return;
  }
  name_buf.assign(name, static_cast<size_t>(close_at - name));
  if (static_cast<int>(inctop.size()) >= MAX_INCLUDE_DEPTH) {
    lex_error("Maximum include depth exceeded.");
    return;
  }
  // Both the quoted and the bracketed form look in the includer's directory first and then in the
  // configured directories, in their order.
  std::string path = merge(name_buf.c_str(), current_file);
  int fd = open_source(path);
  // A name with ".." is resolved only by merge, which cannot climb above its starting point. It is
  // not appended to the configured directories.
  if (fd < 0 && name_buf.find("..") == std::string::npos) {
    for (char *dir : inc_list) {
      path = std::string(dir) + "/" + name_buf;
      fd = open_source(path);
      if (fd >= 0) break;
    }
  }
  if (fd < 0) {
    std::string message = "Cannot #include " + name_buf;
    lex_error(message.c_str());
    return;
  }

  // The state must be saved before anything below changes it: reset_buffer discards the unread
  // text, and the line counters are overwritten.
  include_frame frame;
  frame.input = std::move(cur_in);
  frame.unread.assign(outp, static_cast<size_t>(text_end - outp));
  frame.file = current_file;
  frame.file_id = current_file_id;
  frame.line = current_line;
  frame.own_name = current_file_is_ours;
  inctop.push_back(std::move(frame));

  // Uses the includer's id and lines, so it has to come before current_file_id and current_line
  // switch to the new file.
  record_file_lines(current_file_id, current_line - current_line_saved);
  current_line_base += current_line;
  current_line_saved = 0;
  current_file_id = new_file_id(path.c_str());
  current_file = make_shared_string(path.c_str());
  current_file_is_ours = true;
  current_line = 1;

  cur_in = file_input();
  cur_in.fd = fd;
  cur_in.eof = false;
  reset_buffer();
}

// True means that reading goes on in the includer, false that the main file has ended. Open
// conditionals are checked only in the second case, because iftop is shared by all files of a
// compilation.
bool end_of_file_reached() {
  if (!inctop.empty()) {
    include_frame &frame = inctop.back();
    if (cur_in.fd >= 0) close(cur_in.fd);
    // Records the rest of the included file under its own id, before the includer's id and line
    // are restored.
    record_file_lines(current_file_id, current_line - current_line_saved);
    current_line_base += current_line - frame.line;
    current_line_saved = frame.line;
    current_line = frame.line;
    if (current_line == 0) current_line = 1;  // the global include file
    if (current_file_is_ours) free_string(current_file);
    current_file = frame.file;
    current_file_is_ours = frame.own_name;
    current_file_id = frame.file_id;
    cur_in = std::move(frame.input);
    reset_buffer();
    append_text(frame.unread.data(), frame.unread.size());
    // frame refers to the element removed here, so it must come after the last use of the frame.
    inctop.pop_back();
    return true;
  }
  report_open_conditionals();
  return false;
}

// ---------------------------------------------------------------------------
// Conditional compilation.

enum { COND_EXPECT_ELSE = 1, COND_EXPECT_ENDIF = 2 };
// One entry for each open group, the innermost last. COND_EXPECT_ELSE means that no branch was
// taken yet; COND_EXPECT_ENDIF means that one was taken or that #else was reached, so a later
// #elif or #else is skipped.
static std::vector<int> iftop;

// Reads whole lines until a directive that ends the skipped group; leaves the
// read position on its '#'.
static void skip_to(const char *target, const char *alternative) {
  // Depth of groups opened inside the skipped text. Their #else, #elif and #endif must not end the
  // skipping.
  int level = 0;
  for (;;) {
    // at a line start
    int c = getc_();
    if (c == EOF_CHAR) {
      lexerror("Unexpected end of file while skipping");
      return;
    }
    if (c == '#') {
      // Remembered so that the read position can return to the '#'. This works because a whole
      // line is in the buffer and nothing is pushed while its directive word is read.
      char *hash = outp - 1;
      int d;
      while (is_blank(d = getc_())) {
      }
      std::string word;
      while (is_word_char(d)) {
        word += static_cast<char>(d);
        d = getc_();
      }
      if (d != EOF_CHAR) outp--;
      if (word == "if" || word == "ifdef" || word == "ifndef") {
        level++;
      } else if (level == 0 &&
                 (word == target || (alternative && word == alternative) || word == "elif")) {
        outp = hash;  // the directive is read again, normally
        return;
      } else if (word == "endif") {
        level--;
      }
      c = getc_();
    }
    while (c != '\n') {
      if (c == EOF_CHAR) {
        lexerror("Unexpected end of file while skipping");
        return;
      }
      c = getc_();
    }
    // Skipped lines count as well. The first one is the rest of the directive's own line, whose
    // newline is still unread on entry.
    count_line();
  }
}

// For "#if 0, #elif 1, #else, #endif" the first call pushes COND_EXPECT_ELSE and skips to #elif.
// That directive pops the entry and calls again with 1, which pushes COND_EXPECT_ENDIF. #else then
// skips to #endif, which pops it.
static void handle_cond(int value) {
  if (!value) {
    iftop.push_back(COND_EXPECT_ELSE);
    skip_to("else", "endif");
  } else {
    iftop.push_back(COND_EXPECT_ENDIF);
  }
}

// #if expression evaluation.  The text is pushed back, ending in a NUL, and
// read through the normal reader so that macros in it expand.

static int exgetc() {
  for (;;) {
    int c = getc_();
    // Words are not returned to the caller. Each is replaced in the stream by its expansion or a
    // number, and the loop reads on from there.
    if (!(c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return c;
    char *yp = yytext;
    do {
      // Excess characters of an overlong word are read but not stored.
      if (yp < yytext + MAX_TOKEN_LENGTH) *yp++ = static_cast<char>(c);
      c = getc_();
    } while (is_word_char(c));
    if (c != EOF_CHAR) outp--;
    *yp = 0;
    if (strcmp(yytext, "defined") == 0) {
      while (is_blank(c = getc_())) {
      }
      bool paren = c == '(';
      if (!paren) {
        lex_error("Missing ( in defined");
        if (c != EOF_CHAR) outp--;
      }
      // The name is read with the plain reader, so it is not expanded before it is looked up.
      while (is_blank(c = getc_())) {
      }
      yp = yytext;
      while (is_word_char(c)) {
        if (yp < yytext + MAX_TOKEN_LENGTH) *yp++ = static_cast<char>(c);
        c = getc_();
      }
      *yp = 0;
      while (is_blank(c)) c = getc_();
      if (c != ')') {
        lex_error("Missing ) in defined");
        if (c != EOF_CHAR) outp--;
      }
      // The trailing blank keeps the digit from joining whatever follows the closing parenthesis.
      push_text(lookup_define(yytext) ? "1 " : "0 ", 2);
    } else if (!expand_define()) {
      if (lex_fatal) return 0;
      // A name that is no macro counts as 0. The blanks keep the digit apart from its neighbours.
      push_text(" 0 ", 3);
    }
    if (lex_fatal) return 0;
  }
}

static int skip_cond_blanks() {
  int c;
  while (is_blank(c = exgetc())) {
  }
  return c;
}

// Binary operators: priority, and whether a second character is part of it.
static int binary_priority(int c, int next, int *length) {
  *length = 1;
  switch (c) {
    case '*':
    case '/':
    case '%':
      return 11;
    case '+':
    case '-':
      return 10;
    case '<':
      if (next == '<') {
        *length = 2;
        return 9;
      }
      if (next == '=') *length = 2;
      return 8;
    case '>':
      if (next == '>') {
        *length = 2;
        return 9;
      }
      if (next == '=') *length = 2;
      return 8;
    case '=':
    case '!':
      *length = 2;
      return 7;  // checked for the second '=' by the caller
    case '&':
      if (next == '&') {
        *length = 2;
        return 3;
      }
      return 6;
    case '^':
      return 5;
    case '|':
      if (next == '|') {
        *length = 2;
        return 2;
      }
      return 4;
    case '?':
      return 1;
    default:
      // Anything that is not a binary operator, such as the closing NUL, ')' or ':', gets 0 and
      // thereby ends the expression.
      return 0;
  }
}

static int32_t cond_get_exp(int priority);

// Reads one operand: a parenthesised expression, a number, or a prefix operator with its operand.
// The characters that end it are left for cond_get_exp.
static int32_t cond_operand() {
  int c = skip_cond_blanks();
  if (lex_fatal) return 0;
  if (c == '(') {
    int32_t value = cond_get_exp(0);
    if (lex_fatal) return 0;
    c = skip_cond_blanks();
    if (c != ')') {
      lex_error("bracket not paired in #if");
      if (c != EOF_CHAR) outp--;
    }
    return value;
  }
  if (c >= '0' && c <= '9') {
    uint32_t base = 10;
    uint32_t value = 0;
    // A leading 0 selects octal and 0x hexadecimal, so 010 is 8 and 0x1F is 31.
    if (c == '0') {
      base = 8;
      c = getc_();
      if (c == 'x' || c == 'X') {
        base = 16;
        c = getc_();
      }
    }
    for (;;) {
      uint32_t digit;
      if (c >= '0' && c <= '9')
        digit = static_cast<uint32_t>(c - '0');
      else if (c >= 'a' && c <= 'z')
        digit = static_cast<uint32_t>(c - 'a' + 10);
      else if (c >= 'A' && c <= 'Z')
        digit = static_cast<uint32_t>(c - 'A' + 10);
      else
        break;
      // A digit too large for the base ends the number and is put back. In "09" the value is 0,
      // and the 9 is then reported as left over.
      if (digit >= base) break;
      // Unsigned arithmetic wraps modulo 2^32, so 4294967295 turns into -1 in the cast below.
      value = value * base + digit;
      c = getc_();
    }
    if (c != EOF_CHAR) outp--;
    return static_cast<int32_t>(value);
  }
  // The prefix operators call cond_get_exp with 12, above all binary priorities, so they take just
  // the next operand: -1+2 is 1, not -3.
  switch (c) {
    case '~':
      return static_cast<int32_t>(~static_cast<uint32_t>(cond_get_exp(12)));
    case '!':
      return !cond_get_exp(12);
    case '-':
      return static_cast<int32_t>(0u - static_cast<uint32_t>(cond_get_exp(12)));
    case '+':
      return cond_get_exp(12);
    case 0:
    case EOF_CHAR:
    case ')':
    case ':':
      if (c != EOF_CHAR) outp--;
      yyerrorp("missing expression in %cif");
      return 0;
    case '*':
    case '/':
    case '%':
    case '<':
    case '>':
    case '=':
    case '&':
    case '^':
    case '|':
    case '?':
      yyerrorp("illegal unary operator in %cif");
      return 0;
    default:
      yyerrorp("illegal character in %cif");
      return 0;
  }
}

// Evaluates as long as the operators bind more tightly than priority. In 1+2*3 the right side of
// '+' is read with priority 10, accepts '*' (11) and returns 6, giving 7. In 10-3-2 the second '-'
// is not above 10, so the right side is just 3 and the outer loop goes on from 7 to 5.
static int32_t cond_get_exp(int priority) {
  int32_t value = cond_operand();
  for (;;) {
    if (lex_fatal) return 0;
    int c = skip_cond_blanks();
    if (lex_fatal) return 0;
    int next = c == EOF_CHAR || c == 0 ? 0 : peekc_();
    int length;
    int prio = binary_priority(c, next, &length);
    if (prio == 0 || prio <= priority) {
      // The operator goes back to the caller, which may be a loop with a lower priority or the
      // check for a closing parenthesis.
      if (c != EOF_CHAR) outp--;
      return value;
    }
    if ((c == '=' || c == '!') && next != '=') {
      yyerrorp("illegal operator use in %cif");
      return 0;
    }
    if (length == 2) outp++;
    if (c == '?') {
      // Both branches are read and evaluated, since their text must be consumed either way. A
      // division by zero in the branch not chosen is still an error.
      int32_t middle = cond_get_exp(1);
      if (lex_fatal) return 0;
      int d = skip_cond_blanks();
      if (d != ':') {
        lex_error("'?' without ':' in #if");
        if (d != EOF_CHAR) outp--;
        return value ? middle : 0;
      }
      int32_t other = cond_get_exp(1);
      value = value ? middle : other;
      continue;
    }
    // The right operand is evaluated before the operator is applied, also for && and ||, whatever
    // the left side is.
    int32_t right = cond_get_exp(prio);
    if (lex_fatal) return 0;
    uint32_t l = static_cast<uint32_t>(value), r = static_cast<uint32_t>(right);
    switch (c) {
      case '*':
        value = static_cast<int32_t>(l * r);
        break;
      case '/':
      case '%':
        if (right == 0) {
          // The break leaves value as it was, but the error is fatal and the next round of the
          // loop returns 0.
          yyerrorp(c == '/' ? "division by 0 in %cif" : "modulo by 0 in %cif");
          break;
        }
        if (value == INT32_MIN && right == -1) {
          value = c == '/' ? INT32_MIN : 0;  // the one quotient that overflows
        } else {
          value = c == '/' ? value / right : value % right;
        }
        break;
      case '+':
        value = static_cast<int32_t>(l + r);
        break;
      case '-':
        value = static_cast<int32_t>(l - r);
        break;
      case '<':
        // Shift counts are reduced to 0..31, so 1 << 33 equals 1 << 1, which is 2. Shifting a
        // 32-bit value further would be undefined in C++.
        if (length == 2 && next == '<')
          value = static_cast<int32_t>(l << (r & 31));
        else if (length == 2)
          value = value <= right;
        else
          value = value < right;
        break;
      case '>':
        if (length == 2 && next == '>')
          value = value >> (r & 31);
        else if (length == 2)
          value = value >= right;
        else
          value = value > right;
        break;
      case '=':
        value = value == right;
        break;
      case '!':
        value = value != right;
        break;
      case '&':
        if (length == 2)
          value = value && right;
        else
          value = static_cast<int32_t>(l & r);
        break;
      case '^':
        value = static_cast<int32_t>(l ^ r);
        break;
      case '|':
        if (length == 2)
          value = value || right;
        else
          value = static_cast<int32_t>(l | r);
        break;
      default:
        break;
    }
  }
}

// Evaluates the condition text of an #if or #elif.
static int evaluate_condition(const char *text, const char *too_complex) {
  size_t n = strlen(text);
  std::string pushed(text, n);
  // The NUL marks where the condition ends. Without it the evaluation would run on into the text
  // after the directive.
  pushed += '\0';
  if (!push_checked(pushed.data(), pushed.size())) return 0;
  int32_t value = cond_get_exp(0);
  if (lex_fatal) return 0;
  int c = skip_cond_blanks();
  if (c != 0) {
    // Leftover text, as in "#if 1 2", is read up to the NUL; otherwise the lexer would take it for
    // program text. The value found so far still counts.
    lex_error(too_complex);
    while (c != 0 && c != EOF_CHAR) c = getc_();
  }
  return value != 0;
}

// ---------------------------------------------------------------------------
// Directive lines.

// Copies the rest of the line (without its newline) with the comments outside
// double quotes removed.  False on a fatal error.
static bool read_directive_line(std::string &line) {
  line.clear();
  bool quoted = false;
  for (;;) {
    int c = getc_();
    if (c == EOF_CHAR) return true;
    if (c == '\n') {
      // The newline stays unread so that it is counted by the normal reader, or by handle_define
      // when it continues a line.
      outp--;
      return true;
    }
    if (!quoted && c == '/') {
      int d = peekc_();
      if (d == '*') {
        outp++;
        // A block comment may span lines, and the directive then goes on after it.
        skip_comment();
        if (lex_fatal) return false;
        continue;
      }
      if (d == '/') {
        outp++;
        skip_line_comment();
        continue;
      }
    }
    if (c == '"') quoted = !quoted;
    // Inside quotes the character after a backslash is copied unseen, so an escaped quote does not
    // end the string. A backslash at the end of the line is kept, because handle_define takes it
    // as a continuation.
    if (quoted && c == '\\') {
      int d = getc_();
      if (d == EOF_CHAR || d == '\n') {
        if (d == '\n') outp--;
        line += '\\';
        continue;
      }
      line += '\\';
      c = d;
    }
    line += static_cast<char>(c);
    if (line.size() > static_cast<size_t>(MAX_TOKEN_LENGTH)) {
      lexerror("Line too long");
      return false;
    }
  }
}

// line is only scratch space for continuation lines. arg must not point into it, since it is
// overwritten while the definition is still being read.
static void handle_define(const char *arg, std::string &line) {
  const char *p = arg;
  std::string name;
  while (is_word_char(static_cast<unsigned char>(*p))) name += *p++;
  if (name.size() > static_cast<size_t>(NSIZE - 1)) {
    lexerror("Name too long");
    return;
  }
  std::vector<std::string> params;
  // -1 stands for a macro without a parameter list, 0 for an empty one as in NAME().
  int nargs = -1;
  // The '(' must follow the name directly. "#define F (x)" defines F without parameters, with the
  // text "(x)".
  if (*p == '(' && !name.empty()) {
    p++;
    while (is_blank(static_cast<unsigned char>(*p))) p++;
    nargs = 0;
    if (*p == ')') {
      p++;
    } else {
      for (;;) {
        while (is_blank(static_cast<unsigned char>(*p))) p++;
        std::string param;
        while (is_word_char(static_cast<unsigned char>(*p))) param += *p++;
        if (param.size() > static_cast<size_t>(NSIZE - 1)) {
          lexerror("Name too long");
          return;
        }
        while (is_blank(static_cast<unsigned char>(*p))) p++;
        if (param.empty() || (*p != ',' && *p != ')')) {
          lex_error("Missing ',' in #define parameter list");
          return;
        }
        params.push_back(param);
        if (params.size() >= static_cast<size_t>(NARGS)) {
          lexerror("Too many macro arguments");
          return;
        }
        if (*p++ == ')') break;
      }
      nargs = static_cast<int>(params.size());
    }
  } else if (name.empty() || !(*p == 0 || is_blank(static_cast<unsigned char>(*p)) || *p == '\\')) {
    // The name must be followed by a blank, a backslash, a parameter list or the end of the line;
    // "#define A+1" is rejected here.
    lexerror("Illegal macro symbol");
    return;
  }

  // The replacement text: the rest of the line, continued by a final backslash.
  std::string text(p);
  while (!text.empty() && text.back() == '\\') {
    // The backslash becomes a blank, which keeps the words of the two lines apart.
    text.back() = ' ';
    if (getc_() != '\n') break;  // at end of file there is nothing to continue with
    count_line();
    if (!read_directive_line(line)) return;
    text += line;
    if (text.size() > static_cast<size_t>(MLEN - 2)) break;
  }
  size_t start = 0;
  while (start < text.size() && is_blank(static_cast<unsigned char>(text[start]))) start++;
  // Leading blanks are removed so that two definitions differing only in them compare as equal in
  // add_define.
  text.erase(0, start);
  if (nargs >= 0) {
    // Turns the body into the form that expand_define reads: the k-th parameter becomes '@' and
    // the letter 'A' + k. The leading blank separates the expansion from what stands before it.
    std::string body = " ";
    size_t i = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"' || c == '\'') {
        // quoted text is copied as it stands (an '@' still doubled)
        body += c;
        for (i++; i < text.size(); i++) {
          char q = text[i];
          if (q == '@') body += '@';
          body += q;
          if (q == '\\' && i + 1 < text.size()) {
            body += text[++i];
            continue;
          }
          if (q == c) break;
        }
        i++;
        continue;
      }
      if (c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        // Takes the word as a whole, so that a parameter named a is not replaced inside ab.
        size_t j = i;
        while (j < text.size() && is_word_char(static_cast<unsigned char>(text[j]))) j++;
        std::string word = text.substr(i, j - i);
        bool replaced = false;
        if (!(c >= '0' && c <= '9')) {
          for (size_t k = 0; k < params.size(); k++) {
            if (params[k] == word) {
              body += '@';
              body += static_cast<char>('A' + k);
              replaced = true;
              break;
            }
          }
        }
        if (!replaced) body += word;
        i = j;
        continue;
      }
      if (c == '@') body += '@';
      body += c;
      i++;
    }
    text = body;
  }
  if (text.size() > static_cast<size_t>(MLEN - 2)) {
    lexerror("Macro text too long");
    return;
  }
  add_define(name.c_str(), nargs, text.c_str());
}

static void handle_pragma(const char *name) {
  static const struct {
    const char *name;
    int bit;
  } table[] = {
      {"strict_types", PRAGMA_STRICT_TYPES},
      {"save_types", PRAGMA_SAVE_TYPES},
      {"save_binary", PRAGMA_SAVE_BINARY},
      {"warnings", PRAGMA_WARNINGS},
      {"optimize", 0},
      {"show_error_context", PRAGMA_ERROR_CONTEXT},
  };
  // A "no_" prefix clears the bit instead of setting it. "optimize" has the bit value 0, so it is
  // accepted in both forms but changes nothing.
  bool off = strncmp(name, "no_", 3) == 0;
  const char *word = off ? name + 3 : name;
  for (const auto &entry : table) {
    if (strcmp(word, entry.name) == 0) {
      if (off)
        pragmas &= ~entry.bit;
      else
        pragmas |= entry.bit;
      return;
    }
  }
  lex_warning("Unknown #pragma, ignored.");
}

// Cuts an argument at its first blank.
static std::string first_word(const char *arg) {
  const char *p = arg;
  while (*p && !is_blank(static_cast<unsigned char>(*p))) p++;
  return std::string(arg, static_cast<size_t>(p - arg));
}

void handle_directive() {
  std::string line;
  if (!read_directive_line(line)) return;
  const char *p = line.c_str();
  while (is_blank(static_cast<unsigned char>(*p))) p++;
  const char *word_start = p;
  while (*p && !is_blank(static_cast<unsigned char>(*p))) p++;
  std::string word(word_start, static_cast<size_t>(p - word_start));
  while (is_blank(static_cast<unsigned char>(*p))) p++;
  std::string arg(p);

  if (word == "define") {
    handle_define(arg.c_str(), line);
  } else if (word == "if") {
    int value = evaluate_condition(arg.c_str(), "Condition too complex in #if");
    // After a fatal error nothing may be pushed on iftop or skipped, as the value means nothing.
    if (!lex_fatal) handle_cond(value);
  } else if (word == "ifdef" || word == "ifndef") {
    std::string name = first_word(arg.c_str());
    if (name.empty()) {
      lexerror("Illegal # command");
      return;
    }
    bool found = lookup_define(name.c_str()) != nullptr;
    handle_cond(word == "ifdef" ? found : !found);
  } else if (word == "elif") {
    if (iftop.empty()) {
      yyerrorp("Unexpected %celif");
    } else if (iftop.back() == COND_EXPECT_ELSE) {
      // The entry is removed because handle_cond pushes a new one that fits the outcome of this
      // condition.
      iftop.pop_back();
      int value = evaluate_condition(arg.c_str(), "Condition too complex in #elif");
      if (!lex_fatal) handle_cond(value);
    } else {
      skip_to("endif", nullptr);
    }
  } else if (word == "else") {
    if (iftop.empty()) {
      yyerrorp("Unexpected %celse");
    } else if (iftop.back() == COND_EXPECT_ELSE) {
      // From here on the group's text is read, and another #else or #elif is skipped up to #endif.
      iftop.back() = COND_EXPECT_ENDIF;
    } else {
      skip_to("endif", nullptr);
    }
  } else if (word == "endif") {
    if (iftop.empty()) {
      yyerrorp("Unexpected %cendif");
    } else {
      iftop.pop_back();
    }
  } else if (word == "undef") {
    std::string name = first_word(arg.c_str());
    if (name.empty()) {
      lexerror("Illegal # command");
      return;
    }
    macro_def *d = lookup_define(name.c_str());
    // Removing a name that is not defined is no error.
    if (!d) return;
    if (d->flags & DEF_IS_PREDEF) {
      lex_error("Illegal to #undef a predefined value.");
      return;
    }
    // The entry stays in the table, marked; a later #define reuses it without a redefinition
    // warning.
    d->flags |= DEF_IS_UNDEFINED;
  } else if (word == "echo") {
    debug_message("%s\n", arg.c_str());
  } else if (word == "include") {
    // Replaces the buffer and the current file, so nothing more of this line may be read
    // afterwards.
    handle_include(arg.c_str());
  } else if (word == "pragma") {
    handle_pragma(arg.c_str());
  } else {
    lex_error("Unrecognised # directive");
  }
}

// ---------------------------------------------------------------------------
// Text blocks.

bool handle_text_block(char **string) {
  bool array = false;
  // A second '@' selects the array form. That form is pushed back as source text and the function
  // returns false, with *string untouched. Errors also return false, so only lex_fatal tells the
  // two apart.
  if (peekc_() == '@') {
    outp++;
    array = true;
  }
  std::string term;
  int c;
  while (is_word_char(c = getc_())) term += static_cast<char>(c);
  if (c != EOF_CHAR) outp--;
  if (term.empty()) {
    lexerror("Illegal terminator");
    return false;
  }
  while (is_blank(c = getc_())) {
  }
  if (c == '\n') {
    count_line();
  } else if (c != EOF_CHAR) {
    // Text after the terminator word on the opening line is not lost; it becomes the start of the
    // first line of the block.
    outp--;
  }

  const size_t limit = 2 * static_cast<size_t>(TEXT_BLOCK_CHUNK);
  std::string out = array ? "({" : "";
  // Size of the block as if written as quoted source: each quote and backslash counts twice, and a
  // line adds 2 for its newline or 3 for quotes and comma.
  size_t escaped = 0;
  bool overflow = false;
  bool first = true;
  for (;;) {
    // at the start of a block line: the terminator?
    size_t i = 0;
    for (; i < term.size(); i++) {
      c = getc_();
      if (c != static_cast<unsigned char>(term[i])) {
        if (c != EOF_CHAR) outp--;
        break;
      }
    }
    if (i == term.size()) {
      c = peekc_();
      // The terminator must be a whole word: with END as terminator, a line starting with ENDING
      // belongs to the text.
      if (!is_word_char(c)) break;  // the rest of the line is read as input
    }
    outp -= static_cast<long>(i);  // the matched part belongs to the line
    std::string text;
    for (;;) {
      c = getc_();
      if (c == EOF_CHAR) {
        lexerror(array ? "End of file in array block" : "End of file in text block");
        return false;
      }
      if (c == '\n') break;
      text += static_cast<char>(c);
    }
    count_line();
    size_t cost = text.size() + (array ? 3 : 2);
    for (char ch : text)
      if (ch == '"' || ch == '\\') cost++;
    // After an overflow the lines are still read and counted until the terminator, so that the
    // lexer resumes behind the block and the error is given once.
    if (overflow) continue;
    if (escaped + cost > limit) {
      overflow = true;
      lex_error(array ? "Array block exceeded maximum length"
                      : "Text block exceeded maximum length");
      continue;
    }
    escaped += cost;
    if (array) {
      if (!first) out += ',';
      out += '"';
      for (char ch : text) {
        if (ch == '"' || ch == '\\') out += '\\';
        out += ch;
      }
      out += '"';
    } else {
      out += text;
      out += '\n';
    }
    first = false;
  }
  if (array) {
    // Lines a and b have become ({"a","b"}), and a block without lines becomes ({}). The lexer
    // reads this like an array written in the source.
    out += "})";
    push_checked(out.data(), out.size());
    return false;
  }
  *string = copy_name(out.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Start and end of a compilation.

// Unwinds the include stack after a compilation stopped inside an included
// file.  The compiler may already have released current_file (and cleared
// it); then the main file's name, which only the bottom frame still holds, is
// released here too, and current_file stays clear.
static void close_includes() {
  if (inctop.empty()) return;
  // Must be noted before the loop, which assigns current_file again from each frame.
  bool released_by_compiler = current_file == nullptr;
  while (!inctop.empty()) {
    include_frame &frame = inctop.back();
    if (cur_in.fd >= 0) close(cur_in.fd);
    if (current_file_is_ours && current_file) free_string(current_file);
    current_file = frame.file;
    current_file_is_ours = frame.own_name;
    current_file_id = frame.file_id;
    cur_in = std::move(frame.input);
    inctop.pop_back();
  }
  if (released_by_compiler) {
    // current_file is now the main file's name from the bottom frame.
    if (current_file) free_string(current_file);
    current_file = nullptr;
  }
}

// Reports conditional groups still open at the end of the main file.
static void report_open_conditionals() {
  if (iftop.empty()) return;
  // Only the innermost open group is reported, even if several are open.
  lex_error(iftop.back() == COND_EXPECT_ENDIF ? "Missing #endif" : "Missing #else/#elif");
  iftop.clear();
}

// Closes what a stopped compilation left open before resetting the rest. The macros are freed
// before __FILE__ and __DIR__ are added, or they would be lost again. The descriptor is not closed
// here or in end_new_file.
void start_new_file(int fd) {
  close_includes();
  free_defines();
  iftop.clear();
  current_file_is_ours = false;
  if (current_file) {
    // For current_file "obj/sword.c", __FILE__ becomes "/obj/sword.c" and __DIR__ becomes "/obj/",
    // both with quotes. They are not changed by includes, so an included file sees the main file's
    // values.
    std::string file = std::string("\"/") + current_file + "\"";
    add_define("__FILE__", -1, file.c_str());
    size_t slash = file.rfind('/');
    std::string dir = file.substr(0, slash + 1) + "\"";
    add_define("__DIR__", -1, dir.c_str());
  }
  reset_buffer();
  pragmas = 0;
  nexpands = 0;
  lex_fatal = 0;
  current_line_base = 0;
  current_line_saved = 0;
  lex_reset_scanner();
  current_file_id = 1;
  cur_in = file_input();
  cur_in.fd = fd;
  cur_in.eof = fd < 0;
  current_line = 0;
  if (global_include) handle_include(global_include);
  if (inctop.empty()) current_line = 1;
}

// Works after a complete compilation and after one stopped inside an include. Predefined macros
// stay for the next file.
void end_new_file() {
  close_includes();
  iftop.clear();
  free_defines();
  cur_in = file_input();
  reset_buffer();
}
