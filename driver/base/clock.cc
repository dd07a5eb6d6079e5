// Clocks and the random-number generator of the host.
#include "base/clock.h"

#include <cstdlib>
#include <ctime>

#include <sys/resource.h>

long boot_time;
long current_time;

namespace {
timespec usec_clock_base;
}  // namespace

long get_current_time() { return static_cast<long>(std::time(nullptr)); }

const char *time_string(long t) {
  std::time_t tt = static_cast<std::time_t>(t);
  const char *s = std::ctime(&tt);
  return s ? s : "(unknown time)\n";
}

void init_usec_clock() { clock_gettime(CLOCK_MONOTONIC, &usec_clock_base); }

void get_usec_clock(int *sec, int *usec) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long s = now.tv_sec - usec_clock_base.tv_sec;
  long ns = now.tv_nsec - usec_clock_base.tv_nsec;
  if (ns < 0) {
    ns += 1000000000L;
    s--;
  }
  *sec = static_cast<int>(s);
  *usec = static_cast<int>(ns / 1000);
}

void get_cpu_times(unsigned long *secs, unsigned long *usecs) {
  rusage ru;
  if (getrusage(RUSAGE_SELF, &ru) != 0) {
    *secs = *usecs = 0;
    return;
  }
  unsigned long s = static_cast<unsigned long>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec);
  unsigned long us = static_cast<unsigned long>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
  *secs = s + us / 1000000;
  *usecs = us % 1000000;
}

void init_random(long seed) { srand48(seed); }

long random_number(long n) {
  if (n <= 0) return 0;
  // drand48 is uniform on [0, 1); scaling keeps every residue equally likely
  // for any n the LPC side can ask for (below 2^31).
  long r = static_cast<long>(drand48() * static_cast<double>(n));
  return r < n ? r : n - 1;
}
