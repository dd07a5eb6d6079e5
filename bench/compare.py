#!/usr/bin/env python3
"""Runs the LPC programs of bench/suite against their Lua 5.4 and Python 3
twins, alternating the three several times in one run; checks that the
checksums agree and prints the median times, the ratios LPC/Lua and
LPC/Python and their geometric means; runs each program once more in the
real driver on bench/mudlib and checks its checksum.  Then compares the compiler with
`luac5.4 -p` on generated sources of the same size and shape, and the bytes
per object of ten int variables with a Lua table of ten fields.

  compare.py --runner build-bench/lpc_run [--reps 5] [--only NAME,...]
"""
import argparse
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SUITE = os.path.join(HERE, "suite")

# name -> number of clones the runner makes (0: none)
BENCHMARKS = [
    ("calls", 0),
    ("loops", 0),
    ("strings", 0),
    ("sort", 0),
    ("sortfn", 0),
    ("mappings", 0),
    ("objects", 1000),
    ("world", 1000),
    ("format", 0),
]

RUN_TIMEOUT = 120  # seconds for one run of one program


class Skip(Exception):
    pass


def parse(out):
    vals = {}
    for line in out.splitlines():
        parts = line.split(None, 1)
        if len(parts) == 2:
            vals[parts[0]] = parts[1].strip()
    if "checksum" not in vals or "seconds" not in vals:
        raise RuntimeError("no checksum/seconds in output:\n" + out)
    return vals["checksum"], float(vals["seconds"])


def run(cmd):
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    if p.returncode != 0:
        if "not available yet" in p.stderr or "not available yet" in p.stdout:
            last = [l for l in p.stderr.splitlines() if "not available yet" in l]
            raise Skip(last[-1].strip() if last else "not available yet")
        raise RuntimeError("%s failed (%d):\n%s%s" % (" ".join(cmd), p.returncode, p.stdout, p.stderr))
    return parse(p.stdout)


def commands(runner, name, clones):
    base = os.path.join(SUITE, name)
    lpc = [runner, base + ".c"]
    extra = []
    if clones:
        lpc += [base + "_clone.c", str(clones)]
        extra = [str(clones)]
    return [("LPC", lpc), ("Lua", ["lua5.4", base + ".lua"] + extra),
            ("Python", [sys.executable, base + ".py"] + extra)]


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")


def suite(runner, reps, only):
    rows = []
    ok = True
    checksums = {}
    print("%-10s %9s %9s %9s %8s %8s  %s" % ("benchmark", "LPC s", "Lua s", "Python s", "LPC/Lua",
                                              "LPC/Py", "checksum"))
    for name, clones in BENCHMARKS:
        if only and name not in only:
            continue
        cmds = commands(runner, name, clones)
        times = {lang: [] for lang, _ in cmds}
        sums = set()
        try:
            for _ in range(reps):
                for lang, cmd in cmds:
                    c, t = run(cmd)
                    sums.add((lang, c))
                    times[lang].append(t)
        except Skip as e:
            print("%-10s skipped: %s" % (name, e))
            continue
        except (RuntimeError, subprocess.TimeoutExpired) as e:
            print("%-10s FAILED: %s" % (name, e))
            ok = False
            continue
        values = {c for _, c in sums}
        med = {lang: statistics.median(ts) for lang, ts in times.items()}
        r_lua = med["LPC"] / med["Lua"]
        r_py = med["LPC"] / med["Python"]
        mark = next(iter(values)) if len(values) == 1 else "MISMATCH " + repr(sorted(sums))
        if len(values) != 1:
            ok = False
        else:
            rows.append((r_lua, r_py))
            checksums[name] = next(iter(values))
        print("%-10s %9.3f %9.3f %9.3f %8.2f %8.2f  %s" % (name, med["LPC"], med["Lua"], med["Python"],
                                                          r_lua, r_py, mark))
    if rows:
        print("%-10s %9s %9s %9s %8.2f %8.2f" % ("geomean", "", "", "", geomean([r[0] for r in rows]),
                                                 geomean([r[1] for r in rows])))
    return ok, checksums


# ------------------------------------------------------------ the real driver
DRIVER_CONFIG = """\
name : Bench
mudlib directory : {mudlib}
binary directory : /bin
log directory : /log
include directories : /include
save binaries directory : /binaries
master file : /secure/master.c
simulated efun file : /secure/simul_efun.c
swap file : /log/swap
debug log file : debug.log
time to clean up : 600
time to reset : 1800
time to swap : 300
inherit chain size : 30
maximum evaluation cost : 2000000000
maximum array size : 65535
maximum buffer size : 400000
maximum mapping size : 1000000
maximum string length : 200000
maximum bits in a bitfield : 1200
maximum byte transfer : 10000
maximum read file size : 200000
hash table size : 7001
object table size : 1501
"""


def through_driver(driver, checksums):
    """Runs every program that passed once more in the real driver (bench/mudlib:
    its master loads them, clone_object makes the clones, time_expression
    times run()) and checks that it prints the same checksum."""
    names = [(n, c) for n, c in BENCHMARKS if n in checksums]
    if not names:
        return True
    with tempfile.TemporaryDirectory(prefix="tesmo_bench_") as tmp:
        mudlib = os.path.join(tmp, "mudlib")
        shutil.copytree(os.path.join(HERE, "mudlib"), mudlib)
        os.makedirs(os.path.join(mudlib, "log"))
        os.makedirs(os.path.join(mudlib, "suite"))
        for f in os.listdir(SUITE):
            if f.endswith(".c"):
                shutil.copy(os.path.join(SUITE, f), os.path.join(mudlib, "suite", f))
        config = os.path.join(tmp, "bench.cfg")
        with open(config, "w") as f:
            f.write(DRIVER_CONFIG.format(mudlib=mudlib))
        flags = ["-f%s:%d" % (n, c) for n, c in names]
        p = subprocess.run([os.path.abspath(driver), config] + flags, cwd=tmp, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True, timeout=RUN_TIMEOUT * len(names))
        log_path = os.path.join(mudlib, "log", "debug.log")
        log = open(log_path).read() if os.path.exists(log_path) else p.stderr
    results = {}
    for line in log.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[0] == "result":
            results[parts[1]] = (parts[2], int(parts[3]) / 1e6)
    ok = p.returncode == 0
    line = []
    for n, _ in names:
        if n not in results:
            line.append("%s MISSING" % n)
            ok = False
        elif results[n][0] != checksums[n]:
            line.append("%s MISMATCH %s" % (n, results[n][0]))
            ok = False
        else:
            line.append("%s %.3f" % (n, results[n][1]))
    print("through the driver (wall s, checksums %s): %s" % ("agree" if ok else "DIFFER", ", ".join(line)))
    if not ok:
        print("driver exit status %d; debug log:\n%s" % (p.returncode, log))
    return ok


# ------------------------------------------------------------ compile speed
def lpc_source(lines):
    out = []
    k = 0
    while len(out) < lines:
        out += [
            "int f%d(int a, int b) {" % k,
            "  int i, s;",
            "  s = a * %d + b;" % (k % 97),
            "  for (i = 0; i < b; i++) {",
            "    if (i %% 3 == 1) s += i * a - %d;" % (k % 13),
            "    else s -= (s >> 2) & 0xff;",
            "  }",
            "  while (s > 1000) s = s / 2 + f%d(s, 1);" % (k - 1 if k else 0),
            "  return s + \"abc\"[0];",
            "}",
        ]
        k += 1
    return "\n".join(out) + "\n"


def lua_source(lines):
    out = []
    k = 0
    while len(out) < lines:
        out += [
            "function f%d(a, b)" % k,
            "  local i, s",
            "  s = a * %d + b" % (k % 97),
            "  for i = 0, b - 1 do",
            "    if i %% 3 == 1 then s = s + i * a - %d" % (k % 13),
            "    else s = s - ((s >> 2) & 0xff) end",
            "  end",
            "  while s > 1000 do s = s // 2 + f%d(s, 1) end" % (k - 1 if k else 0),
            "  return s + string.byte(\"abc\", 1)",
            "end",
        ]
        k += 1
    return "\n".join(out) + "\n"


def wall(cmd):
    t0 = time.perf_counter()
    p = subprocess.run(cmd, capture_output=True, text=True, timeout=RUN_TIMEOUT)
    t1 = time.perf_counter()
    if p.returncode != 0:
        raise RuntimeError("%s failed:\n%s%s" % (" ".join(cmd), p.stdout, p.stderr))
    return t1 - t0


def compile_speed(runner, reps, lines=100000, per_file=5000):
    # A program holds at most 64 KiB of code, so the LPC lines are spread
    # over files of per_file lines, all compiled by one process; luac gets
    # the same lines as one file.
    with tempfile.TemporaryDirectory() as d:
        cs = []
        for k in range(lines // per_file):
            c = os.path.join(d, "gen%d.c" % k)
            with open(c, "w") as f:
                f.write(lpc_source(per_file))
            cs.append(c)
        lua = os.path.join(d, "gen.lua")
        with open(lua, "w") as f:
            f.write(lua_source(lines))
        tl, tu = [], []
        for _ in range(reps):
            tl.append(wall([runner, "--compile"] + cs))
            tu.append(wall(["luac5.4", "-p", lua]))
        ml, mu = statistics.median(tl), statistics.median(tu)
        print("compile %d lines (LPC in %d files): LPC %.3f s, luac5.4 -p %.3f s, LPC/Lua %.2f"
              " (process wall time)" % (lines, len(cs), ml, mu, ml / mu))


# ------------------------------------------------------------ memory
LUA_MEMORY = r"""
local n = tonumber(arg[1])
local t = {}
for i = 1, n do t[i] = false end
collectgarbage("collect"); collectgarbage("stop")
local before = collectgarbage("count")
for i = 1, n do
  t[i] = { a = i, b = i + 1, c = i + 2, d = i + 3, e = i + 4,
           f = i + 5, g = i + 6, h = i + 7, i = i + 8, j = i + 9 }
end
local after = collectgarbage("count")
print(string.format("bytes_per_object %.1f", (after - before) * 1024 / n))
"""


def memory(runner, n=100000):
    p = subprocess.run([runner, "--memory", str(n)], capture_output=True, text=True, timeout=RUN_TIMEOUT)
    lpc = dict(l.split(None, 1) for l in p.stdout.splitlines() if " " in l)
    with tempfile.NamedTemporaryFile("w", suffix=".lua", delete=False) as f:
        f.write(LUA_MEMORY)
        path = f.name
    try:
        q = subprocess.run(["lua5.4", path, str(n)], capture_output=True, text=True, timeout=RUN_TIMEOUT)
    finally:
        os.unlink(path)
    lua = dict(l.split(None, 1) for l in q.stdout.splitlines() if " " in l)
    bl, bu = float(lpc["bytes_per_object"]), float(lua["bytes_per_object"])
    print("memory per object of ten ints: LPC %.0f bytes (%s), Lua table %.0f bytes, LPC/Lua %.2f" %
          (bl, lpc.get("record", "").strip(), bu, bl / bu))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--driver", help="the driver binary (default: beside the runner)")
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--only", default="")
    ap.add_argument("--no-compile", action="store_true")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    ok, checksums = suite(args.runner, args.reps, only)
    driver = args.driver or os.path.join(os.path.dirname(args.runner), "driver")
    if os.path.exists(driver):
        ok = through_driver(driver, checksums) and ok
    if not args.no_compile and not only:
        compile_speed(args.runner, args.reps)
        memory(args.runner)
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
