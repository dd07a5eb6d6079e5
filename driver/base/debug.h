// The debug log: every module reports operator-visible diagnostics here.
// Messages go to the log file and are echoed to standard error.
#pragma once

#include <string>

// printf-style: appended to the debug log and echoed to standard error.
void debug_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Reports errno through debug_message; file may be null.
void debug_perror(const char *what, const char *file);

// Supplies the configured "<log directory>/<file>" when the log is first
// opened (the configuration installs it); null means "debug.log" in the
// working directory.  Leading slashes are dropped from the result.
extern std::string (*debug_log_path_hook)();
