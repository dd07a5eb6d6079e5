// Start-up, the debug log, the allocator with its memory reserve, fatal errors
// and the ways of stopping the driver.  Every module reports operator-visible
// diagnostics through debug_message and allocates driver data with xalloc.
#pragma once

#include <cstddef>

// printf-style: appended to the debug log and echoed to standard error.
void debug_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Reports errno through debug_message; file may be null.
void debug_perror(const char *what, const char *file);
// Returns memory or does not return.
void *xalloc(std::size_t size);
[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The driver's whole start-up; main() only calls this.
int driver_main(int argc, char **argv);
