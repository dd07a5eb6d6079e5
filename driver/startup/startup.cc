// Start-up, signals and shutdown.
//
// Start-up runs in a fixed order: configuration, tables, the mudlib
// directory, the banner (the first write to the debug log), the two
// privileged objects, the master's flags, preloading, signal handlers and the
// main loop.  Until the debug log's place is known (the mudlib directory has
// been entered), failures go to standard error only.
#include "startup/startup.h"

#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/clock.h"
#include "bytecode/instrs.h"
#include "compiler/compiler.h"
#include "compiler/lex.h"
#include "compiler/lex_cpp.h"
#include "efuns/efun_table.h"
#include "efuns/file.h"
#include "interpreter/errors.h"
#include "interpreter/interpret.h"
#include "lpc_to_c/link.h"
#include "net/addr_server.h"
#include "net/comm.h"
#include "net/poller.h"
#include "objects/backend.h"
#include "objects/binaries.h"
#include "net/socket_efuns.h"
#include "objects/saved.h"
#include "objects/simul_efun.h"
#include "objects/message.h"
#include "objects/simulate.h"
#include "objects/swap.h"
#include "startup/pending.h"
#include "startup/rc.h"
#include "values/array.h"
#include "values/mapping.h"
#include "values/stralloc.h"
#include "values/svalue.h"

#ifndef TESMO_BUILD_OS
#define TESMO_BUILD_OS "Unix"
#endif

namespace {
constexpr const char *TESMO_VERSION = "0.1";
constexpr int BANNER_RULE_WIDTH = 76;
}  // namespace

int e_flag;
lpc_predef_t *lpc_predefs;

void get_version(char *buf) { std::snprintf(buf, VERSION_TEXT_MAX, "Tesmo %s", TESMO_VERSION); }

// ---------------------------------------------------------------------------
// Calls into the master

namespace {
// A null or destructed object is pushed as undefined instead of being left out, so the caller can
// count on one stack slot per argument and pass a fixed argument count.
void push_object_or_undefined(object *ob) {
  if (ob && !(ob->flags & O_DESTRUCTED))
    push_object(ob);
  else
    push_undefined();
}

// master::crash(message, command_giver, current_object); true when the master
// had the function and it ran to its end.
bool call_master_crash(const char *message, object *giver, object *ob) {
  // Tested before anything is pushed, because fatal() can be reached during start-up while no
  // master is loaded yet.
  if (!master_ob) return false;
  copy_and_push_string(message);
  push_object_or_undefined(giver);
  push_object_or_undefined(ob);
  svalue *r = safe_apply_master_ob("crash", 3);
  // Two results mean the call did not succeed: null, and the marker APPLY_NO_MASTER, which is
  // compared as a pointer and not read as a value.
  return r != nullptr && r != APPLY_NO_MASTER;
}

// What fatal() adds after its message: where the driver was, the trace, and
// the master's crash().
void report_fatal_context(const char *text) {
  if (compilation_in_progress && current_file)
    debug_message("(occured during compilation of %s at line %d)\n", current_file, current_line);
  if (current_object && current_object->name)
    debug_message("(current object was /%s)\n", current_object->name);
  // The trace is written before the master is called, so it is in the log even if crash() itself
  // fails.
  dump_trace();
  if (call_master_crash(text, command_giver, current_object))
    debug_message("crash() in master called successfully.  Aborting.\n");
}
}  // namespace

// ---------------------------------------------------------------------------
// Stopping

void startshutdownTesmo() { Tesmo_is_being_shut_down = 1; }

// The shout comes before flush_all_output(), so its text is part of the output that is flushed
// before the process ends.
void shutdownTesmo(int status) {
  shout_string("Tesmo driver shouts: shutting down immediately.\n");
  ipc_remove();
  close_all_lpc_sockets();
  flush_all_output();
  unlink_swap_file();
  std::exit(status);
}

// Efun shutdown([int status]): does not return to LPC.
void f_shutdown() {
  // Without an argument the status is 0. The argument is not popped, since the process ends before
  // the stack is used again.
  int status = st_num_arg > 0 ? sp->u.number : 0;
  shutdownTesmo(status);
}

void slow_shut_down(int minutes) {
  push_number(minutes);
  svalue *r = safe_apply_master_ob("slow_shutdown", 1);
  // With no master nobody can take charge; a master that answers anything but
  // 0 has taken charge itself.
  if (r == APPLY_NO_MASTER) return;
  // A master that returns 1 ends the matter here. A result of 0, or null from a failed call, falls
  // through to the driver's own shutdown below.
  if (r && !(r->type == SV_INT && r->u.number == 0)) return;
  {
    // The inner block limits how long both globals are null: the shout is made on behalf of no
    // object, and the previous values are saved for afterwards.
    saved<object *> giver(command_giver);
    saved<object *> running(current_object);
    command_giver = nullptr;
    current_object = nullptr;
    shout_string("Tesmo driver shouts: Out of memory.\n");
  }
  startshutdownTesmo();
}

// ---------------------------------------------------------------------------
// Signals

namespace {
// SA_RESTART lets restartable system calls resume instead of failing with EINTR when one of these
// signals arrives. The empty mask means that only the signal being handled is blocked while its
// handler runs.
void install(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
}

// si_code is positive for a signal the kernel raised for a fault and 0 (SI_USER) for one sent with
// kill(), which is how the two cases are told apart.
void sig_fpe(int, siginfo_t *info, void *) {
  // A SIGFPE sent with kill() is ignored.  One raised by a faulting
  // instruction would be raised again at once on return, so it ends the
  // process instead of spinning.
  if (info && info->si_code > 0) fatal("Floating point exception");
}
// The result of crash() is not looked at: the process ends whether or not the master has the
// function. A parent process sees the status -1 as 255.
void sig_usr1(int) {
  call_master_crash("Host machine shutting down", nullptr, nullptr);
  debug_message("Received SIGUSR1, calling exit(-1)\n");
  std::exit(-1);
}
void sig_usr2(int) { request_eval_stop(); }
void sig_term(int) { fatal("Process terminated"); }
void sig_int(int) { fatal("Process interrupted"); }
void sig_abrt(int) { fatal("Aborted"); }
void sig_iot(int) { fatal("Aborted(IOT)"); }
void sig_hup_fatal(int) { fatal("Hangup!"); }
void sig_hup_shutdown(int) {
  // The flag is set before the wake-up, so the pass that the wake-up brings about already finds it
  // set.
  startshutdownTesmo();
  // The loop's wait ends at once, so the stop comes at the next pass.
  poller_wake();
}
void sig_bus(int) { fatal("Bus error"); }
void sig_segv(int) { fatal("Segmentation fault"); }
void sig_ill(int) { fatal("Illegal instruction"); }
// Pending SIGCHLDs merge, so one signal can stand for several ended children; hence the loop.
// waitpid() returns 0 while the remaining children still run and -1 when there are none, and both
// end it. errno is put back because the -1 case changes it, and the interrupted code may be about
// to read its own value.
void sig_chld(int) {
  int saved = errno;
  int status;
  while (waitpid(-1, &status, WNOHANG) > 0) {
  }
  errno = saved;
}
}  // namespace

void install_signal_handlers() {
  // SIGFPE is set up by hand because its handler needs the siginfo_t argument, which is passed
  // only with SA_SIGINFO; install() sets the one-argument form.
  struct sigaction fpe {};
  fpe.sa_sigaction = sig_fpe;
  sigemptyset(&fpe.sa_mask);
  fpe.sa_flags = SA_SIGINFO | SA_RESTART;
  sigaction(SIGFPE, &fpe, nullptr);
  install(SIGUSR1, sig_usr1);
  install(SIGUSR2, sig_usr2);
  install(SIGTERM, sig_term);
  install(SIGINT, sig_int);
  install(SIGABRT, sig_abrt);
  // Where SIGIOT is another name for SIGABRT, as on Linux, this replaces the handler set just
  // above, and an abort is reported as "Aborted(IOT)".
  install(SIGIOT, sig_iot);
  install(SIGHUP, sig_hup_fatal);
  install(SIGBUS, sig_bus);
  install(SIGSEGV, sig_segv);
  install(SIGILL, sig_ill);
  install(SIGCHLD, sig_chld);
}

// Must run after install_signal_handlers(), which would make HUP fatal again; driver_main()
// therefore hands it to backend() as a callback.
void set_hup_starts_shutdown() { install(SIGHUP, sig_hup_shutdown); }

// ---------------------------------------------------------------------------
// Preloading

void preload_objects(int e) {
  svalue *r = nullptr;
  // An error in epilog() ends preloading altogether, whereas an error in one file's preload()
  // below costs only that file.
  if (!run_guarded([&] {
        push_number(e);
        r = apply_master_ob("epilog", 1);
      }))
    return;
  // The marker is ruled out before the type is read, and the type before the array's size.
  if (r == APPLY_NO_MASTER || !r || r->type != SV_ARRAY || r->u.arr->size == 0) return;
  array *files = r->u.arr;
  // This reference keeps the list alive while the preload calls run other LPC code; free_array()
  // below gives it back. Errors are caught inside the loop, so they do not skip that release.
  ref_record(files);
  debug_message("\nLoading preloaded files ...\n");
  for (int i = 0; i < files->size; i++) {
    // With ({ "/a", 0, "/b" }) preload() is called twice, for "/a" and "/b".
    if (files->item[i].type != SV_STRING) continue;
    // Each file starts with the full evaluation budget; otherwise the cost of earlier files would
    // count against later ones.
    eval_cost = max_cost;
    // An error in one file is reported like any other; the next is still
    // preloaded.
    run_guarded([&] {
      push_svalue(&files->item[i]);
      apply_master_ob("preload", 1);
    });
  }
  free_array(files);
}

// ---------------------------------------------------------------------------
// Start-up

namespace {
bool is_flag(const char *arg) { return arg[0] == '-'; }

// "/secure/master.c" is loaded as "secure/master".
std::string master_object_name(const char *file) {
  // All leading slashes go, but only one ".c": "//a.c.c" becomes "a.c". A name made of slashes
  // alone, or just "/.c", becomes empty.
  std::string name(file);
  std::size_t start = name.find_first_not_of('/');
  name = start == std::string::npos ? std::string() : name.substr(start);
  if (name.size() >= 2 && name.compare(name.size() - 2, 2, ".c") == 0) name.resize(name.size() - 2);
  return name;
}

// The text is not copied, so it must outlive the list; argv does. Entries go in at the head, so
// -DA -DB leaves B before A.
void add_predef(const char *text) {
  auto *p = static_cast<lpc_predef_t *>(xalloc(sizeof(lpc_predef_t)));
  p->flag = text;
  p->next = lpc_predefs;
  lpc_predefs = p;
}

}  // namespace

bool process_early_flags(int argc, char **argv) {
  bool want_addr_server = true;
  bool mudlib_given = false;
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (!is_flag(arg)) continue;
    // Flags not handled here are left for process_master_flags() to accept or reject. A bare "-"
    // has the terminating zero here and takes the default branch.
    switch (arg[1]) {
      case 'D':
        if (!arg[2]) {
          std::fprintf(stderr, "Illegal flag syntax: %s\n", arg);
          std::exit(-1);
        }
        add_predef(arg + 2);
        break;
      case 'N':
        want_addr_server = false;
        break;
      case 'm':
        mudlib_given = true;
        // Each -m takes effect at once, so a relative directory in a second -m is resolved from
        // the first.
        if (chdir(arg + 2) == -1) {
          std::fprintf(stderr, "Bad mudlib directory: %s\n", arg + 2);
          std::exit(-1);
        }
        break;
      default:
        break;
    }
  }
  // The configured directory is not even tried when -m was given. The configuration must have been
  // read before this point.
  if (!mudlib_given && chdir(config_str[CFG_MUD_LIB_DIR]) == -1) {
    std::fprintf(stderr, "Bad mudlib directory: %s\n", config_str[CFG_MUD_LIB_DIR]);
    std::exit(-1);
  }
  return want_addr_server;
}

void process_master_flags(int argc, char **argv) {
  for (int i = 1; i < argc; i++) {
    const char *arg = argv[i];
    if (!is_flag(arg)) continue;
    switch (arg[1]) {
      // The first three were dealt with by process_early_flags(), and -y is accepted without
      // effect here. They are listed so that they do not reach the unknown-flag exit.
      case 'D':
      case 'N':
      case 'm':
      case 'y':
        break;
      case 'f':
        if (!run_guarded([&] {
              copy_and_push_string(arg + 2);
              apply_master_ob("flag", 1);
            })) {
          debug_message("Error while calling master::flag(\"%s\"), aborting ...\n", arg + 2);
          std::exit(-1);
        }
        // Tested after each -f, so a master that asks for shutdown in flag() stops the remaining
        // flags from being processed, and the status is 0.
        if (Tesmo_is_being_shut_down) {
          debug_message("Shutdown by master object.\n");
          std::exit(0);
        }
        break;
      case 'e':
        e_flag++;
        break;
      case 'p':
        // -p4000 stores 4000 in the first port entry only; text without leading digits gives 0.
        external_port[0].port = std::atoi(arg + 2);
        break;
      case 'd':
        debug_message("Driver must be compiled with DEBUG on to use -d.\n");
        comp_flag++;
        break;
      case 'c':
        comp_flag++;
        break;
      case 't':
        t_flag++;
        break;
      default:
        debug_message("Unknown flag: %s\n", arg);
        std::exit(-1);
    }
  }
}

int driver_main(int argc, char **argv) {
  note_invocation_paths(argc, argv);
  char version[VERSION_TEXT_MAX];
  get_version(version);

  // Set before the other steps so that a fatal error during start-up is also reported with its
  // context; the report copes with a missing master and current object.
  fatal_hook = report_fatal_context;
  tzset();
  boot_time = get_current_time();
  init_random(boot_time);
  current_time = get_current_time();
  init_usec_clock();

  const char *config_file = nullptr;
  // The first argument that is not a flag wins: "-N mud.cfg other" reads mud.cfg and ignores
  // "other".
  for (int i = 1; i < argc && !config_file; i++)
    if (!is_flag(argv[i])) config_file = argv[i];
  if (!config_file) {
    std::fprintf(stderr, "%s for %s.\n", version, TESMO_BUILD_OS);
    std::fprintf(stderr, "You must specify the configuration filename as an argument.\n");
    std::exit(-1);
  }
  // Does not return on error, so the code below may read the tables freely. It must come before
  // process_early_flags(), which changes directory: a relative path would then be looked up in the
  // mudlib.
  set_defaults(config_file);

  std::printf("Initializing internal tables....\n");
  std::fflush(stdout);
  hash_table_size_config = config_int[CFG_HASH_TABLE_SIZE];
  init_strings();
  init_identifiers();
  init_objects(config_int[CFG_OBJECT_TABLE_SIZE]);
  init_file_efuns();

  max_cost = config_int[CFG_MAX_EVAL_COST];
  reserved_size = config_int[CFG_RESERVED_SIZE];
  max_array_size = config_int[CFG_MAX_ARRAY_SIZE];
  max_buffer_size = config_int[CFG_MAX_BUFFER_SIZE];
  max_mapping_size = config_int[CFG_MAX_MAPPING_SIZE];
  max_string_length = config_int[CFG_MAX_STRING_LENGTH];
  pending_copy_config_limits();
  init_swap();

  const std::string master_name = master_object_name(config_str[CFG_MASTER_FILE]);
  set_inc_list(config_str[CFG_INCLUDE_DIRS]);

  if (reserved_size > 0) reserved_area = static_cast<char *>(xalloc(reserved_size));

  init_num_args();
  reset_interpreter_registers(1);

  bool want_addr_server = process_early_flags(argc, argv);

  std::string rule(BANNER_RULE_WIDTH, '-');
  debug_message("%s\n", rule.c_str());
  debug_message("%s (%s) starting up on %s - %s\n\n", config_str[CFG_MUD_NAME], version,
                TESMO_BUILD_OS, time_string(get_current_time()));

  init_binaries(argc, argv);
  init_lpc_to_c();
  add_predefines(version, external_port[0].port, config_str[CFG_MUD_NAME]);
  // The list runs newest first, so with -DA=1 -DA=2 the definition A=2 is handed over first.
  for (lpc_predef_t *p = lpc_predefs; p; p = p->next) add_command_line_predefine(p->flag);
  set_global_include_file(config_str[CFG_GLOBAL_INCLUDE_FILE]);

  if (want_addr_server && *config_str[CFG_ADDR_SERVER_IP])
    init_addr_server(config_str[CFG_ADDR_SERVER_IP], config_int[CFG_ADDR_SERVER_PORT]);

  eval_cost = max_cost;
  // Both objects share one guard and one evaluation budget: an error in the simul_efun object
  // means the master is not tried, and either failure ends start-up.
  if (!run_guarded([&] {
        init_simul_efun(config_str[CFG_SIMUL_EFUN_FILE]);
        init_master(master_name.c_str());
      })) {
    debug_message("The simul_efun (%s) and master (%s) objects must be loadable.\n",
                  config_str[CFG_SIMUL_EFUN_FILE], config_str[CFG_MASTER_FILE]);
    std::exit(-1);
  }

  process_master_flags(argc, argv);
  // Catches a shutdown requested while the two objects were loading when no -f flag followed;
  // after a -f, process_master_flags() has already exited with 0.
  if (Tesmo_is_being_shut_down) std::exit(1);

  if (*config_str[CFG_DEFAULT_FAIL_MESSAGE]) {
    // The configured text gets its newline here, so "Huh?" becomes "Huh?\n", matching the built-in
    // default.
    std::string msg = std::string(config_str[CFG_DEFAULT_FAIL_MESSAGE]) + "\n";
    default_fail_message = make_shared_string(msg.c_str());
  } else {
    default_fail_message = make_shared_string("What?\n");
  }

  // epilog() receives the number of -e flags, so "-e -e" passes 2. The flags must therefore have
  // been processed first.
  preload_objects(e_flag);
  install_signal_handlers();
  backend({shutdownTesmo, slow_shut_down, set_hup_starts_shutdown});
}
