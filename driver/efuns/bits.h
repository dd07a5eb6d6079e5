// Bit strings kept six bits to a printable character: the set_bit,
// clear_bit, test_bit and next_bit efuns.  Their handlers are declared with
// every other handler by efuns/efun_table.h; nothing else is shared.
#pragma once
