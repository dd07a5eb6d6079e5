#!/usr/bin/env python3
"""save_object/restore_object and read_file/write_file in the real driver
against the same work in Python.

The driver runs on a scratch mudlib whose master times, with
time_expression, REPS saves and REPS restores of an object with 1,000
variables and of an object holding one 100,000-entry mapping, and REPS
writes and reads of a 1 MB file.  Python does the same with the same data:
pickle and json to a file (each also written to a temporary file, flushed
to the disk and renamed, which is what save_object does), and plain file
writes and reads.  Prints the median time of each and the ratios.

    python3 bench/save_files.py --driver build/driver [--reps 5]
"""

import argparse
import json
import os
import pickle
import statistics
import subprocess
import sys
import tempfile
import time

CONFIG = """\
name : Save Bench
mudlib directory : {mudlib}
binary directory : /bin
log directory : /log
include directories : /include
save binaries directory : /binaries
master file : /secure/master.c
swap file : /log/swap
debug log file : debug.log
time to clean up : 0
time to reset : 1800
time to swap : 0
inherit chain size : 30
maximum evaluation cost : 1000000000
maximum array size : 200000
maximum buffer size : 400000
maximum mapping size : 200000
maximum string length : 2000000
maximum bits in a bitfield : 1200
maximum byte transfer : 10000
maximum read file size : 2000000
hash table size : 7001
object table size : 1501
"""

MASTER = """\
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
string creator_file(string f) { return "Root"; }
void flag(string arg) {
  int reps = to_int(arg);
  object many = load_object("/many"), big = load_object("/bigmap");
  string text;
  int usec;

  many->fill();
  big->fill();
  text = repeat_string(repeat_string("abcdefgh", 127) + "abcdefg\\n", 1000);
  for (int r = 0; r < reps; r++) {
    usec = time_expression { many->save(); };
    debug_message("result many_save " + usec);
    usec = time_expression { many->restore(); };
    debug_message("result many_restore " + usec);
    usec = time_expression { big->save(); };
    debug_message("result map_save " + usec);
    usec = time_expression { big->restore(); };
    debug_message("result map_restore " + usec);
    usec = time_expression { write_file("/data/text", text, 1); };
    debug_message("result write_file " + usec);
    usec = time_expression { if (read_file("/data/text") != text) error("read back wrong\\n"); };
    debug_message("result read_file " + usec);
  }
  shutdown(0);
}
"""

BIGMAP = """\
mapping table;
void fill() {
  table = ([ ]);
  for (int i = 0; i < 100000; i++) table[i] = "value " + i;
}
void save() { save_object("/data/bigmap"); }
void restore() { restore_object("/data/bigmap"); }
"""


# A program reaches at most 256 of its variables, so the 1,000 are
# declared in four inherited parts of 250.
PARTS = 4
PER_PART = 250


def part_source(part):
    decls = []
    fills = []
    for i in range(part * PER_PART, (part + 1) * PER_PART):
        if i % 2:
            decls.append("string v%d;" % i)
            fills.append('v%d = "text of variable %d";' % (i, i))
        else:
            decls.append("int v%d;" % i)
            fills.append("v%d = %d;" % (i, i * 7919))
    return "\n".join(decls) + "\nvoid fill%d() {\n" % part + "\n".join(fills) + "\n}\n"


def many_source():
    return ("".join('inherit "/part%d";\n' % p for p in range(PARTS)) +
            "void fill() {\n" + "".join("  fill%d();\n" % p for p in range(PARTS)) + "}\n"
            'void save() { save_object("/data/many"); }\n'
            'void restore() { restore_object("/data/many"); }\n')


def python_data():
    many = {("v%d" % i): ("text of variable %d" % i if i % 2 else i * 7919) for i in range(1000)}
    table = {i: "value %d" % i for i in range(100000)}
    text = ("abcdefgh" * 127 + "abcdefg\n") * 1000
    return many, table, text


def safe_dump(path, dump, data, mode):
    tmp = path + ".tmp"
    with open(tmp, mode) as f:
        dump(data, f)
        f.flush()
        os.fsync(f.fileno())
    os.replace(tmp, path)


def timed(fn):
    t = time.perf_counter()
    fn()
    return (time.perf_counter() - t) * 1e6


def python_times(reps, workdir):
    many, table, text = python_data()
    results = {}

    def add(name, usec):
        results.setdefault(name, []).append(usec)

    p = os.path.join(workdir, "py")
    for _ in range(reps):
        for label, data in (("many", many), ("map", table)):
            add(label + "_save pickle", timed(lambda: safe_dump(p, pickle.dump, data, "wb")))
            add(label + "_restore pickle", timed(lambda: pickle.load(open(p, "rb"))))
            add(label + "_save json", timed(lambda: safe_dump(p, json.dump, data, "w")))
            add(label + "_restore json", timed(lambda: json.load(open(p))))
        def write():
            with open(p, "w") as f:
                f.write(text)
        add("write_file", timed(write))
        add("read_file", timed(lambda: open(p).read()))
    return results


def driver_times(driver, reps, workdir):
    mudlib = os.path.join(workdir, "mudlib")
    for d in ("secure", "data", "log"):
        os.makedirs(os.path.join(mudlib, d))
    files = [("secure/master.c", MASTER), ("many.c", many_source()), ("bigmap.c", BIGMAP)]
    files += [("part%d.c" % p, part_source(p)) for p in range(PARTS)]
    for name, text in files:
        with open(os.path.join(mudlib, name), "w") as f:
            f.write(text)
    config = os.path.join(workdir, "bench.cfg")
    with open(config, "w") as f:
        f.write(CONFIG.format(mudlib=mudlib))
    proc = subprocess.run([driver, config, "-f%d" % reps], capture_output=True, text=True,
                          timeout=600)
    log = open(os.path.join(mudlib, "log", "debug.log")).read()
    results = {}
    for line in log.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "result":
            results.setdefault(parts[1], []).append(float(parts[2]))
    if not results:
        sys.exit("the driver gave no results:\n" + log + proc.stderr)
    return results


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--reps", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tesmo_save_bench_") as tmp:
        lpc = driver_times(os.path.abspath(args.driver), args.reps, tmp)
        py = python_times(args.reps, tmp)
    print("%-14s %12s %12s %12s %10s %10s" % ("work", "LPC usec", "pickle usec", "json usec",
                                              "LPC/pickle", "LPC/json"))
    for name in ("many_save", "many_restore", "map_save", "map_restore"):
        l = statistics.median(lpc[name])
        pk = statistics.median(py[name + " pickle"])
        js = statistics.median(py[name + " json"])
        print("%-14s %12.0f %12.0f %12.0f %10.2f %10.2f" % (name, l, pk, js, l / pk, l / js))
    print("%-14s %12s %12s %12s %10s" % ("work", "LPC usec", "Python usec", "", "LPC/Python"))
    for name in ("write_file", "read_file"):
        l = statistics.median(lpc[name])
        p = statistics.median(py[name])
        print("%-14s %12.0f %12.0f %12s %10.2f" % (name, l, p, "", l / p))


if __name__ == "__main__":
    main()
