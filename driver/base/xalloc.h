// The driver's allocator and its memory reserve.  xalloc never returns null:
// when memory runs out it frees the reserve once (and asks for a slow
// shutdown); with no reserve left the failure is fatal.
#pragma once

#include <csignal>
#include <cstddef>

// Returns memory or does not return.
void *xalloc(std::size_t size);

// The reserve: allocated at start-up, given back on the first failure.
extern int reserved_size;
extern char *reserved_area;
// Minutes of warning for the master once the reserve is spent; the main
// loop starts the slow shutdown when it finds this non-zero.
extern volatile sig_atomic_t slow_shut_down_to_do;
