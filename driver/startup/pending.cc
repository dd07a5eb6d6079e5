// Stand-ins for the entry points of modules that are not built yet; see
// pending.h.  None of them pretends to have done its module's work.
#include "startup/pending.h"

#include <cstdio>
#include <cstdlib>

#include "interpreter/errors.h"
#include "startup/startup.h"


void pending_init_tables() {}
void pending_copy_config_limits() {}
void pending_init_efuns_and_stacks() {}
void pending_init_compile_support(int, char **) {}
void pending_init_addr_server(const char *, int) {}

void init_simul_efun(const char *file) {
  if (!file || !*file) {
    std::fprintf(stderr, "No simul_efun\n");
    return;
  }
  error("Cannot load %s: loading objects is not available in this driver yet.\n", file);
}

void init_master(const char *file) {
  if (!file || !*file) {
    std::fprintf(stderr, "No master object specified in config file\n");
    std::exit(-1);
  }
  error("Cannot load %s: loading objects is not available in this driver yet.\n", file);
}

bool pending_have_master() { return false; }
void pending_master_flag(const char *) {
  error("master::flag() cannot be called: there is no master object.\n");
}
bool pending_master_epilog(int, std::vector<std::string> &) { return false; }
void pending_master_preload(const std::string &) {}
bool pending_master_crash(const char *, bool) { return false; }
slow_shutdown_answer pending_master_slow_shutdown(int) { return SLOW_SHUTDOWN_NO_MASTER; }

bool pending_compilation_position(const char **, int *) { return false; }
const char *pending_current_object_name() { return nullptr; }
void pending_dump_trace() {}

void pending_shout_to_users(const char *) {}
void pending_close_lpc_sockets() {}
void pending_flush_users() {}
void pending_remove_swap_file() {}

void backend() {
  debug_message("The main loop is not available in this driver yet.\n");
  std::exit(-1);
}
