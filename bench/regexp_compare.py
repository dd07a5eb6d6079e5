#!/usr/bin/env python3
"""Regular expressions: the driver's engine (through the regexp() efun in
LPC, run by lpc_run) against Python's re on the same patterns and subjects.
Each case is written out as a small LPC program and a Python twin; both
report the number of matching subjects as their checksum, which must agree.
Prints the median processor time of each side and the ratio LPC/Python.

  regexp_compare.py --runner build-bench/lpc_run [--reps 5] [--only NAME,...]
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from compare import run, Skip  # noqa: E402  (one runner for every comparison)

# The lines every case but the big one searches: words, numbers, mixed
# case, a few dates and addresses; 400 lines of about 60 characters.
LINES_SETUP = r"""
  string *words = ({ "alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
                     "hotel", "india", "juliet", "kilo", "lima", "mike", "november" });
  string *lines = allocate(400);
  for (int i = 0; i < 400; i++) {
    string s = "";
    for (int j = 0; j < 8; j++) s += words[(i * 7 + j * 3) % 14] + " ";
    if (i % 5 == 0) s += "2026-12-" + (10 + i % 20) + " ";
    if (i % 7 == 0) s += "user" + i + "@host.example ";
    if (i % 11 == 0) s += "Reading ";
    lines[i] = s + i;
  }
"""
PY_LINES_SETUP = r"""
words = ["alpha", "bravo", "charlie", "delta", "echo", "foxtrot", "golf",
         "hotel", "india", "juliet", "kilo", "lima", "mike", "november"]
lines = []
for i in range(400):
    s = ""
    for j in range(8):
        s += words[(i * 7 + j * 3) % 14] + " "
    if i % 5 == 0:
        s += "2026-12-" + str(10 + i % 20) + " "
    if i % 7 == 0:
        s += "user" + str(i) + "@host.example "
    if i % 11 == 0:
        s += "Reading "
    lines.append(s + str(i))
"""

# name, LPC pattern, Python pattern, repetitions over the 400 lines
LINE_CASES = [
    ("literal", "november", "november", 400),
    ("literal_miss", "zulu", "zulu", 400),
    ("class_repeat", "[0-9]+-[0-9]+-[0-9]+", "[0-9]+-[0-9]+-[0-9]+", 400),
    ("alternation", "kilo|lima|mike|zulu", "kilo|lima|mike|zulu", 400),
    ("anchored", "^alpha [a-z]+ [a-z]+", "^alpha [a-z]+ [a-z]+", 400),
    ("unanchored_words", "[A-Z][a-z]+ing", "[A-Z][a-z]+ing", 400),
    ("word_bounds", "\\<e[a-z]*o\\>", "\\be[a-z]*o\\b", 400),
    ("groups", "([a-z0-9]+)@([a-z]+)\\.example", "([a-z0-9]+)@([a-z]+)\\.example", 400),
]

# One subject of 1 MB (lines of words joined by newlines, a marker at the
# end): name, LPC pattern, Python pattern, repetitions.
BIG_CASES = [
    ("big_literal", "endmarker", "endmarker", 20),
    ("big_class", "[0-9][0-9][0-9][0-9]x", "[0-9][0-9][0-9][0-9]x", 20),
    ("big_alternation", "zulu|yankee|endmarker", "zulu|yankee|endmarker", 10),
]
BIG_SETUP = r"""
  string chunk = "", big;
  for (int i = 0; i < 64; i++) chunk += "charlie delta echo " + i + "\n";
  big = chunk;
  while (strlen(big) < 1000000) big += big;
  big = big[0..999990] + "endmarker";
"""
PY_BIG_SETUP = r"""
chunk = "".join("charlie delta echo " + str(i) + "\n" for i in range(64))
big = chunk
while len(big) < 1000000:
    big += big
big = big[0:999991] + "endmarker"
"""


def lpc_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def lpc_program(setup, pattern, reps, big):
    body = ("total += regexp(big, %s);" % lpc_string(pattern) if big else
            "total += sizeof(regexp(lines, %s));" % lpc_string(pattern))
    return ("int run(mixed obs) {\n  int total;\n" + setup +
            "  for (int r = 0; r < %d; r++) %s\n  return total;\n}\n" % (reps, body))


def python_program(setup, pattern, reps, big):
    body = ("total += 1 if re.search(%r, big) else 0" % pattern if big else
            "p = re.compile(%r)\n        total += len(list(filter(p.search, lines)))" % pattern)
    return ("import re, time\n" + setup +
            "def run():\n    total = 0\n    for r in range(%d):\n        %s\n    return total\n"
            "t0 = time.process_time()\nr = run()\nt1 = time.process_time()\n"
            "print('checksum %%d' %% r)\nprint('seconds %%.6f' %% (t1 - t0))\n" % (reps, body))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runner", required=True)
    ap.add_argument("--reps", type=int, default=5)
    ap.add_argument("--only", default="")
    args = ap.parse_args()
    only = set(filter(None, args.only.split(",")))
    cases = [(n, lp, pp, r, False) for n, lp, pp, r in LINE_CASES]
    cases += [(n, lp, pp, r, True) for n, lp, pp, r in BIG_CASES]
    ratios, ok = [], True
    print("%-18s %9s %9s %8s  %s" % ("regexp case", "LPC s", "Python s", "LPC/Py", "checksum"))
    with tempfile.TemporaryDirectory(prefix="tesmo_regexp_bench_") as tmp:
        for name, lpc_pat, py_pat, reps, big in cases:
            if only and name not in only:
                continue
            c_file = os.path.join(tmp, name + ".c")
            py_file = os.path.join(tmp, name + ".py")
            with open(c_file, "w") as f:
                f.write(lpc_program(BIG_SETUP if big else LINES_SETUP, lpc_pat, reps, big))
            with open(py_file, "w") as f:
                f.write(python_program(PY_BIG_SETUP if big else PY_LINES_SETUP, py_pat, reps, big))
            times = {"LPC": [], "Python": []}
            sums = set()
            try:
                for _ in range(args.reps):
                    for lang, cmd in (("LPC", [args.runner, c_file]), ("Python", [sys.executable, py_file])):
                        c, t = run(cmd)
                        sums.add(c)
                        times[lang].append(t)
            except Skip as e:
                print("%-18s skipped: %s" % (name, e))
                continue
            except (RuntimeError, subprocess.TimeoutExpired) as e:
                print("%-18s FAILED: %s" % (name, e))
                ok = False
                continue
            lpc, py = statistics.median(times["LPC"]), statistics.median(times["Python"])
            ratio = lpc / py if py > 0 else float("nan")
            mark = next(iter(sums)) if len(sums) == 1 else "MISMATCH " + repr(sorted(sums))
            if len(sums) != 1:
                ok = False
            else:
                ratios.append(ratio)
            print("%-18s %9.4f %9.4f %8.2f  %s" % (name, lpc, py, ratio, mark))
    if ratios:
        print("%-18s %9s %9s %8.2f" % ("geomean", "", "",
                                      math.exp(sum(math.log(r) for r in ratios) / len(ratios))))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
