// Stand-ins for the entry points of modules that are not built yet; see
// pending.h.  None of them pretends to have done its module's work.
#include "startup/pending.h"

void pending_copy_config_limits() {}
