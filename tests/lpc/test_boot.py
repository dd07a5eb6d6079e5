#!/usr/bin/env python3
"""Start-up with a real master: the -f flags reach master::flag, a flag that
calls shutdown(5) ends the driver with status 5 before anything is
preloaded, a flag that errors aborts start-up, and a preload that fails does
not stop the preloads after it."""

import sys

import lpc_runner

# name, flags, expected status, lines the debug log must hold, lines it must not
ROWS = [
    ("shutdown in flag ends start-up with its status",
     ["-fshutdown5", "-ftest:load"], 5, [], ["Loading preloaded files ...", "preload /tests/load"]),
    ("shutdown in a later flag still comes before preloading",
     ["-ftest:load", "-fshutdown5"], 5, [], ["preload /tests/load"]),
    ("error in flag aborts start-up",
     ["-ffail"], 255,
     ["Error while calling master::flag(\"fail\"), aborting ..."], ["Loading preloaded files ..."]),
    ("no test flags preload nothing", [], 0, [], ["Loading preloaded files ..."]),
    ("failed preload does not stop the next",
     ["-ftest:nonexistent", "-ftest:living"], 0,
     ["Loading preloaded files ...", "preload /tests/nonexistent", "preload /tests/living",
      "end living"], []),
    ("unknown flag rejected after the master loaded",
     ["-q"], 255, ["Unknown flag: -q"], []),
]


def main():
    args = lpc_runner.parse_args()
    failed = 0
    for name, flags, status, present, absent in ROWS:
        got_status, log = lpc_runner.run_driver(args.driver, flags)
        lines = log.splitlines()
        problems = []
        if got_status != status:
            problems.append("status %d, expected %d" % (got_status, status))
        problems += ["missing line %r" % line for line in present if line not in lines]
        problems += ["unexpected line %r" % line for line in absent if line in lines]
        if problems:
            failed += 1
            print("FAIL %s:\n    %s\n%s" % (name, "\n    ".join(problems), log))
        else:
            print("ok %s" % name)
    print("%d passed, %d failed" % (len(ROWS) - failed, failed))
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
