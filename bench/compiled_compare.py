#!/usr/bin/env python3
"""Runs the LPC programs of bench/suite through the real driver twice, once
interpreted and once translated to C and compiled into a second driver,
against their Lua 5.4 and Python 3 twins; prints the median times (the
drivers time run() with time_expression, wall clock; Lua and Python report
their processor time) and the ratios.

  compiled_compare.py --driver build/driver [--build-config build/lpc_to_c_build.json]
                      [--reps 3] [--only NAME,...]

The suite's programs are translated with generate_source() on a copy of
bench/mudlib, and the second driver is built from that translation with
tools/lpc_to_c/compiled_driver.py against the first driver's library.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

import compare

HERE = os.path.dirname(os.path.abspath(__file__))
TOOL = os.path.join(os.path.dirname(HERE), "tools", "lpc_to_c", "compiled_driver.py")

TRANSLATE = '''
int valid_compile_to_c() { return 1; }
int valid_save_binary(string file) { return 1; }
'''


def prepare(tmp):
    mudlib = os.path.join(tmp, "mudlib")
    shutil.copytree(os.path.join(HERE, "mudlib"), mudlib)
    for d in ("log", "suite", "binaries"):
        os.makedirs(os.path.join(mudlib, d))
    for f in os.listdir(compare.SUITE):
        if f.endswith(".c"):
            shutil.copy(os.path.join(compare.SUITE, f), os.path.join(mudlib, "suite", f))
    with open(os.path.join(mudlib, "secure", "master.c"), "a") as f:
        f.write(TRANSLATE)
    # The runner translates the suite when its first run is "translate:0".
    runner = os.path.join(mudlib, "secure", "runner.c")
    text = open(runner).read()
    files = ", ".join('"/suite/%s"' % f[:-2] for f in sorted(os.listdir(compare.SUITE))
                      if f.endswith(".c"))
    text = text.replace("void go(string *runs) {",
                        "void go(string *runs) {\n  if (sizeof(runs) && runs[0] == \"translate:0\") {\n"
                        "    debug_message(\"translated \" + generate_source(({ %s }), "
                        "\"/binaries/cc/\"));\n    return;\n  }" % files)
    with open(runner, "w") as f:
        f.write(text)
    config = os.path.join(tmp, "bench.cfg")
    with open(config, "w") as f:
        f.write(compare.DRIVER_CONFIG.format(mudlib=mudlib))
    return mudlib, config


def drive(driver, mudlib, config, flags):
    log_path = os.path.join(mudlib, "log", "debug.log")
    if os.path.exists(log_path):
        os.remove(log_path)
    subprocess.run([os.path.abspath(driver), config] + flags, cwd=os.path.dirname(mudlib),
                   stdin=subprocess.DEVNULL, capture_output=True, text=True,
                   timeout=compare.RUN_TIMEOUT * max(1, len(flags)))
    return open(log_path).read() if os.path.exists(log_path) else ""


def results(log):
    out = {}
    for line in log.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] == "result":
            out[parts[1]] = (parts[2], int(parts[3]) / 1e6)
    return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--build-config", default=None)
    parser.add_argument("--reps", type=int, default=3)
    parser.add_argument("--only", default="")
    args = parser.parse_args()
    build_config = args.build_config or os.path.join(os.path.dirname(os.path.abspath(args.driver)),
                                                     "lpc_to_c_build.json")
    only = set(filter(None, args.only.split(",")))
    names = [(n, c) for n, c in compare.BENCHMARKS if not only or n in only]
    with tempfile.TemporaryDirectory(prefix="tesmo_cbench_") as tmp:
        mudlib, config = prepare(tmp)
        log = drive(args.driver, mudlib, config, ["-ftranslate:0"])
        if "translated 1" not in log:
            print("translation failed:\n" + log)
            return 1
        compiled = os.path.join(tmp, "driver_compiled")
        b = subprocess.run([sys.executable, TOOL, "build", "--config", build_config,
                            os.path.join(mudlib, "binaries", "cc"), compiled],
                           capture_output=True, text=True)
        if b.returncode != 0:
            print("build failed:\n" + b.stdout + b.stderr)
            return 1
        flags = ["-f%s:%d" % nc for nc in names]
        times = {n: {"interpreted": [], "compiled": [], "Lua": [], "Python": []} for n, _ in names}
        sums = {n: set() for n, _ in names}
        for _ in range(args.reps):
            for kind, driver in (("interpreted", args.driver), ("compiled", compiled)):
                got = results(drive(driver, mudlib, config, flags))
                for n, _ in names:
                    if n in got:
                        sums[n].add(got[n][0])
                        times[n][kind].append(got[n][1])
            for n, c in names:
                for lang, cmd in compare.commands("-", n, c)[1:]:
                    s, t = compare.run(cmd)
                    sums[n].add(s)
                    times[n][lang].append(t)
    print("%-10s %9s %9s %9s %9s %8s %8s %8s  %s" % ("benchmark", "interp s", "compiled s", "Lua s",
                                                   "Python s", "int/comp", "comp/Lua", "comp/Py",
                                                   "checksums"))
    rows = []
    for n, _ in names:
        t = times[n]
        if not all(t.values()):
            print("%-10s incomplete: %s" % (n, {k: len(v) for k, v in t.items()}))
            continue
        m = {k: statistics.median(v) for k, v in t.items()}
        r = (m["interpreted"] / m["compiled"], m["compiled"] / m["Lua"], m["compiled"] / m["Python"],
             m["interpreted"] / m["Lua"])
        rows.append(r)
        print("%-10s %9.3f %9.3f %9.3f %9.3f %8.2f %8.2f %8.2f  %s" % (
            n, m["interpreted"], m["compiled"], m["Lua"], m["Python"], r[0], r[1], r[2],
            "agree" if len(sums[n]) == 1 else "DIFFER " + repr(sorted(sums[n]))))
    if rows:
        print("%-10s %9s %9s %9s %9s %8.2f %8.2f %8.2f  (interpreted/Lua %.2f)" % (
            "geomean", "", "", "", "", compare.geomean([r[0] for r in rows]),
            compare.geomean([r[1] for r in rows]), compare.geomean([r[2] for r in rows]),
            compare.geomean([r[3] for r in rows])))
    return 0


if __name__ == "__main__":
    sys.exit(main())
