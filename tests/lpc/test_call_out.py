#!/usr/bin/env python3
"""Call-outs: handles, finding and removing them by handle (from any object)
and by name (only one's own), call_out_info, and with the main loop running:
delays of 0 and below, same-second ordering, function pointers with bound
arguments, destructed objects and arguments, and the call-outs of seconds
that a busy call-out kept the loop from, run afterwards in due order; a
name beginning with "#" fails when it comes due."""

import lpc_runner

CASES = [
    "zero_delay_is_one_second", "negative_delay_is_one_second", "long_delay_left",
    "rounds_in_one_slot", "handles", "remove_by_handle_from_other", "remove_by_name",
    "remove_by_name_only_own", "find_by_handle_from_other", "remove_all",
    "call_out_info_lists", "destructed_object_schedules_nothing", "zero_and_negative_run",
    "same_second_newest_first", "function_pointer_bound_args", "destructed_object_never_runs",
    "destructed_argument_is_0", "missed_seconds_in_due_order", "long_delay_pending",
]

LOG_LINES = ["error: *Illegal function name"]

if __name__ == "__main__":
    lpc_runner.main("call_out", CASES, log_lines=LOG_LINES)
