// The driver's regular-expression engine: a pattern compiler that builds a
// compact node program, a backtracking matcher over it, the substitution
// routine the line editor uses, and the efuns regexp and reg_assoc.  The
// same engine runs sscanf's %(...) conversions, so one dialect holds
// everywhere.
//
// The matcher does bounded work: one match may take at most
// MAX_REGEXP_STEPS steps and nest at most MAX_REGEXP_DEPTH levels; past
// either the match is given up and reported as an error, so that a pattern
// such as "(a+)+b" on a long run of a's cannot freeze the server.
#pragma once

#include <memory>

// Groups 1 to 9 plus the whole match in slot 0.
constexpr int NSUBEXP = 10;

// The compiled program must stay below this many bytes.
constexpr int MAX_REGEXP_PROGRAM = 32767;

// The work one regexec may do: every node visited and every character a
// repetition takes or gives back is one step.  An ordinary pattern needs a
// few steps per character of the subject, so a megabyte subject stays far
// below this; an exponential pattern reaches it within a fraction of a
// second.
constexpr long MAX_REGEXP_STEPS = 50000000;

// In the efuns (and sscanf) every this many steps of a match cost one unit
// of the evaluation budget, as one instruction does.
constexpr long REGEXP_STEPS_PER_EVAL = 1000;

// How deeply the matcher may nest: each alternative still open and each
// repetition of a group built from branches holds one level.
constexpr int MAX_REGEXP_DEPTH = 10000;

// Where errors go.
enum {
  REGEXP_USER_EFUN = 1,    // kept in regexp_error; the caller raises it
  REGEXP_USER_EDITOR = 2,  // shown to the command giver as an editor message
};
extern int regexp_user;
// The message of the last error reported by regcomp, regexec or regsub, or
// null when the last call reported none.
extern const char *regexp_error;
// In editor mode the formatted message ("ed: regular expression error: ...")
// goes through this, when it is set (the editor installs its output routine).
extern void (*regexp_editor_message)(const char *text);

// A compiled pattern: the positions of the last match, the hints the
// compiler found, and the node program.
struct regexp {
  const char *startp[NSUBEXP];  // start of the whole match and of each group
  const char *endp[NSUBEXP];    // one past its end; null when unset
  unsigned char regstart;       // every match begins with this character (0: any)
  unsigned char reganch;        // the pattern begins with ^
  unsigned char regcontext;     // it holds ^, \< or \>, which look at the text start
  int regmust;                  // offset in program of a literal every match holds, or -1
  int regmlen;                  // its length
  unsigned char startset[32];   // a match can only begin with one of these
  bool has_startset;            // when no literal run starts every match
  int size;                     // bytes of program
  int nparens;                  // 1 + the number of groups
  unsigned char program[1];     // magic byte, then the nodes
};

// Compiles a pattern.  excompatible 0: "(" ")" group and "\(" "\)" are
// literal; non-zero: the other way round.  Returns null after reporting an
// error.  The result is freed with regfree.
regexp *regcomp(const unsigned char *pattern, int excompatible);
void regfree(regexp *prog);

// 1 when the pattern matches somewhere in text (at its start only when
// at_start_only is set), filling startp/endp; 0 when it does not or when an
// error was reported (regexp_error tells them apart).
int regexec(regexp *prog, const char *text, int at_start_only = 0);

// Builds the replacement for the last match into dest (room bytes with the
// terminating NUL): "&" and "\0" the whole match, "\1".."\9" the groups,
// "\\" and "\&" a backslash and an ampersand.  Returns dest, or null after
// reporting an error ("line too long\n" when room runs out).
char *regsub(regexp *prog, const char *source, char *dest, int room);

// Releases a compiled program when the owner goes out of scope, however the
// scope is left (LPC errors unwind through it).
struct regexp_deleter {
  void operator()(regexp *prog) const { regfree(prog); }
};
using regexp_ptr = std::unique_ptr<regexp, regexp_deleter>;

// Compiles in efun mode; a compile error is raised as an LPC error with the
// engine's message.
regexp_ptr regcomp_or_error(const char *pattern);
// regexec in efun mode; an error during the match is raised as an LPC error.
int regexec_or_error(regexp *prog, const char *text, int at_start_only = 0);

struct array;
// The work of regexp(string, pattern): 1 or 0.
int match_single_regexp(const char *text, const char *pattern);
// The work of regexp(array, pattern, flags): the selected elements (flags 1:
// each preceded by its 1-based index; 2: the non-matching ones).  The
// result carries one reference.
array *match_regexp(array *v, const char *pattern, int flags);

void f_regexp();
void f_reg_assoc();
