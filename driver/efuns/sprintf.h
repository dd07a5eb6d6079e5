// Formatted output: the sprintf and printf efuns and the printed form of any
// value.  The formatter keeps its scratch state (output, pending column and
// table fields, the current argument) in globals of its own, freed at the
// start of every call, so that an error in one call leaks nothing into the
// next.
#pragma once

#include <string>

struct svalue;
struct outbuf;
struct object;

// Formats `argc` arguments from `argv` under `format`.  Returns the text as a
// new malloced string, or null when no output was produced.  Errors are
// raised as LPC errors.
char *string_print_formatted(const char *format, int argc, svalue *argv);

// Appends the printed form of `v` (the O directive).  `indent` is the
// nesting level in spaces; `trailing` appends ",\n"; `suppress_indent`
// leaves out the leading spaces of the first line.  The text is bounded: a
// value whose printed form passes SVALUE_TEXT_LIMIT characters is cut there.
void svalue_to_string(const svalue *v, outbuf *out, int indent, int trailing, int suppress_indent);
void svalue_to_string(const svalue *v, std::string &out, int indent, int trailing,
                      int suppress_indent);
constexpr int SVALUE_TEXT_LIMIT = 65535;

// Where printf delivers its text: tell_object on this_player().  The
// connection layer installs its tell_object; until then the text goes to
// the object's catch_tell apply, which is what tell_object does for an
// object without a connection.
extern void (*printf_tell_object)(object *ob, const char *text);
