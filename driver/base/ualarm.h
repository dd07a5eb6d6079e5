// The real-time interval timer that paces the heart-beat pass: it delivers
// SIGALRM once, after the given number of microseconds.
#pragma once

// Arms the timer for one expiry after `usecs` microseconds (0 disarms it).
// Returns 0, or -1 with errno set.
int set_alarm_usec(unsigned long usecs);
