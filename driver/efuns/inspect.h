// Inspection efuns: copy and refs on values; functions, variables,
// inherits, function_exists, replaceable, the inherit lists and
// program_info on programs; store_variable and fetch_variable on the
// current object.  Their handlers are declared with every other handler by
// efuns/efun_table.h; nothing else is shared.
#pragma once
