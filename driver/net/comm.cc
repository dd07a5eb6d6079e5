// Stand-ins until connections exist: nothing is listened on, read or sent.
#include "net/comm.h"

#include "interpreter/interpret.h"
#include "values/svalue.h"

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
void ipc_remove() {}
void flush_all_output() {}
