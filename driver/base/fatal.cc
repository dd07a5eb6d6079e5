// Fatal errors.
#include "base/fatal.h"

#include <csignal>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "base/debug.h"

// Ends the process after logging the message and running the hook, if one is set.
void (*fatal_hook)(const char *text);

namespace {
constexpr std::size_t FATAL_TEXT_MAX = 2048;
volatile sig_atomic_t in_fatal;
}  // namespace

void fatal(const char *fmt, ...) {
  if (in_fatal) {
    debug_message("Fatal error while shutting down.  Aborting.\n");
  } else {
    // Set before logging and the hook, so a fatal error raised in either skips both instead of
    // recursing.
    in_fatal = 1;
    static char text[FATAL_TEXT_MAX];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    debug_message("******** FATAL ERROR: %s\nTesmo driver attempting to exit gracefully.\n", text);
    if (fatal_hook) fatal_hook(text);
  }
  // With default handling restored, abort() cannot enter an installed SIGABRT handler.
  std::signal(SIGABRT, SIG_DFL);
  std::signal(SIGILL, SIG_DFL);
  std::abort();
}
