"""Shared runner of the LPC tests: copies the test mudlib to a scratch
directory, starts the real driver on it with -ftest:<area>, and reads the
reports that the test object writes to the debug log:
"ok <area> <case>" per passed case, "FAIL <area> <case>: ..." per failed one,
and "end <area>" once every case ran.  A run passes when the driver exits
with status 0, every expected case reported ok, nothing failed and the end
line is there.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
MUDLIB = os.path.join(HERE, "mudlib")
sys.path.insert(0, os.path.dirname(HERE))
import tesmo_config  # noqa: E402  (tests/, shared with the system tests)

# The test world's configuration, with this mudlib's simul_efun file and
# a larger evaluation budget.
CONFIG_ITEMS = {
    "name": "LPC Tests",
    "simulated efun file": "/secure/simul_efun.c",
    "maximum evaluation cost": "1000000",
}

# Long enough for the slowest sanitizer build; a run takes a second or two
# (the driver stops at the main loop's first passes).
RUN_TIMEOUT = 120


def area_cases(area):
    """The cases the area's test object names in its `cases` and `later`
    lists (mudlib/tests/<area>.c): the one list of them, which the runner
    expects a report for each of."""
    with open(os.path.join(MUDLIB, "tests", area + ".c")) as f:
        text = f.read()
    names = []
    for key in ("cases", "later"):
        m = re.search(r"\b%s\s*=\s*\(\{(.*?)\}\)\s*;" % key, text, re.S)
        if m:
            names += re.findall(r'"([^"]+)"', m.group(1))
    if not names:
        raise SystemExit("no cases found in the test object of area %s" % area)
    return names


def parse_args():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    return parser.parse_args()


def config_text(mudlib, config_items=None):
    """The configuration, with `config_items` (key: value) in place of the
    defaults."""
    items = dict(CONFIG_ITEMS, **(config_items or {}))
    return tesmo_config.template(items).replace("{mudlib}", mudlib)


def run_until_exit(cmd, cwd, env, log_path, hangup_after):
    """Runs the driver to its end.  With `hangup_after` (seconds), it is
    stopped with a hang-up that long after its main loop began."""
    if hangup_after is None:
        return subprocess.run(cmd, cwd=cwd, stdin=subprocess.DEVNULL, capture_output=True,
                              text=True, errors="replace", timeout=RUN_TIMEOUT, env=env)
    proc = subprocess.Popen(cmd, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True, errors="replace", env=env)
    deadline = time.monotonic() + RUN_TIMEOUT
    while proc.poll() is None and time.monotonic() < deadline:
        if os.path.exists(log_path) and "Initializations complete." in open(log_path).read():
            time.sleep(hangup_after)
            proc.send_signal(signal.SIGHUP)
            break
        time.sleep(0.02)
    try:
        stdout, stderr = proc.communicate(timeout=RUN_TIMEOUT)
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
    return subprocess.CompletedProcess(cmd, proc.returncode, stdout, stderr)


def run_driver(driver, flags, files=None, env=None, inspect=None, config_items=None,
               hangup_after=None):
    """Runs the driver once on a fresh copy of the test mudlib, with extra
    files written into it first, `env` added to its environment and
    `config_items` in place of the configuration's defaults; returns
    (status, debug log text).  `inspect(mudlib)`, when given, looks at the
    file system the run left; each problem it returns becomes a FAIL line.
    See run_until_exit for `hangup_after`."""
    with tempfile.TemporaryDirectory(prefix="tesmo_lpc_") as tmp:
        mudlib = os.path.join(tmp, "mudlib")
        shutil.copytree(MUDLIB, mudlib)
        for path, text in (files or {}).items():
            full = os.path.join(mudlib, path.lstrip("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text)
        config = os.path.join(tmp, "test.cfg")
        with open(config, "w") as f:
            f.write(config_text(mudlib, config_items))
        log_path = os.path.join(mudlib, "log", "debug.log")
        proc = run_until_exit([os.path.abspath(driver), config] + flags, tmp,
                              dict(os.environ, **(env or {})), log_path, hangup_after)
        log = open(log_path, errors="replace").read() if os.path.exists(log_path) else ""
        for problem in (inspect(mudlib) if inspect else []):
            log += "\nFAIL inspect: %s\n" % problem
        # What the debug log does not hold (sanitizer reports, crashes) is
        # shown after it.
        extra = [line for line in proc.stderr.splitlines(True) if line not in log]
        # The sanitizer build reports undefined behaviour and goes on.
        if any("runtime error:" in line for line in extra):
            log += "\nFAIL sanitizer: undefined behaviour reported\n"
        if extra and (proc.returncode not in (0, 5) or "FAIL sanitizer" in log):
            log += "\n--- standard error beyond the debug log:\n" + "".join(extra)
        return proc.returncode, log


def check_area(driver, area, cases, files=None, env=None, inspect=None, config_items=None,
               log_lines=()):
    """Returns a list of problems with the reports of one area; `files` are
    written into the mudlib copy first.  Each of `log_lines` must be a line
    of the debug log (an "error: " line among them is expected, not a
    problem)."""
    status, log = run_driver(driver, ["-ftest:" + area], files, env, inspect,
                             config_items=config_items)
    lines = log.splitlines()
    problems = []
    if status != 0:
        problems.append("driver exited with status %d" % status)
    for line in lines:
        if line.startswith("FAIL ") or (line.startswith("error: ") and line not in log_lines):
            problems.append(line)
    for line in log_lines:
        if line not in lines:
            problems.append("no line %r in the debug log" % line)
    for case in cases:
        if "ok %s %s" % (area, case) not in lines:
            problems.append("no ok report for case %s" % case)
    reported = {line.split()[2] for line in lines
                if line.startswith("ok %s " % area) and len(line.split()) == 3}
    for case in sorted(reported - set(cases)):
        problems.append("case %s reported but not expected here" % case)
    if "end " + area not in lines:
        problems.append("the test object did not finish")
    if problems:
        problems.append("debug log was:\n" + log)
    return problems


def main(area, cases=None, files=None, env=None, inspect=None, config_items=None, log_lines=()):
    """Runs one area; `cases` defaults to the test object's own list."""
    args = parse_args()
    if cases is None:
        cases = area_cases(area)
    problems = check_area(args.driver, area, cases, files, env, inspect, config_items, log_lines)
    for p in problems:
        print(p)
    print("%d passed, %d failed" % (0 if problems else len(cases), len(problems) and 1))
    sys.exit(1 if problems else 0)
