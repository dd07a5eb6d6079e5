// The loop's poller over epoll.  The interest of every descriptor is cached,
// so a pass that declares the same interest as the last one makes no system
// call; readiness is kept per descriptor with the number of the wait that
// reported it, so nothing has to be cleared between waits.
//
// A pipe of the poller's own is always watched: poller_wake (safe in signal
// handlers) writes to it, so a signal that arrives just before the wait
// starts still ends it at once instead of being noticed 60 seconds later.
#include "net/poller.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <vector>

#include "base/debug.h"
#include "base/fatal.h"

unsigned long poller_interest_changes = 0;

namespace {

constexpr uint8_t WANT_READ = 1;
constexpr uint8_t WANT_WRITE = 2;
// Events taken from the kernel per epoll_wait; more ready descriptors are
// reported by the next wait.
constexpr int MAX_EVENTS_PER_WAIT = 1024;

struct fd_state {
  uint8_t interest = 0;  // as registered with epoll (0: not registered)
  uint8_t ready = 0;     // WANT_* bits, valid when ready_wait == wait_number
  uint32_t ready_wait = 0;
};

struct poller_state {
  int epfd = -1;
  int wake_read = -1;
  int wake_write = -1;
  uint32_t wait_number = 1;
  std::vector<fd_state> fds;
  std::vector<epoll_event> events;
  std::vector<int> ready;  // the descriptors of the last wait's report
} P;

uint32_t epoll_mask(uint8_t interest) {
  uint32_t m = 0;
  if (interest & WANT_READ) m |= EPOLLIN | EPOLLPRI;
  if (interest & WANT_WRITE) m |= EPOLLOUT;
  return m;
}

void drain_wake_pipe() {
  char buf[64];
  while (read(P.wake_read, buf, sizeof buf) > 0) {
  }
}

fd_state *state_of(int fd) {
  if (fd < 0 || static_cast<size_t>(fd) >= P.fds.size()) return nullptr;
  return &P.fds[static_cast<size_t>(fd)];
}

}  // namespace

void poller_init() {
  if (P.epfd >= 0) return;
  P.epfd = epoll_create1(EPOLL_CLOEXEC);
  if (P.epfd < 0) fatal("epoll_create1: cannot create the loop's poller");
  int pipefd[2];
  if (pipe2(pipefd, O_NONBLOCK | O_CLOEXEC) != 0)
    fatal("pipe2: cannot create the poller's wake-up pipe");
  P.wake_read = pipefd[0];
  P.wake_write = pipefd[1];
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = P.wake_read;
  if (epoll_ctl(P.epfd, EPOLL_CTL_ADD, P.wake_read, &ev) != 0)
    fatal("epoll_ctl: cannot watch the poller's wake-up pipe");
  P.events.resize(MAX_EVENTS_PER_WAIT);
}

void poller_set(int fd, bool want_read, bool want_write) {
  if (fd < 0) return;
  poller_init();
  if (static_cast<size_t>(fd) >= P.fds.size()) P.fds.resize(static_cast<size_t>(fd) + 1);
  fd_state &s = P.fds[static_cast<size_t>(fd)];
  uint8_t want = static_cast<uint8_t>((want_read ? WANT_READ : 0) | (want_write ? WANT_WRITE : 0));
  if (want == s.interest) return;
  epoll_event ev{};
  ev.events = epoll_mask(want);
  ev.data.fd = fd;
  ++poller_interest_changes;
  int op = want == 0 ? EPOLL_CTL_DEL : s.interest == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD;
  if (epoll_ctl(P.epfd, op, fd, &ev) != 0) {
    // A descriptor closed behind the poller's back is gone from epoll
    // already; one that epoll refuses (a plain file) is never reported.
    if (op == EPOLL_CTL_MOD && errno == ENOENT && epoll_ctl(P.epfd, EPOLL_CTL_ADD, fd, &ev) == 0) {
      s.interest = want;
      return;
    }
    if (op != EPOLL_CTL_DEL) debug_perror("poller_set: epoll_ctl", nullptr);
    s.interest = 0;
    return;
  }
  s.interest = want;
}

void poller_remove(int fd) {
  fd_state *s = state_of(fd);
  if (!s) return;
  if (s->interest) epoll_ctl(P.epfd, EPOLL_CTL_DEL, fd, nullptr);
  *s = fd_state{};
}

int poller_wait(int timeout_ms) {
  poller_init();
  ++P.wait_number;
  P.ready.clear();
  int n = epoll_wait(P.epfd, P.events.data(), MAX_EVENTS_PER_WAIT, timeout_ms);
  if (n < 0) {
    if (errno != EINTR) debug_perror("poller_wait: epoll_wait", nullptr);
    return 0;
  }
  int ready = 0;
  for (int i = 0; i < n; i++) {
    const epoll_event &ev = P.events[static_cast<size_t>(i)];
    if (ev.data.fd == P.wake_read) {
      drain_wake_pipe();
      continue;
    }
    fd_state *s = state_of(ev.data.fd);
    if (!s) continue;
    uint8_t r = 0;
    // Errors and hang-ups are reported as readiness for what is watched, so
    // that the read or write that follows sees them.
    if (ev.events & (EPOLLIN | EPOLLPRI | EPOLLHUP | EPOLLERR)) r |= s->interest & WANT_READ;
    if (ev.events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) r |= s->interest & WANT_WRITE;
    if (!r) continue;
    s->ready = r;
    s->ready_wait = P.wait_number;
    P.ready.push_back(ev.data.fd);
    ++ready;
  }
  return ready;
}

bool poller_readable(int fd) {
  const fd_state *s = state_of(fd);
  return s && s->ready_wait == P.wait_number && (s->ready & WANT_READ);
}

bool poller_writable(int fd) {
  const fd_state *s = state_of(fd);
  return s && s->ready_wait == P.wait_number && (s->ready & WANT_WRITE);
}

const int *poller_ready_fds(int *count) {
  *count = static_cast<int>(P.ready.size());
  return P.ready.data();
}

void poller_wake() {
  if (P.wake_write < 0) return;
  int saved = errno;
  char c = 0;
  ssize_t ignored = write(P.wake_write, &c, 1);
  (void)ignored;
  errno = saved;
}
