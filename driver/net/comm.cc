// Stand-ins until connections exist: nothing is listened on, read or sent.
#include "net/comm.h"

#include <unistd.h>

#include "base/debug.h"
#include "interpreter/interpret.h"
#include "startup/rc.h"
#include "values/svalue.h"

int max_users = 0;

void init_user_conn() {}
void make_selectmasks() {}
void process_io() {}
int process_user_command() { return 0; }
void add_message(object *, const char *) {}
// Objects without a connection hear through their catch_tell.
void tell_object(object *ob, const char *text) {
  if (ob->interactive_link) return add_message(ob, text);
  copy_and_push_string(text);
  apply("catch_tell", ob, 1, CALLER_DRIVER);
}
void remove_interactive(object *, int) {}
void ipc_remove() {
  for (port_def &p : external_port) {
    if (p.fd < 0) continue;
    if (close(p.fd) == -1) debug_perror("ipc_remove: close", nullptr);
    p.fd = -1;
  }
  debug_message("closed external ports\n");
}
void flush_all_output() {}
