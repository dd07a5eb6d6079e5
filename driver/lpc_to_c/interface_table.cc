// The table of compiled-in programs of a driver built without any: alone in
// its file, so that a driver built with translated programs links its own
// table (their interface.c) in its place.
#include "lpc_to_c/interface.h"

interface_t *interface[] = {nullptr};
