// Mathematics and numeric conversions: the single-precision maths efuns
// with their domain errors, and to_int / to_float.  Their handlers are
// declared with every other handler by efuns/efun_table.h; nothing else is
// shared.
#pragma once
