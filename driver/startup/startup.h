// Start-up and the ways of stopping the driver: the top floor.  The debug
// log, the allocator, fatal and the clocks are in base/.
#pragma once

#include <csignal>
#include <cstddef>

#include "base/clock.h"
#include "base/debug.h"
#include "base/fatal.h"
#include "base/xalloc.h"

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

extern int e_flag;
extern lpc_predef_t *lpc_predefs;
