// Fatal errors: the message goes to the debug log, then the driver aborts.
#pragma once

[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Called once, after the message, to report what the driver was doing and to
// give the master its crash(); start-up installs it.  A fatal error raised
// while it runs aborts at once.
extern void (*fatal_hook)(const char *text);
