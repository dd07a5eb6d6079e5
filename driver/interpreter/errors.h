// Raising LPC run-time errors.  error() formats the message printf-style and
// unwinds to the innermost error context by throwing lpc_error_unwind; the
// error contexts catch it and restore the stacks before anything else runs.
#pragma once

// Thrown by error() and its variants; carries nothing, the pending error lives
// in the interpreter's globals.
struct lpc_error_unwind {};

[[noreturn]] void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The text of the most recent error(), with its leading "*" (for tests and for
// the error handler until the error contexts exist).
const char *last_error_text();
