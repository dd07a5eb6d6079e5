#!/usr/bin/env python3
"""Start-up of the real driver process: the command line, the configuration
file, the mudlib directory, the banner and the debug log.

Every row starts the driver once in a scratch directory holding a
configuration file and a small mudlib, and checks the exit status, standard
output, standard error and the debug log.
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

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import tesmo_config  # noqa: E402  (tests/, shared with the LPC runner)

# Every required key, plus the optional simul_efun file and debug log name.
BASE_CONFIG = tesmo_config.template(header="# written by test_startup.py\n")

STALE_LOG = "left over from an earlier run\n"

NO_CONFIG = re.compile(
    r"Tesmo \S+ for \S+\.\n"
    r"You must specify the configuration filename as an argument\.\n")

# The banner.  With the small mudlib below, start-up then loads the
# simul_efun and master objects, runs the flag pass and preloads silently, and
# enters the main loop, which the test stops with a hang-up (an orderly stop
# with status 0).
def banner(name="Test World"):
    return (r"-{76}\n" + re.escape(name) +
            r" \(Tesmo \S+\) starting up on \S+ - "
            r"\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n\n\n")


BANNER = banner()


def loadable(simul="/secure/simul_efun", master="/secure/master.c"):
    # The loader's own error report (any lines) comes before the message.
    return (r"(?:[^\n]*\n)*?"
            + re.escape("The simul_efun (%s) and master (%s) objects must be loadable.\n"
                        % (simul, master)))


LOOP_STARTED = "Initializations complete.\n\n"
# The loop's announcement, then whatever the world logs until the hang-up
# stops it.
IN_LOOP = (re.escape(LOOP_STARTED) +
           r"(?:No external ports specified\.\n|(?:Accepting connections on port \d+\.\n)+)"
           r"(?:[^\n]*\n)*?" + re.escape("closed external ports\n"))

BANNER_ONLY = re.compile(BANNER)
STARTED_LOG = re.compile(BANNER + IN_LOOP)

BUNDLED = re.compile(banner("Tesmo Demo") + re.escape("\nLoading preloaded files ...\n") + IN_LOOP)

DEBUG_D_NOTE = re.escape("Driver must be compiled with DEBUG on to use -d.\n")

FATAL_NSIZE = re.compile(BANNER + re.escape(
    "******** FATAL ERROR: NSIZE exceeded\n"
    "Tesmo driver attempting to exit gracefully.\n"))


def stopped_by(text):
    """The log of a run that a signal other than a hang-up ended in the loop."""
    return re.compile(BANNER + re.escape(LOOP_STARTED) + r"(?:[^\n]*\n)*?" + re.escape(text))


# A fatal signal in the loop: the message, then the master's crash() with the
# message and no command giver or current object, then the note that it ran.
def fatal_text(message):
    return ("******** FATAL ERROR: %s\nTesmo driver attempting to exit gracefully.\n"
            "crash: %s 0 0\n"
            "crash() in master called successfully.  Aborting.\n" % (message, message))


USR1_STOP = "crash: Host machine shutting down 0 0\nReceived SIGUSR1, calling exit(-1)\n"


def without(key):
    return lambda text: "".join(
        line + "\n" for line in text.splitlines() if not line.startswith(key + " :"))


def replacing(key, line):
    return lambda text: without(key)(text) + line + "\n"


def adding(extra):
    return lambda text: text + extra


def missing_line(key):
    return "*Error in config file.  Missing line:\n\t%s \n" % key


# Each row:
#   name, arguments ({cfg}, {mudlib}, {tmp} are filled in), config edit,
#   expected status, stdout, stderr after the "using config file" line
#   (a compiled regex is matched in full, a string compared exactly),
#   debug log: "stale" (untouched), a compiled regex, or None (must not exist),
#   log_name (the debug log's file name under mudlib/log).
INIT = "Initializing internal tables....\n"

ROWS = [
    dict(name="no arguments", args=[], status=255, stdout="", stderr=NO_CONFIG,
         using=False, log="stale"),
    dict(name="only flags", args=["-t", "-e", "-Dx"], status=255, stdout="",
         stderr=NO_CONFIG, using=False, log="stale"),
    dict(name="config file that does not open", args=["{tmp}/absent.cfg"], status=255,
         stdout="", using=False, log="stale",
         stderr="*Error: couldn't find or open config file: '{tmp}/absent.cfg'\n"),
    dict(name="-D alone after the config", args=["{cfg}", "-D"], status=255, stdout=INIT,
         stderr="Illegal flag syntax: -D\n", log="stale"),
    dict(name="-D alone before the config", args=["-D", "{cfg}"], status=255, stdout=INIT,
         stderr="Illegal flag syntax: -D\n", log="stale"),
    dict(name="-m with a missing directory", args=["{cfg}", "-m{tmp}/nowhere"], status=255,
         stdout=INIT, stderr="Bad mudlib directory: {tmp}/nowhere\n", log="stale"),
    dict(name="configured mudlib directory missing", args=["{cfg}"],
         edit=replacing("mudlib directory", "mudlib directory : {tmp}/gone"),
         status=255, stdout=INIT, stderr="Bad mudlib directory: {tmp}/gone\n", log="stale"),
    dict(name="missing required string key", args=["{cfg}"], edit=without("master file"),
         status=255, stdout="", stderr=missing_line("master file"), log="stale"),
    dict(name="missing required integer key", args=["{cfg}"],
         edit=without("maximum evaluation cost"), status=255, stdout="",
         stderr=missing_line("maximum evaluation cost"), log="stale"),
    dict(name="name with nothing after the colon", args=["{cfg}"],
         edit=replacing("name", "name:"), status=255, stdout="",
         stderr=missing_line("name"), log="stale"),
    dict(name="port line without a number", args=["{cfg}"],
         edit=adding("external_port_3 : telnet\n"), status=255, stdout="",
         stderr="Syntax error in port specification\n", log="stale"),
    dict(name="port line of an unknown kind", args=["{cfg}"],
         edit=adding("external_port_3 : chat 80\n"), status=255, stdout="",
         stderr="Unknown kind of external port: chat\n", log="stale"),
    dict(name="over-long configuration line", args=["{cfg}"],
         edit=adding("#" + "x" * 120 + "\n"), status=255, stdout="",
         stderr="*Error in config file: line too long:\n#" + "x" * 120 + "...\n",
         log="stale"),
    dict(name="start-up truncates the log, then appends to it", args=["{cfg}"],
         status=0, stdout=INIT, stderr=STARTED_LOG, log=STARTED_LOG),
    dict(name="only the first non-flag argument is the config",
         args=["{cfg}", "{tmp}/absent.cfg"], status=0, stdout=INIT,
         stderr=STARTED_LOG, log=STARTED_LOG),
    dict(name="unknown flag is not rejected before the master loads",
         args=["-q", "{cfg}"], status=255, stdout=INIT,
         stderr=re.compile(BANNER + "Unknown flag: -q\n"),
         log=re.compile(BANNER + "Unknown flag: -q\n")),
    dict(name="flags acted on later are accepted",
         args=["-N", "-y", "-DDEBUG", "-DLEVEL=2", "-c", "-d", "-t", "-e", "-p5000",
               "-fboot", "{cfg}"],
         status=0, stdout=INIT, stderr=re.compile(BANNER + DEBUG_D_NOTE + IN_LOOP),
         log=re.compile(BANNER + DEBUG_D_NOTE + IN_LOOP)),
    dict(name="-m names the mudlib instead of the config",
         args=["{cfg}", "-m{tmp}/mudlib"],
         edit=replacing("mudlib directory", "mudlib directory : {tmp}/gone"),
         status=0, stdout=INIT, stderr=STARTED_LOG, log=STARTED_LOG),
    dict(name="debug log file missing: warning, default name", args=["{cfg}"],
         edit=without("debug log file"), status=0, stdout=INIT,
         stderr=re.compile(re.escape("*Warning: Missing line in config file:\n"
                                     "\tdebug log file \n") + BANNER + IN_LOOP),
         log=STARTED_LOG),
    dict(name="debug log file named in the config", args=["{cfg}"],
         edit=replacing("debug log file", "debug log file : driver.log"), status=0,
         stdout=INIT, stderr=STARTED_LOG, log=STARTED_LOG, log_name="driver.log"),
    dict(name="no simul_efun file", args=["{cfg}"], edit=without("simulated efun file"),
         status=0, stdout=INIT,
         stderr=re.compile(BANNER + "No simul_efun\n" + IN_LOOP),
         log=STARTED_LOG),
    dict(name="master file that does not exist", args=["{cfg}"],
         edit=replacing("master file", "master file : /secure/nomaster.c"),
         status=255, stdout=INIT,
         stderr=re.compile(BANNER + re.escape("The master file secure/nomaster was not loaded.\n")),
         log=BANNER_ONLY),
    dict(name="master that does not compile", args=["{cfg}"],
         edit=replacing("master file", "master file : /secure/broken.c"),
         status=255, stdout=INIT, stderr=re.compile(BANNER + loadable(master="/secure/broken.c")),
         log=re.compile(BANNER + loadable(master="/secure/broken.c"))),
    dict(name="global include file without quotes", args=["{cfg}"],
         edit=adding("global include file : std.h\n"), status=255, stdout=INIT,
         stderr=re.compile(re.escape("Missing '\"' or '<' around global include file name;"
                                     " adding quotes.\n") + BANNER + loadable()),
         log=re.compile(BANNER + re.escape("secure/simul_efun.c line 0: Cannot #include std.h\n")
                        + loadable())),
    dict(name="include directories with ..", args=["{cfg}"],
         edit=replacing("include directories", "include directories : /include:/../etc"),
         status=255, stdout=INIT, stderr="'include dirs' must give paths without any '..'\n",
         log="stale"),
    dict(name="-D with an over-long macro name is fatal after the banner",
         args=["{cfg}", "-D" + "N" * 300], status=-6, stdout=INIT,
         stderr=FATAL_NSIZE, log=FATAL_NSIZE),
    dict(name="the bundled world starts up and preloads",
         bundled=True, args=["etc/tesmo.cfg", "-N"], status=0, stdout=INIT,
         stderr=BUNDLED, log=BUNDLED, using="etc/tesmo.cfg"),
    dict(name="USR1 in the loop: the master's crash(), then exit -1", args=["{cfg}"],
         signal=signal.SIGUSR1, status=255, stdout=INIT, stderr=stopped_by(USR1_STOP),
         log=stopped_by(USR1_STOP)),
    dict(name="TERM in the loop is fatal", args=["{cfg}"], signal=signal.SIGTERM,
         status=-6, stdout=INIT, stderr=stopped_by(fatal_text("Process terminated")),
         log=stopped_by(fatal_text("Process terminated"))),
    dict(name="INT in the loop is fatal", args=["{cfg}"], signal=signal.SIGINT,
         status=-6, stdout=INIT, stderr=stopped_by(fatal_text("Process interrupted")),
         log=stopped_by(fatal_text("Process interrupted"))),
    dict(name="log directory missing: the log cannot open", args=["{cfg}"],
         edit=replacing("log directory", "log directory : /nolog"), status=-6,
         stdout=INIT, stderr=re.compile(r"nolog/debug\.log: No such file or directory\n"),
         log="stale"),
]


def make_mudlib(root):
    mudlib = os.path.join(root, "mudlib")
    for d in ("log", "secure", "include", "binaries"):
        os.makedirs(os.path.join(mudlib, d))
    with open(os.path.join(mudlib, "secure", "master.c"), "w") as f:
        f.write("string get_root_uid() { return \"Root\"; }\n"
                "string get_bb_uid() { return \"Backbone\"; }\n"
                "void crash(string why, object giver, object ob) {\n"
                "  debug_message(sprintf(\"crash: %s %O %O\", why, giver, ob));\n"
                "}\n")
    with open(os.path.join(mudlib, "secure", "broken.c"), "w") as f:
        f.write("string get_root_uid() { return Root; }\n")
    with open(os.path.join(mudlib, "secure", "simul_efun.c"), "w") as f:
        f.write("\n")
    return mudlib


def fill(text, values):
    for k, v in values.items():
        text = text.replace("{" + k + "}", v)
    return text


def check_text(what, expected, actual, values):
    if isinstance(expected, re.Pattern):
        if not expected.fullmatch(actual):
            return ["%s does not match /%s/:\n%r" % (what, expected.pattern, actual)]
        return []
    expected = fill(expected, values)
    if actual != expected:
        return ["%s: expected %r, got %r" % (what, expected, actual)]
    return []


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def copy_bundled_world(tmp):
    """The demo world as `make run` starts it, copied out of the source tree."""
    shutil.copytree(os.path.join(SOURCE_DIR, "etc"), os.path.join(tmp, "etc"))
    shutil.copytree(os.path.join(SOURCE_DIR, "mudlib"), os.path.join(tmp, "mudlib"),
                    ignore=shutil.ignore_patterns("*.log"))
    return os.path.join(tmp, "mudlib")


def run_until_loop(driver, args, cwd, log_path, sig=signal.SIGHUP):
    """Runs the driver until it exits; once its debug log shows that the main
    loop began, stops it with a hang-up (or the signal given)."""
    proc = subprocess.Popen([driver] + args, cwd=cwd, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, text=True)
    deadline = time.monotonic() + 60
    while proc.poll() is None and time.monotonic() < deadline:
        with open(log_path) as f:
            if LOOP_STARTED in f.read():
                # The line reaches the log before its echo on standard
                # error: give the echo a moment before the signal.
                time.sleep(0.2)
                proc.send_signal(sig)
                break
        time.sleep(0.02)
    try:
        stdout, stderr = proc.communicate(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        stdout, stderr = proc.communicate()
    return subprocess.CompletedProcess(proc.args, proc.returncode, stdout, stderr)


def run_row(driver, row):
    tmp = tempfile.mkdtemp(prefix="tesmo_startup_")
    try:
        values = {"tmp": tmp}
        if row.get("bundled"):
            mudlib = copy_bundled_world(tmp)
            cfg = row["using"]
        else:
            mudlib = make_mudlib(tmp)
            values["mudlib"] = mudlib
            cfg = os.path.join(tmp, "test.cfg")
            text = fill(BASE_CONFIG, values)
            if row.get("edit"):
                text = fill(row["edit"](text), values)
            with open(cfg, "w") as f:
                f.write(text)
        values["mudlib"] = mudlib
        values["cfg"] = cfg
        log_name = row.get("log_name", "debug.log")
        log_path = os.path.join(mudlib, "log", log_name)
        with open(log_path, "w") as f:
            f.write(STALE_LOG)

        args = [fill(a, values) for a in row["args"]]
        proc = run_until_loop(driver, args, tmp, log_path, row.get("signal", signal.SIGHUP))
        problems = []
        if proc.returncode != row["status"]:
            problems.append("status %d, expected %d" % (proc.returncode, row["status"]))
        problems += check_text("stdout", row["stdout"], proc.stdout, values)

        stderr = proc.stderr
        if row.get("using", True) is not False:
            prefix = "using config file: %s\n" % cfg
            if stderr.startswith(prefix):
                stderr = stderr[len(prefix):]
            else:
                problems.append("stderr does not start with %r: %r" % (prefix, proc.stderr))
        problems += check_text("stderr", row["stderr"], stderr, values)

        with open(log_path) as f:
            log = f.read()
        if row["log"] == "stale":
            if log != STALE_LOG:
                problems.append("debug log was written: %r" % log)
        else:
            problems += check_text("debug log", row["log"], log, values)
        return problems
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    driver = os.path.abspath(parser.parse_args().driver)

    failed = 0
    for row in ROWS:
        problems = run_row(driver, row)
        if problems:
            failed += 1
            print("FAIL: %s" % row["name"])
            for p in problems:
                print("    " + p)
        else:
            print("ok:   %s" % row["name"])
    print("%d of %d start-up cases failed" % (failed, len(ROWS)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
