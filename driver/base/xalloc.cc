// The allocator and its memory reserve.
#include "base/xalloc.h"

#include <cstdlib>

#include <unistd.h>

#include "base/fatal.h"

int reserved_size;
char *reserved_area;
volatile sig_atomic_t slow_shut_down_to_do;

namespace {
// Minutes of warning the master gets when the memory reserve is spent.
constexpr int SLOW_SHUTDOWN_MINUTES = 6;
// Set once an allocation has failed with no reserve left: the process is on
// its way out and must not start anything new.
volatile sig_atomic_t out_of_memory_for_good;
}  // namespace

void *xalloc(std::size_t size) {
  if (out_of_memory_for_good) std::exit(3);
  for (;;) {
    void *p = std::malloc(size ? size : 1);
    if (p) return p;
    if (!reserved_area) break;
    std::free(reserved_area);
    static const char freeing[] = "Temporarily out of MEMORY. Freeing reserve.\n";
    ssize_t ignored = write(1, freeing, sizeof freeing - 1);
    (void)ignored;
    reserved_area = nullptr;
    slow_shut_down_to_do = SLOW_SHUTDOWN_MINUTES;
  }
  out_of_memory_for_good = 1;
  fatal("Totally out of MEMORY.\n");
}