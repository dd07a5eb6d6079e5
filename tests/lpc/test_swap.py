#!/usr/bin/env python3
"""Swapping with a "time to swap" of one second: idle programs out at the
first sweep and back on use with their variables, the refusals, line
numbers read back for an error's location, the status and dump texts.  Then
a swap file overwritten behind the driver's back: the next swap-in is a fatal
error with its message, never damaged code run."""

import sys

import lpc_runner

CONFIG = {"time to swap": 1, "time to clean up": 0, "time to reset": 3600}


def damaged_swap_file(driver):
    status, log = lpc_runner.run_driver(driver, ["-ftest:swap_damaged"], config_items=CONFIG)
    problems = []
    if status == 0:
        problems.append("with a damaged swap file: driver exited with status 0")
    if "******** FATAL ERROR: Couldn't read the swap file." not in log.splitlines():
        problems.append("with a damaged swap file: no fatal message")
    if "FAIL swap_damaged: the program ran" in log:
        problems.append("with a damaged swap file: the swapped program ran")
    if problems:
        problems.append("debug log was:\n" + log)
    return problems


def main():
    args = lpc_runner.parse_args()
    problems = lpc_runner.check_area(args.driver, "swap", lpc_runner.area_cases("swap"),
                                     config_items=CONFIG)
    problems += damaged_swap_file(args.driver)
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
