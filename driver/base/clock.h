// Wrappers over the host's clocks and random-number generator, so that the
// rest of the driver asks for "now", elapsed microseconds or a random number
// in one way.
#pragma once

// The time the driver started, and "now" as the main loop last read it.
extern long boot_time;
extern long current_time;

// Seconds since the epoch.
long get_current_time();
// The time as ctime() writes it, ending in a newline; a static buffer.
const char *time_string(long t);

// Starts the microsecond clock read by get_usec_clock (time_expression and
// the timing efuns).  The clock is monotonic: only differences mean anything.
void init_usec_clock();
// Seconds and microseconds since init_usec_clock.
void get_usec_clock(int *sec, int *usec);

// The process's own CPU time (user + system).
void get_cpu_times(unsigned long *secs, unsigned long *usecs);

// Seeds the 48-bit generator.
void init_random(long seed);
// A uniformly drawn number from 0 to n - 1; 0 when n <= 0.
long random_number(long n);
