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
    ("epilog is told the number of -e flags", ["-e", "-e"], 0, ["epilog 2"], []),
    ("epilog answering no array preloads nothing",
     ["-fnoarray", "-ftest:load"], 0, ["epilog 0"],
     ["Loading preloaded files ...", "preload /tests/load"]),
    # -c is seen after the master loaded; a file that inherits an unloaded
    # one is compiled again after it.
    ("-c announces each later compilation",
     ["-c", "-ftest:living"], 0,
     [" compiling /tests/living.c ... done", " compiling /std/test.c ... done",
      " compiling /tests/data/npc.c ... done", "end living"],
     [" compiling /secure/simul_efun.c ... done", " compiling /secure/master.c ... done"]),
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
