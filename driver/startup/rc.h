// The configuration file's reader, which fills the tables of base/config.h
// once at start-up, and get_config(), through which LPC code reads them.
#pragma once

#include <string>

#include "base/config.h"

// Longest configuration line accepted, counting its newline.
constexpr int CONFIG_MAX_LINE = 120;

// Reads the configuration file and fills the tables.  On any error it writes
// the message to standard error and ends the process with status -1.
void set_defaults(const char *path);

// The reader behind set_defaults, which neither prints nor exits: everything
// set_defaults would print on standard error (notes, warnings and the error)
// is appended to `messages`, in order.  Returns true when the configuration
// is complete; false after an error (the tables are then not to be used).
// `fallback_dir` is where the file is looked for when `path` does not open.
bool read_config(const char *path, const char *fallback_dir, std::string &messages);

// Efun get_config(int index): string slots 0..13 as constant strings that
// refer to the configuration's own storage, integer slots as 14..35; any other
// index raises "Bad argument to get_config()\n".
void f_get_config();
