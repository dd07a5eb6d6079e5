// String utilities of the efun library: case changes, comparing, searching
// and replacing, repetition, pluralisation and colour-code substitution with
// wrapping.  The handlers (f_capitalize ... f_terminal_colour) are declared
// with every other handler by efuns/efun_table.h; this header gives the
// text-level helpers that other modules may call directly.
#pragma once

#include <string>
#include <string_view>

struct mapping;

// The plural (or third-person verb form) of a phrase; empty for "".
std::string pluralize_phrase(std::string_view phrase);

// Replaces the %^ tokens of text that are string-valued keys of the mapping
// and, with a wrap width (0: none), wraps the result at that width with
// indent spaces before every line after the first.  The result is cut to
// `limit` characters.
std::string terminal_colour_text(std::string_view text, mapping *codes, int wrap, int indent,
                                 int limit);
