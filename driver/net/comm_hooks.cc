// Weak stand-ins for the editor's entry points in comm_hooks.h, until the
// editor is part of the driver: no session is ever open, so neither is
// reached.  Delete them once the editor defines them.
#include "net/comm_hooks.h"

__attribute__((weak)) void ed_cmd(char *) {}
__attribute__((weak)) void save_ed_buffer(object *) {}
