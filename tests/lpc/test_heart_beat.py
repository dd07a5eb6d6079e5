#!/usr/bin/env python3
"""Heart beats: the table's efuns, and with the main loop running the
intervals, heart beats turned off inside a pass (the own one, one before and
one after the entry being visited), a pass cut short by a heart beat that
outlasts the timer, an entry without a heart_beat function,
and a heart beat that errs, which is turned off with the debug-log lines."""

import lpc_runner

CASES = [
    "negative_interval_is_1", "negative_interval_keeps_existing", "changed_interval",
    "turned_off", "off_without_heart_beat", "newest_first", "destruct_removes",
    "clone_turns_blueprint_off", "load_average_text",
    "reload_removes_heart_beat_and_call_outs", "interval_1", "interval_3", "off_inside_heart_beat",
    "next_after_self_off", "removed_before_index", "remover_visited_once",
    "removed_after_index", "after_removed_ones", "pass_cut_short",
    "without_function_keeps_entry",
    "error_turns_off",
]

LOG_LINES = [
    "error: *heart beat failure",
    "Heart beat in tests/data/hb_erring turned off.",
]

if __name__ == "__main__":
    lpc_runner.main("heart_beat", CASES, log_lines=LOG_LINES)
