// A minimal error(): formats and keeps the text, then unwinds.
#include "interpreter/errors.h"

#include <cstdarg>
#include <cstdio>

namespace {
constexpr int ERROR_TEXT_MAX = 2047;
char error_text[ERROR_TEXT_MAX + 2];
}  // namespace

void error(const char *fmt, ...) {
  error_text[0] = '*';
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(error_text + 1, ERROR_TEXT_MAX + 1, fmt, ap);
  va_end(ap);
  throw lpc_error_unwind{};
}

const char *last_error_text() { return error_text; }
