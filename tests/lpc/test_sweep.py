#!/usr/bin/env python3
"""The sweep of the main loop with times to reset and to clean up of a
second or two: which objects are reset, what clean_up is given, a clean_up
that destructs its object or fails.  Then the same world with -t: no timer,
so no sweep, no heart beat and no call-out ever runs (the driver is stopped
with a hang-up after a few seconds of its loop)."""

import sys

import lpc_runner

CASES = [
    "reset_when_called_since", "no_reset_in_reset_state", "clean_up_clone_gets_0",
    "clean_up_blueprint_gets_refs", "after_destructing_clean_up", "after_failing_clean_up",
]

CONFIG = {"time to reset": 2, "time to clean up": 1, "time to swap": 0}

LOG_LINES = ["error: *clean_up failure"]

# Long enough for several passes of a loop with a timer.
HANGUP_AFTER = 3


def without_timer(driver):
    status, log = lpc_runner.run_driver(driver, ["-ftest:sweep", "-t"], config_items=CONFIG,
                                        hangup_after=HANGUP_AFTER)
    lines = log.splitlines()
    problems = []
    if status != 0:
        problems.append("with -t: driver exited with status %d" % status)
    ran = [l for l in lines if l.startswith(("sweeper:", "ok sweep", "FAIL", "error:"))]
    problems += ["with -t: %s" % l for l in ran]
    if "closed external ports" not in lines:
        problems.append("with -t: the hang-up did not stop the driver in order")
    if problems:
        problems.append("debug log was:\n" + log)
    return problems


def main():
    args = lpc_runner.parse_args()
    problems = lpc_runner.check_area(args.driver, "sweep", CASES, config_items=CONFIG,
                                     log_lines=LOG_LINES)
    problems += without_timer(args.driver)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
