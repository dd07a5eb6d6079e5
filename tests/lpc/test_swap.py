#!/usr/bin/env python3
"""Swapping with a "time to swap" of one second: idle programs out at the
first sweep and back on use with their variables, the refusals, line
numbers read back for an error's location, the status and dump texts.  Then
a swap file overwritten behind the driver's back: the next swap-in is a fatal
error with its message, never damaged code run.  With a "time to swap" of 0
no swap file is made; a normal shutdown removes the one that was."""

import os
import sys

import lpc_runner

CONFIG = {"time to swap": 1, "time to clean up": 0, "time to reset": 3600}


FATAL = "******** FATAL ERROR: Couldn't read the swap file."
CALLED = "swap_damaged: called after the damage, got intact"


def damaged_swap_file(driver, time_to_swap):
    """With swapping on, the damaged record stops the driver; with it off
    there is no file to damage and the call succeeds."""
    config = dict(CONFIG, **{"time to swap": time_to_swap})
    status, log = lpc_runner.run_driver(driver, ["-ftest:swap_damaged"], config_items=config)
    lines = log.splitlines()
    swapping = time_to_swap > 0
    seen = (status != 0, FATAL in lines, CALLED in lines,
            "swap_damaged: swap files %d" % (1 if swapping else 0) in lines)
    want = (swapping, swapping, not swapping, True)
    if seen == want:
        return []
    return ["time to swap %d: (failed, fatal message, call went on, swap files) were %s, not %s"
            % (time_to_swap, seen, want), "debug log was:\n" + log]


def no_swap_file_left(mudlib):
    left = [n for n in os.listdir(os.path.join(mudlib, "log")) if n.startswith("swap.")]
    return ["swap file left after shutdown: %s" % left] if left else []


def main():
    args = lpc_runner.parse_args()
    problems = lpc_runner.check_area(args.driver, "swap", lpc_runner.area_cases("swap"),
                                     config_items=CONFIG, inspect=no_swap_file_left)
    problems += damaged_swap_file(args.driver, 1)
    problems += damaged_swap_file(args.driver, 0)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
