// The debug log: every module reports operator-visible diagnostics here.
// Messages go to the log file and are echoed to standard error.
#pragma once

// printf-style: appended to the debug log and echoed to standard error.
void debug_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Reports errno through debug_message; file may be null.
void debug_perror(const char *what, const char *file);
