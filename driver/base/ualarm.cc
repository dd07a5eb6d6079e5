// A one-shot real-time timer in microseconds over setitimer().
#include "base/ualarm.h"

#include <sys/time.h>

int set_alarm_usec(unsigned long usecs) {
  itimerval t{};
  t.it_value.tv_sec = static_cast<time_t>(usecs / 1000000);
  t.it_value.tv_usec = static_cast<suseconds_t>(usecs % 1000000);
  return setitimer(ITIMER_REAL, &t, nullptr);
}
