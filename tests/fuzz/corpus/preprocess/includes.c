/*
 * Chains angle-bracket and quoted includes, then uses TWICE and DEFS, which it doesn't define
 * itself.
 */
#include <defs.h>
#include "self.h"
#include "open.h"
#endif
#include "macro.h"
int x = TWICE(DEFS);
#pragma strict_types
#pragma warnings
#line 10
