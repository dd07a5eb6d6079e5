// Stand-ins for the entry points of modules that are not built yet; see
// pending.h.  None of them pretends to have done its module's work.
#include "startup/pending.h"

void pending_copy_config_limits() {}

void pending_remove_swap_file() {}

void pending_swap_out(object *) {}
void pending_swap_line_numbers(object *) {}
