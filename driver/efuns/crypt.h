// Password hashing: the crypt and oldcrypt efuns over the system's crypt
// routine.  Their handlers are declared with every other handler by
// efuns/efun_table.h; nothing else is shared.
#pragma once
