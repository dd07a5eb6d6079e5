// The debug log, fatal errors, the signal handlers, the allocator's reserve,
// shutdown, and the clock/random/timer wrappers.  Anything that ends the
// process or depends on the log's first open runs in a death-test child.
#include "objects/backend.h"
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "efuns/efun_table.h"
#include "interpreter/interpret.h"
#include "base/clock.h"
#include "startup/rc.h"
#include "base/ualarm.h"

namespace {

// Checks process-level behaviour, mostly in death-test children. A child typically enters a
// scratch directory, names its debug log with use_log, performs one action and ends; the parent
// then judges the exit status or signal and the text on standard error. What the parent cannot
// see, such as the log's contents or a global, the child turns into its exit status. The remaining
// tests run in the test process itself, so those that change shared globals, signal masks or
// handlers put them back.
std::string read_file(const std::string &path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Moves the (child) process into a fresh scratch directory, where use_log()
// then puts the debug log.
std::string enter_scratch_dir() {
  std::string tmpl = testing::TempDir() + "startup_test_XXXXXX";
  // mkdtemp writes the final name over the X's, so it needs a writable array. A path too long for
  // the buffer loses its X's, and mkdtemp then fails.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%s", tmpl.c_str());
  // 99 is not a status that a test here expects, so a failed setup cannot pass for a result.
  if (!mkdtemp(buf) || chdir(buf) != 0) std::_Exit(99);
  return buf;
}

// Has to come before the child's first message, because that message opens the log. An empty file
// name selects debug.log.
void use_log(const char *dir, const char *file) {
  config_str[CFG_LOG_DIR] = dir;
  config_str[CFG_DEBUG_LOG_FILE] = file;
}

// In this style the child is a new run of the test binary that repeats the test up to its own
// EXPECT_EXIT, instead of a bare fork. Anything placed before that statement is therefore executed
// in the child as well.
void death_style() { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

}  // namespace

TEST(Version, NamesTheDriver) {
  char buf[VERSION_TEXT_MAX];
  get_version(buf);
  // rfind with position 0 can match only at the start, so this is a prefix test; the length check
  // below then asks for something after the six characters.
  EXPECT_EQ(std::string(buf).rfind("Tesmo ", 0), 0u) << buf;
  EXPECT_GT(std::strlen(buf), 6u);
}

TEST(DebugLogDeathTest, TruncatedAtFirstMessageThenAppended) {
  death_style();
  // Leading slashes are dropped, however many there are, so "///logs" is still the logs directory
  // below the scratch directory.
  const struct {
    const char *dir;
    const char *file;
    const char *path;  // where the log must be, relative to the scratch dir
  } cases[] = {
      {"logs", "", "logs/debug.log"},
      {"/logs", "driver.log", "logs/driver.log"},
      {"///logs", "", "logs/debug.log"},
  };
  // Each row needs its own child, since the truncation happens once per process. The stale text
  // must be gone after the first message, and the second must not remove the first.
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          enter_scratch_dir();
          if (mkdir("logs", 0755) != 0) std::_Exit(98);
          std::ofstream(c.path) << "stale text\n";
          use_log(c.dir, c.file);
          debug_message("first %d\n", 1);
          debug_message("second %s\n", "two");
          std::_Exit(read_file(c.path) == "first 1\nsecond two\n" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "^first 1\nsecond two\n$")
        << c.path;
  }
}

// The leading slash is dropped here too, so the log would belong in a "missing" directory inside
// the scratch directory, which was never created.
TEST(DebugLogDeathTest, UnopenableLogAborts) {
  death_style();
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log("/missing", "");
        debug_message("lost?\n");
      },
      testing::KilledBySignal(SIGABRT), "missing/debug.log: No such file or directory");
}

namespace {
// Uses up every descriptor, writes two messages, then frees one descriptor
// to read the log back.
bool log_survives_descriptor_exhaustion() {
  rlimit old;
  if (getrlimit(RLIMIT_NOFILE, &old) != 0) return false;
  // Lowering the soft limit to 32 makes the 64 attempts below certain to run out. The hard limit
  // stays as it was, so the old soft limit can be restored later.
  rlimit lim{32, old.rlim_max};
  if (setrlimit(RLIMIT_NOFILE, &lim) != 0) return false;
  int last = -1;
  for (int i = 0; i < 64; i++) {
    int fd = open("/dev/null", O_RDONLY);
    if (fd < 0) break;
    last = fd;
  }
  // Confirms that the setup worked: at least one open succeeded, and now another one fails.
  // Otherwise the messages would be written under ordinary conditions and prove nothing.
  if (last < 0 || open("/dev/null", O_RDONLY) >= 0) return false;
  // This first message has to open the log while no descriptor is free; the second must land
  // behind it in the same file.
  debug_message("one\n");
  debug_message("two\n");
  // The descriptors stay open; it is the higher limit that lets read_file open the log again.
  setrlimit(RLIMIT_NOFILE, &old);
  return read_file("debug.log") == "one\ntwo\n";
}
}  // namespace

TEST(DebugLogDeathTest, MovesOntoStandardOutputWhenDescriptorsRunOut) {
  death_style();
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        std::_Exit(log_survives_descriptor_exhaustion() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^one\ntwo\n$");
}

// errno is set directly before each call, because other library calls may change it. The second
// call passes no file name, and the report then leaves that field out.
TEST(DebugLogDeathTest, SystemErrorReports) {
  death_style();
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        errno = ENOENT;
        debug_perror("open", "some/file");
        errno = EACCES;
        debug_perror("unlink", nullptr);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0),
      "^System Error: open:some/file:No such file or directory\n"
      "System Error: unlink:Permission denied\n$");
}

TEST(FatalDeathTest, WritesTheMessageAndAborts) {
  death_style();
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        fatal("boom %d", 7);
      },
      testing::KilledBySignal(SIGABRT),
      "^\\*\\*\\*\\*\\*\\*\\*\\* FATAL ERROR: boom 7\n"
      "Tesmo driver attempting to exit gracefully\\.\n$");
}

TEST(SignalsDeathTest, FatalSignals) {
  death_style();
  // Whatever the signal was, the process must end by SIGABRT, with the message naming the original
  // cause. The SIGABRT row checks that its handler reports first and that the process still dies
  // by the same signal.
  const struct {
    int sig;
    const char *message;
  } cases[] = {
      {SIGTERM, "Process terminated"},
      {SIGINT, "Process interrupted"},
      {SIGHUP, "Hangup!"},
      {SIGSEGV, "Segmentation fault"},
      {SIGBUS, "Bus error"},
      {SIGILL, "Illegal instruction"},
      {SIGABRT, "Aborted\\(IOT\\)"},
  };
  // raise returns only after the handler has run, so the _Exit(1) behind it exposes a handler that
  // comes back.
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          enter_scratch_dir();
          use_log(".", "");
          install_signal_handlers();
          raise(c.sig);
          std::_Exit(1);
        },
        testing::KilledBySignal(SIGABRT), std::string("FATAL ERROR: ") + c.message + "\n")
        << c.message;
  }
}

TEST(SignalsDeathTest, SignalsThatDoNotEndTheProcess) {
  // Status 1 means that USR2 did not cut eval_cost from 1000 to 1, and status 2 that HUP did not
  // set the shutdown flag. The order matters for HUP: before set_hup_starts_shutdown it is fatal,
  // as the previous test shows.
  death_style();
  // USR2 spends the evaluation budget; a FPE sent by kill is ignored; after
  // the main loop starts, HUP asks for an orderly stop.
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        install_signal_handlers();
        eval_cost = 1000;
        raise(SIGUSR2);
        if (eval_cost != 1) std::_Exit(1);
        raise(SIGFPE);
        set_hup_starts_shutdown();
        raise(SIGHUP);
        std::_Exit(Tesmo_is_being_shut_down ? 0 : 2);
      },
      testing::ExitedWithCode(0), "^$");
}

// A process passes on just the low eight bits of its exit status, so exit(-1) arrives as 255.
// Later tests that expect 255 rely on the same rule.
TEST(SignalsDeathTest, Usr1ExitsWithMinusOne) {
  death_style();
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        install_signal_handlers();
        raise(SIGUSR1);
        std::_Exit(1);
      },
      testing::ExitedWithCode(255), "^Received SIGUSR1, calling exit\\(-1\\)\n$");
}

namespace {
// Forks a child that exits at once, waits for SIGCHLD, and tells whether the
// handler has already reaped the child.
bool child_was_reaped() {
  sigset_t chld;
  sigset_t old;
  sigemptyset(&chld);
  sigaddset(&chld, SIGCHLD);
  // SIGCHLD is blocked before the fork, so a child that ends at once leaves it pending. Unblocked,
  // the signal could be handled before sigsuspend starts, and the wait might never end.
  sigprocmask(SIG_BLOCK, &chld, &old);
  pid_t pid = fork();
  // _exit leaves without running exit handlers or flushing stdio buffers copied from the parent.
  if (pid == 0) _exit(0);
  sigset_t wait_mask = old;
  // Removes SIGCHLD in case the inherited mask already blocked it, since the wait would then hang.
  sigdelset(&wait_mask, SIGCHLD);
  sigsuspend(&wait_mask);  // returns after the handler has run
  int status;
  // ECHILD means that there is no such child left to wait for, so the handler has collected it. An
  // unreaped child would make waitpid return its pid instead.
  return waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}
}  // namespace

TEST(SignalsDeathTest, ChildrenAreReaped) {
  death_style();
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        install_signal_handlers();
        std::_Exit(child_was_reaped() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(AllocatorDeathTest, ExhaustionFreesTheReserveThenIsFatal) {
  // The fresh run matters here: the sanitizer reads ASAN_OPTIONS when a process starts, so a child
  // that was merely forked would not notice the setting.
  death_style();
  // The sanitizer's allocator must report failure instead of stopping.
  setenv("ASAN_OPTIONS", "allocator_may_return_null=1", 1);
  // With a 64-bit size_t this is 2^62 - 1 bytes. Giving back a reserve of 4096 bytes cannot make
  // room for that, so the first child must end like the second, which has no reserve.
  const std::size_t impossible = SIZE_MAX / 4;
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        reserved_area = static_cast<char *>(xalloc(4096));
        xalloc(impossible);
        std::_Exit(1);
      },
      testing::KilledBySignal(SIGABRT), "FATAL ERROR: Totally out of MEMORY\\.\n");
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        reserved_area = nullptr;
        xalloc(impossible);
        std::_Exit(1);
      },
      testing::KilledBySignal(SIGABRT), "FATAL ERROR: Totally out of MEMORY\\.\n");
}

TEST(Allocator, ReturnsUsableMemory) {
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4096}}) {
    char *p = static_cast<char *>(xalloc(size));
    ASSERT_NE(p, nullptr);
    // A request for 0 bytes must still yield one writable byte, so that size is tested with a
    // length of 1.
    std::memset(p, 'x', size ? size : 1);
    std::free(p);
  }
}

TEST(ShutdownDeathTest, ClosesPortsAndExitsWithTheStatus) {
  death_style();
  // The read end of a pipe takes the place of a listening socket, as a real descriptor for the
  // shutdown to work on. shutdownTesmo must not return, or the death test fails.
  const int statuses[] = {0, 5};
  for (int status : statuses) {
    EXPECT_EXIT(
        {
          enter_scratch_dir();
          use_log(".", "");
          int fds[2];
          if (pipe(fds) != 0) std::_Exit(97);
          external_port[0].fd = fds[0];
          shutdownTesmo(status);
        },
        testing::ExitedWithCode(status), "^closed external ports\n$");
  }
}

TEST(ShutdownDeathTest, ShutdownEfunExitsWithItsStatus) {
  death_style();
  // An argument is pushed only when num_arg is 1, so the stack agrees with st_num_arg. The rows
  // cover no argument, which means status 0, a status of 5, and an explicit 0.
  const struct {
    int num_arg;
    int status;
  } cases[] = {{0, 0}, {1, 5}, {1, 0}};
  for (const auto &c : cases) {
    EXPECT_EXIT(
        {
          enter_scratch_dir();
          use_log(".", "");
          if (c.num_arg) push_number(c.status);
          st_num_arg = c.num_arg;
          f_shutdown();
        },
        testing::ExitedWithCode(c.status), "^closed external ports\n$");
  }
}

TEST(Shutdown, SlowShutdownWithoutMasterDoesNothing) {
  // The flag is global to the test process, so it is cleared here and again at the end. The first
  // check depends on no master being loaded.
  Tesmo_is_being_shut_down = 0;
  slow_shut_down(6);
  EXPECT_EQ(Tesmo_is_being_shut_down, 0);
  startshutdownTesmo();
  EXPECT_EQ(Tesmo_is_being_shut_down, 1);
  Tesmo_is_being_shut_down = 0;
}

TEST(Port, RandomNumbersStayInRange) {
  init_random(12345);
  // A range of 1 or less leaves 0 as the one possible result. Above that, the largest value is n -
  // 1.
  const struct {
    long n;
    long max;
  } cases[] = {{-5, 0}, {0, 0}, {1, 0}, {3, 2}, {1000000, 999999}};
  for (const auto &c : cases) {
    std::set<long> seen;
    for (int i = 0; i < 300; i++) {
      long r = random_number(c.n);
      ASSERT_GE(r, 0) << c.n;
      ASSERT_LE(r, c.max) << c.n;
      seen.insert(r);
    }
    if (c.n == 3) {
      // 300 draws miss one of three values with a chance of roughly 3 * (2/3)^300, and the fixed
      // seed makes the outcome repeatable.
      EXPECT_EQ(seen.size(), 3u);
    }
  }
  // The generator is seeded: the same seed repeats the sequence.
  init_random(99);
  // The range of 2^30 makes it very unlikely that two unrelated draws agree by chance.
  long a = random_number(1 << 30);
  init_random(99);
  EXPECT_EQ(random_number(1 << 30), a);
}

TEST(Port, MicrosecondClockMovesForward) {
  init_usec_clock();
  int s1, u1, s2, u2;
  get_usec_clock(&s1, &u1);
  get_usec_clock(&s2, &u2);
  EXPECT_GE(s1, 0);
  EXPECT_GE(u1, 0);
  EXPECT_LT(u1, 1000000);
  EXPECT_LT(u2, 1000000);
  // Two readings may fall into the same microsecond, so equality is allowed. The sum needs long
  // long, because a 32-bit int would overflow after about 2147 seconds.
  EXPECT_GE(static_cast<long long>(s2) * 1000000 + u2, static_cast<long long>(s1) * 1000000 + u1);
}

TEST(Port, TimeStringEndsInNewline) {
  // The text for time 0 depends on the time zone, so just its shape is checked.
  std::string s = time_string(0);
  ASSERT_FALSE(s.empty());
  EXPECT_EQ(s.back(), '\n');
  EXPECT_GT(get_current_time(), 0);
}

namespace {
// volatile sig_atomic_t is the type that a signal handler may portably write and the interrupted
// code may then read.
volatile sig_atomic_t alarm_seen;
void on_alarm(int) { alarm_seen = 1; }
}  // namespace

TEST(Timer, OneShotAlarmIsDelivered) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = on_alarm;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGALRM, &sa, &old);
  sigset_t alrm, prev;
  sigemptyset(&alrm);
  sigaddset(&alrm, SIGALRM);
  // Blocked before the alarm is set: otherwise the signal could arrive between the test of
  // alarm_seen and sigsuspend, and the loop would wait for an alarm already spent. The loop itself
  // is needed because other signals also end sigsuspend.
  sigprocmask(SIG_BLOCK, &alrm, &prev);
  alarm_seen = 0;
  ASSERT_EQ(set_alarm_usec(1000), 0);
  sigset_t wait_mask = prev;
  sigdelset(&wait_mask, SIGALRM);
  while (!alarm_seen) sigsuspend(&wait_mask);
  sigprocmask(SIG_SETMASK, &prev, nullptr);
  EXPECT_EQ(alarm_seen, 1);
  EXPECT_EQ(set_alarm_usec(0), 0);
  // The handler is replaced after the timer has been dealt with, since the default action of
  // SIGALRM ends the process.
  sigaction(SIGALRM, &old, nullptr);
}

namespace {
// Builds an argc and argv pair as main would receive it, with a program name in front, so args[1]
// is the first flag. ptrs points into the strings of args, so a copy of this object would still
// refer to the original's text.
struct argv_builder {
  std::vector<std::string> args;
  std::vector<char *> ptrs;
  explicit argv_builder(std::initializer_list<const char *> list) {
    args.push_back("driver");
    for (const char *a : list) args.push_back(a);
    // The pointers are collected in a second pass, because args may move its strings while it
    // grows.
    for (std::string &a : args) ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
  }
  int argc() const { return static_cast<int>(args.size()); }
  char **argv() { return ptrs.data(); }
};
}  // namespace

TEST(CommandLine, FlagsActedOnOnceTheMasterIsLoaded) {
  const struct {
    std::initializer_list<const char *> args;
    int e, t, comp, port;
  } cases[] = {
      {{"cfg"}, 0, 0, 0, 4000},
      {{"-e", "cfg", "-e"}, 2, 0, 0, 4000},
      {{"-t"}, 0, 1, 0, 4000},
      {{"-c"}, 0, 0, 1, 4000},
      {{"-c", "-c"}, 0, 0, 2, 4000},
      {{"-p5000"}, 0, 0, 0, 5000},
      {{"-y", "-Dx", "-N", "-m/x", "other"}, 0, 0, 0, 4000},  // handled earlier or ignored
  };
  for (const auto &c : cases) {
    // The flags are counters, as the row with two -e expects 2, so they must start from 0 for each
    // row. The port is reset too, which lets a row without -p show that 4000 is left alone.
    e_flag = t_flag = comp_flag = 0;
    external_port[0] = port_def{PORT_BINARY, 4000, -1};
    argv_builder a(c.args);
    process_master_flags(a.argc(), a.argv());
    EXPECT_EQ(e_flag, c.e) << a.args[1];
    EXPECT_EQ(t_flag, c.t) << a.args[1];
    EXPECT_EQ(comp_flag, c.comp) << a.args[1];
    EXPECT_EQ(external_port[0].port, c.port) << a.args[1];
    EXPECT_EQ(external_port[0].kind, PORT_BINARY) << "-p keeps the kind";
  }
  e_flag = t_flag = comp_flag = 0;
  external_port[0] = port_def{PORT_UNUSED, 0, -1};
}

TEST(CommandLineDeathTest, MasterPassMessages) {
  death_style();
  // -d acts as -c, after saying so in the debug log.
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        argv_builder a({"-d"});
        comp_flag = 0;
        process_master_flags(a.argc(), a.argv());
        std::_Exit(comp_flag == 1 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^Driver must be compiled with DEBUG on to use -d\\.\n$");
  // Flags are taken in order: -e is accepted, then -q ends the process before -t is reached.
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        argv_builder a({"-e", "-q", "-t"});
        process_master_flags(a.argc(), a.argv());
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "^Unknown flag: -q\n$");
  // Without a master there is nobody to hand -f to: nothing happens.
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        argv_builder a({"-fboot", "-fshutdown"});
        process_master_flags(a.argc(), a.argv());
        std::_Exit(Tesmo_is_being_shut_down ? 1 : 0);
      },
      testing::ExitedWithCode(0), "^$");
}

TEST(CommandLineDeathTest, EarlyFlags) {
  // In the first child the list must read "TWO=2", then "ONE", then end, although ONE came first
  // on the command line. The -m string is a temporary, which is enough because argv_builder copies
  // it before the statement ends.
  death_style();
  // -D definitions are kept newest first; -N turns the address server off.
  EXPECT_EXIT(
      {
        std::string dir = enter_scratch_dir();
        argv_builder a({"-DONE", "cfg", "-DTWO=2", "-N", ("-m" + dir).c_str()});
        bool addr = process_early_flags(a.argc(), a.argv());
        bool ok = !addr && lpc_predefs && std::strcmp(lpc_predefs->flag, "TWO=2") == 0 &&
                  lpc_predefs->next && std::strcmp(lpc_predefs->next->flag, "ONE") == 0 &&
                  !lpc_predefs->next->next;
        std::_Exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
  // Without -N the result is true. No -m is given either, so the directory comes from the
  // configuration.
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        config_str[CFG_MUD_LIB_DIR] = ".";
        argv_builder a({"cfg"});
        std::_Exit(process_early_flags(a.argc(), a.argv()) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "^$");
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        config_str[CFG_MUD_LIB_DIR] = "not_there";
        argv_builder a({"cfg"});
        process_early_flags(a.argc(), a.argv());
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "^Bad mudlib directory: not_there\n$");
  // The definition before it is valid, so the complaint concerns the bare -D, which has no name
  // after it.
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        argv_builder a({"-Dok", "-D", "cfg"});
        process_early_flags(a.argc(), a.argv());
        std::_Exit(0);
      },
      testing::ExitedWithCode(255), "^Illegal flag syntax: -D\n$");
}

// preload_objects must return normally and print nothing; the child then reaches _Exit(0).
TEST(PreloadDeathTest, NothingIsPreloadedWithoutAMaster) {
  death_style();
  EXPECT_EXIT(
      {
        enter_scratch_dir();
        use_log(".", "");
        preload_objects(1);
        std::_Exit(0);
      },
      testing::ExitedWithCode(0), "^$");
}
