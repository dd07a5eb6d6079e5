// The error-raising primitive.  error() formats an LPC run-time error and
// unwinds to the innermost error context; it never returns.  The machinery
// behind it (contexts, catch, traces) is interpreter/errors.h.
#pragma once

[[noreturn]] void error(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
