// The loop's wait for descriptors: interest in reading and writing per
// descriptor, one wait with a timeout, then readiness queries answered from
// that wait.  Interest stays as set until changed; setting the same interest
// again costs nothing.  Descriptors of any number are supported.
#pragma once

void poller_init();
// Declares what the next waits watch on fd (both false: watch nothing).
void poller_set(int fd, bool want_read, bool want_write);
// Forgets fd entirely; call before closing it.
void poller_remove(int fd);
// Waits up to timeout_ms (0: poll, -1: forever); returns the number of ready
// descriptors, 0 on timeout or when a signal interrupted the wait.
int poller_wait(int timeout_ms);
// Readiness reported by the last poller_wait.
bool poller_readable(int fd);
bool poller_writable(int fd);
// The descriptors the last poller_wait reported ready, so that a caller with
// many descriptors need not ask about each; *count receives their number.
const int *poller_ready_fds(int *count);
// Interest changes handed to the kernel so far (a statistic).
extern unsigned long poller_interest_changes;
// Ends the current or the next wait at once; safe to call from a signal
// handler (the timer and the hang-up signal use it).
void poller_wake();
