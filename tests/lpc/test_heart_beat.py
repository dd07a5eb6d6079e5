#!/usr/bin/env python3
"""Heart beats: the table's efuns, and with the main loop running the
intervals, heart beats turned off inside a pass (the own one, one before and
one after the entry being visited), a pass cut short by a heart beat that
outlasts the timer, an entry without a heart_beat function,
and a heart beat that errs, which is turned off with the debug-log lines."""

import lpc_runner


LOG_LINES = [
    "error: *heart beat failure",
    "Heart beat in tests/data/hb_erring turned off.",
]

if __name__ == "__main__":
    lpc_runner.main("heart_beat", log_lines=LOG_LINES)
