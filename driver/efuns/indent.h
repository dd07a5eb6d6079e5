// The editor's LPC indenter: an operator-precedence pass over the tokens of
// each line decides how far the line's first token is indented.  It works on
// a list of lines and reports through a message routine; the editor's I
// command is its only user.
#pragma once

#include <string>
#include <vector>

// The nesting stack holds this many entries above its bottom marker.
constexpr int INDENT_STACK_SIZE = 1023;
// A re-indented line holds at most this many characters.
constexpr int INDENT_MAX_LINE = 2047;

// Re-indents every line in place with the given shiftwidth, sending
// "Indenting entire code...\n" first and "Indentation complete.\n" at the end.
// At the first line with an error the message for it and
// "Indentation halted.\n" are sent and -1 is returned: the lines before it
// keep their new indentation, it and the lines after it are left as they
// were.  Returns 0 otherwise.
int indent_code(std::vector<std::string> &lines, int shiftwidth, void (*say)(const char *text));
