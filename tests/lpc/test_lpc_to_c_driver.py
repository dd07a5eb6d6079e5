#!/usr/bin/env python3
"""Programs translated to C and compiled into a driver behave as when they
are interpreted: the driver translates the programs of tests/lpc/translated
(generate_source), a second driver is built with them compiled in (linked
with the already-built library), and both run the same checks on the same
mudlib.  Results, error texts and traces must be the same; the line numbers
in traces and the evaluation costs are shown where they differ."""

import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

import lpc_runner

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = os.path.join(HERE, "translated")
TOOL = os.path.join(os.path.dirname(os.path.dirname(HERE)), "tools", "lpc_to_c",
                    "compiled_driver.py")
BUILD_TIMEOUT = 240
# What the endless loop of cc_flow.c logs when interpreted.
SPIN_MESSAGES = ["object /data/ct/cc/cc_flow: eval_cost too big 1000000",
                 "error: *Can't catch eval cost too big error."]
# The checks whose evaluation cost may be lower compiled in (see below).
COST_DIFFERS = {"switches", "conditions", "scanning", "cost_ternaries"}


def run(driver, mudlib, config, area):
    """Runs one area (with -c, so that loads are logged); returns
    (problems, debug log)."""
    log_path = os.path.join(mudlib, "log", "debug.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    proc = lpc_runner.run_until_exit([os.path.abspath(driver), config, "-c", "-ftest:" + area],
                                     os.path.dirname(mudlib), dict(os.environ), log_path, None)
    log = open(log_path, errors="replace").read() if os.path.exists(log_path) else ""
    problems = []
    if proc.returncode != 0:
        problems.append("%s exited with status %d: %s" % (driver, proc.returncode, proc.stderr))
    if "runtime error:" in proc.stderr:
        problems.append("sanitizer report: " + proc.stderr)
    for line in log.splitlines():
        if line.startswith("FAIL "):
            problems.append(line)
    if "end " + area not in log.splitlines():
        problems.append("area %s did not finish" % area)
    if problems:
        problems.append("debug log was:\n" + log)
    return problems, log


def lines_of(log, kind):
    return [line for line in log.splitlines() if line.startswith(kind + " ")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--build-config", default="lpc_to_c_build.json")
    parser.add_argument("--keep", help="work in this directory and leave it there")
    args = parser.parse_args()
    if args.keep:
        shutil.rmtree(args.keep, ignore_errors=True)
        os.makedirs(args.keep)
        return check(args, args.keep)
    with tempfile.TemporaryDirectory(prefix="tesmo_ctrans_") as tmp:
        return check(args, tmp)


def check(args, tmp):
    if True:
        mudlib = os.path.join(tmp, "mudlib")
        shutil.copytree(lpc_runner.MUDLIB, mudlib)
        os.makedirs(os.path.join(mudlib, "data", "ct", "cc"))
        os.makedirs(os.path.join(mudlib, "binaries"))
        for name in os.listdir(PROGRAMS):
            shutil.copy(os.path.join(PROGRAMS, name), os.path.join(mudlib, "data", "ct", "cc"))
        # One configuration file for every run: the saved binaries name it.
        config = os.path.join(tmp, "test.cfg")
        with open(config, "w") as f:
            f.write(lpc_runner.config_text(mudlib))

        problems, _ = run(args.driver, mudlib, config, "lpc_to_c_gen")
        if problems:
            print("\n".join(problems))
            return 1
        compiled = os.path.join(tmp, "driver_compiled")
        build = subprocess.run([sys.executable, TOOL, "build", "--config", args.build_config,
                                os.path.join(mudlib, "binaries", "cc"), compiled],
                               capture_output=True, text=True, timeout=BUILD_TIMEOUT)
        if build.returncode != 0:
            print("building the compiled-in driver failed:\n" + build.stdout + build.stderr)
            return 1

        problems, plain = run(args.driver, mudlib, config, "lpc_to_c_run")
        more, native = run(compiled, mudlib, config, "lpc_to_c_run")
        problems += more
        header = "%30s  Loaded  Using compiled program|" % "Program"
        if lines_of(plain, "I") != ["I " + header]:
            problems.append("lpc_info() of the interpreting driver: %s" % lines_of(plain, "I"))
        listed = "".join("%30s:  Yes      Yes|" % ("data/ct/cc/" + n[:-2])
                         for n in ("cc_base.c", "cc_ops.c", "cc_flow.c", "cc_calls.c"))
        if lines_of(native, "I") != ["I " + header + listed]:
            problems.append("lpc_info() of the compiled-in driver: %s" % lines_of(native, "I"))
        for name in sorted(os.listdir(PROGRAMS)):
            line = "Compiled-in code linked: /data/ct/cc/" + name
            if line not in native.splitlines():
                problems.append("the compiled-in driver did not link %s" % name)
            if line in plain.splitlines():
                problems.append("the interpreting driver linked %s" % name)
        for kind in ("R", "T"):
            a, b = lines_of(plain, kind), lines_of(native, kind)
            if not a:
                problems.append("no %s lines from the interpreting driver" % kind)
            if a != b:
                problems.append("%s lines differ (- interpreted, + compiled in):\n%s"
                                % (kind, "\n".join(difflib.unified_diff(a, b, lineterm=""))))
        for x, y in zip(lines_of(plain, "L"), lines_of(native, "L")):
            if x != y:
                print("line differs: %s  (compiled in: %s)" % (x, y.split(": ", 1)[1]))
        # Evaluation costs are the same but where the translated text has no
        # place to charge at: a switch's break, a time_expression, a push
        # right after a label that the code before it falls through to.
        # There the translated code costs less, never more.
        a, b = lines_of(plain, "C"), lines_of(native, "C")
        if len(a) != len(b):
            problems.append("cost lines: %d interpreted, %d compiled in" % (len(a), len(b)))
        for x, y in zip(a, b):
            name, cost = x.rsplit(": ", 1)
            other = y.rsplit(": ", 1)[1]
            if x == y:
                continue
            print("cost differs: %s  (compiled in: %s)" % (x, other))
            if name.split()[-1] not in COST_DIFFERS or int(other) > int(cost):
                problems.append("evaluation cost of %s: %s interpreted, %s compiled in"
                                % (name[2:], cost, other))
        print("%d results compared" % len(lines_of(plain, "R")))

        # A loop that only the budget ends ends there too, with the messages
        # of the interpreted loop (the area cannot finish: the error cannot
        # be caught).
        _, log = run(compiled, mudlib, config, "lpc_to_c_spin")
        got = [line for line in log.splitlines()
               if line.startswith("error: ") or "eval_cost too big" in line]
        if got != SPIN_MESSAGES:
            problems.append("the endless loop compiled in logged %s" % got)

        # A source changed since its translation is interpreted, and so is a
        # translated program that inherits it; the others stay compiled in.
        base = os.path.join(mudlib, "data", "ct", "cc", "cc_base.c")
        with open(base, "a") as f:
            f.write("// changed\n")
        later = os.path.getmtime(base) + 10
        os.utime(base, (later, later))
        more, stale = run(compiled, mudlib, config, "lpc_to_c_run")
        problems += more
        linked = {line for line in stale.splitlines() if line.startswith("Compiled-in code linked")}
        expected = {"Compiled-in code linked: /data/ct/cc/" + n for n in ("cc_flow.c", "cc_ops.c")}
        if linked != expected:
            problems.append("with cc_base.c changed, linked %s" % sorted(linked))
        if lines_of(stale, "R") != lines_of(plain, "R"):
            problems.append("with cc_base.c changed, the results differ")
        if "data/ct/cc/cc_base:  Yes      No|" not in "".join(lines_of(stale, "I")):
            problems.append("lpc_info() with cc_base.c changed: %s" % lines_of(stale, "I"))

        # A translation made again since the build (a function added) does
        # not go with the compiled-in code: that program is interpreted.
        ops = os.path.join(mudlib, "data", "ct", "cc", "cc_ops.c")
        with open(ops, "a") as f:
            f.write("int added() { return 1; }\n")
        more, _ = run(args.driver, mudlib, config, "lpc_to_c_gen")
        problems += more
        more, again = run(compiled, mudlib, config, "lpc_to_c_run")
        problems += more
        note = ("The compiled-in code of /data/ct/cc/cc_ops.c was translated again since; "
                "interpreting it.")
        if note not in again.splitlines():
            problems.append("no line %r after the translation was made again" % note)
        if "Compiled-in code linked: /data/ct/cc/cc_ops.c" in again.splitlines():
            problems.append("cc_ops.c linked after the translation was made again")
        if lines_of(again, "R") != lines_of(plain, "R"):
            problems.append("after the translation was made again, the results differ")
        if problems:
            print("\n".join(problems))
            return 1
        return 0


if __name__ == "__main__":
    sys.exit(main())
