// Start-up, the debug log, the allocator, fatal errors and shutdown.
#include "startup/startup.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

void debug_message(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

void debug_perror(const char *what, const char *file) {
  const char *err = std::strerror(errno);
  if (file)
    debug_message("System Error: %s:%s:%s\n", what, file, err);
  else
    debug_message("System Error: %s:%s\n", what, err);
}

void *xalloc(std::size_t size) {
  void *p = std::malloc(size ? size : 1);
  if (!p) fatal("Out of memory");
  return p;
}

void fatal(const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  std::fputc('\n', stderr);
  std::abort();
}

int driver_main(int, char **) {
  std::fprintf(stderr, "Tesmo: start-up is not built yet\n");
  return -1;
}
