// Time and random numbers as LPC sees them: the time, ctime, localtime,
// uptime and random efuns.  Their handlers are declared with every other
// handler by efuns/efun_table.h; nothing else is shared.
#pragma once
