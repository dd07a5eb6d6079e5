// Stand-ins until connections exist: nothing is listened on, read or sent.
#include "net/comm.h"

void init_user_conn() {}
void make_selectmasks() {}
void process_io() {}
int process_user_command() { return 0; }
void add_message(object *, const char *) {}
void tell_object(object *, const char *) {}
void remove_interactive(object *, int) {}
void ipc_remove() {}
void flush_all_output() {}
