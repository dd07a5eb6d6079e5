// Stand-ins for the entry points of modules that are not built yet; see
// pending.h.  None of them pretends to have done its module's work.
#include "startup/pending.h"

#include <cstdio>
#include <cstdlib>

#include "interpreter/errors.h"
#include "startup/startup.h"

void pending_init_tables() {}
void pending_copy_config_limits() {}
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

void pending_shout_to_users(const char *) {}
void pending_close_lpc_sockets() {}
void pending_flush_users() {}
void pending_remove_swap_file() {}

void backend() {
  debug_message("The main loop is not available in this driver yet.\n");
  std::exit(-1);
}
