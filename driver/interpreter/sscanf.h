// The matcher behind the sscanf instruction: reads a subject string under a
// format and fills the receiving slots that the instruction prepared.
#pragma once

struct svalue;

// Matches `subject` against `format`.  `first_slot` is the topmost of the
// `num_arg` receiving slots (each SV_INVALID); each stored value fills the
// next slot below.  Returns the match count.  Stored strings are new
// malloced strings.  Format errors are raised as LPC errors.
int inter_sscanf(svalue *first_slot, const svalue *subject, const svalue *format, int num_arg);
