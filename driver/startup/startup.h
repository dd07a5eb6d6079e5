// Start-up, the debug log, the allocator with its memory reserve, fatal errors
// and the ways of stopping the driver.  Every module reports operator-visible
// diagnostics through debug_message and allocates driver data with xalloc.
#pragma once

#include <csignal>
#include <cstddef>

// printf-style: appended to the debug log and echoed to standard error.
void debug_message(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Reports errno through debug_message; file may be null.
void debug_perror(const char *what, const char *file);
// Returns memory or does not return.
void *xalloc(std::size_t size);
[[noreturn]] void fatal(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// The driver's whole start-up; main() only calls this.
int driver_main(int argc, char **argv);

// The version text, "Tesmo <version>", written into buf (at least
// VERSION_TEXT_MAX bytes).
constexpr std::size_t VERSION_TEXT_MAX = 64;
void get_version(char *buf);

// Stopping: at the next pass of the main loop, now, or when the master agrees
// (memory is short).
void startshutdownTesmo();
[[noreturn]] void shutdownTesmo(int status);
void slow_shut_down(int minutes);

// Makes HUP an orderly stop from now on (the main loop calls this once it
// runs; before that HUP is fatal).
void set_hup_starts_shutdown();
// The handlers installed at the end of start-up.
void install_signal_handlers();

// The second pass over the arguments, before the banner: -D, -N and -m, then
// the configured mudlib directory unless -m gave one.  Returns whether the
// address server is wanted.  Exits with -1 on a bad flag or directory.
bool process_early_flags(int argc, char **argv);
// The third pass, once the master is loaded: -f, -e, -p, -c, -d, -t; any
// flag not known is fatal to start-up.
void process_master_flags(int argc, char **argv);

// Preloads what the master's epilog names.
void preload_objects(int e);

// A macro definition given with -D; newest first.
struct lpc_predef_t {
  const char *flag;
  lpc_predef_t *next;
};

extern long boot_time;
extern long current_time;
extern int e_flag;
extern int t_flag;
extern int comp_flag;
extern lpc_predef_t *lpc_predefs;
extern volatile sig_atomic_t Tesmo_is_being_shut_down;
extern volatile sig_atomic_t slow_shut_down_to_do;
extern int reserved_size;
extern char *reserved_area;
extern const char *default_fail_message;
constexpr int NUM_CONSTS = 5;
extern double consts[NUM_CONSTS];
