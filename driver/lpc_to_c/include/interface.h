// See lpc_to_c.h.
#pragma once

#include "lpc_to_c.h"
