// The loop's poller over real descriptors: readiness for what is watched
// only, interest changed and dropped, and descriptors above 1023.
#include "net/poller.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct pipe_pair {
  int r = -1, w = -1;
  pipe_pair() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      r = fds[0];
      w = fds[1];
    }
  }
  ~pipe_pair() {
    for (int fd : {r, w}) {
      if (fd < 0) continue;
      poller_remove(fd);
      close(fd);
    }
  }
  void put() { ASSERT_EQ(write(w, "x", 1), 1); }
  // Moves the read end to the first free descriptor at or above `at`.
  bool move_read_end(int at) {
    int fd = fcntl(r, F_DUPFD_CLOEXEC, at);
    if (fd < 0) return false;
    close(r);
    r = fd;
    return true;
  }
};

TEST(Poller, ReportsOnlyWhatIsWatched) {
  pipe_pair p;
  ASSERT_GE(p.r, 0);
  poller_set(p.r, true, false);
  EXPECT_EQ(poller_wait(0), 0);
  EXPECT_FALSE(poller_readable(p.r));
  p.put();
  EXPECT_EQ(poller_wait(0), 1);
  EXPECT_TRUE(poller_readable(p.r));
  EXPECT_FALSE(poller_writable(p.r));
  // Setting the same interest again changes nothing and costs no call.
  unsigned long changes = poller_interest_changes;
  poller_set(p.r, true, false);
  EXPECT_EQ(poller_interest_changes, changes);
  EXPECT_EQ(poller_wait(0), 1);
  EXPECT_TRUE(poller_readable(p.r));
}

TEST(Poller, InterestChangedAndDropped) {
  pipe_pair p;
  ASSERT_GE(p.r, 0);
  poller_set(p.w, false, true);
  poller_set(p.r, true, false);
  p.put();
  EXPECT_EQ(poller_wait(0), 2);
  EXPECT_TRUE(poller_writable(p.w));
  EXPECT_FALSE(poller_readable(p.w));
  EXPECT_TRUE(poller_readable(p.r));
  // No interest: the readable end is no longer reported, and the answers of
  // the last wait are gone with the next one.
  poller_set(p.r, false, false);
  poller_set(p.w, false, false);
  EXPECT_EQ(poller_wait(0), 0);
  EXPECT_FALSE(poller_readable(p.r));
  EXPECT_FALSE(poller_writable(p.w));
  poller_set(p.r, true, false);
  EXPECT_EQ(poller_wait(0), 1);
  poller_remove(p.r);
  EXPECT_EQ(poller_wait(0), 0);
  EXPECT_FALSE(poller_readable(p.r));
}

TEST(Poller, DescriptorsAbove1023) {
  rlimit lim{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
  constexpr rlim_t WANTED = 4200;
  if (lim.rlim_cur < WANTED) {
    rlimit raised = lim;
    raised.rlim_cur = lim.rlim_max < WANTED ? lim.rlim_max : WANTED;
    setrlimit(RLIMIT_NOFILE, &raised);
  }
  pipe_pair low, high;
  ASSERT_GE(high.r, 0);
  if (!high.move_read_end(4000)) GTEST_SKIP() << "no descriptor above 4000 allowed here";
  ASSERT_GE(high.r, 4000);
  poller_set(low.r, true, false);
  poller_set(high.r, true, false);
  high.put();
  EXPECT_EQ(poller_wait(0), 1);
  EXPECT_TRUE(poller_readable(high.r));
  EXPECT_FALSE(poller_readable(low.r));
}

}  // namespace
