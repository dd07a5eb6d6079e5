#!/usr/bin/env python3
"""Boot time of a world of generated files, compiled from source against
loaded from saved binaries.

A scratch mudlib gets FILES files of LINES lines each under the save_binary
pragma; its master loads every one of them from its `flag` apply and stops the
driver.  The first boot compiles and saves; each later boot loads the saved
binaries.  Prints the median wall time of each kind of boot and their ratio.

    python3 bench/binaries_boot.py --driver build/driver [--files 1000] [--lines 200]
"""

import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

CONFIG = """\
name : Boot Bench
mudlib directory : {mudlib}
binary directory : {bindir}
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
maximum evaluation cost : 100000000
maximum array size : 15000
maximum buffer size : 400000
maximum mapping size : 15000
maximum string length : 200000
maximum bits in a bitfield : 1200
maximum byte transfer : 10000
maximum read file size : 200000
hash table size : 7001
object table size : 4001
"""

MASTER = """
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
string creator_file(string f) { return "Root"; }
int valid_save_binary(string f) { return 1; }
void flag(string f) {
  for (int i = 0; i < %d; i++) load_object("/w/f" + i);
  debug_message("loaded\\n");
  shutdown(0);
}
"""


def generate_file(index, lines):
    """A file of about `lines` lines: variables, functions with loops,
    switches and string work."""
    out = ["#pragma save_binary", f"int counter{index};", "mapping table = ([]);"]
    n = 0
    while len(out) < lines - 8:
        out += [
            f"int f{n}(int x) {{",
            f"  int i, s = {n};",
            "  for (i = 0; i < x; i++) s += i * 3;",
            f"  switch (x) {{ case 0: return s; case 1..9: return s + {n}; default: break; }}",
            f"  table[\"k{n}\"] = s;",
            "  return s;",
            "}",
        ]
        n += 1
    out += ["void create() {", f"  counter{index} = f0(3);", "}"]
    return "\n".join(out) + "\n"


def boot(driver, config, root):
    start = time.perf_counter()
    proc = subprocess.run([driver, config, "-fload"], cwd=root, capture_output=True, text=True,
                          timeout=600)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0 or "loaded" not in proc.stderr:
        sys.exit(f"boot failed with status {proc.returncode}:\n{proc.stderr[-2000:]}")
    return elapsed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--lines", type=int, default=200)
    parser.add_argument("--reps", type=int, default=3)
    args = parser.parse_args()
    driver = os.path.abspath(args.driver)
    with tempfile.TemporaryDirectory(prefix="tesmo_boot_") as root:
        mudlib = os.path.join(root, "mudlib")
        for d in ("secure", "w", "log", "binaries"):
            os.makedirs(os.path.join(mudlib, d))
        with open(os.path.join(mudlib, "secure", "master.c"), "w") as f:
            f.write(MASTER % args.files)
        for i in range(args.files):
            with open(os.path.join(mudlib, "w", f"f{i}.c"), "w") as f:
                f.write(generate_file(i, args.lines))
        config = os.path.join(root, "boot.cfg")
        with open(config, "w") as f:
            f.write(CONFIG.format(mudlib=mudlib, bindir=os.path.dirname(driver)))
        compiled = []
        loaded = []
        for _ in range(args.reps):
            for name in os.listdir(os.path.join(mudlib, "binaries")):
                subprocess.run(["rm", "-rf", os.path.join(mudlib, "binaries", name)], check=True)
            compiled.append(boot(driver, config, root))
            loaded.append(boot(driver, config, root))
        c, l = statistics.median(compiled), statistics.median(loaded)
        print(f"boot of {args.files} files of {args.lines} lines")
        print(f"  compiled from source and saved: {c * 1000:8.1f} ms")
        print(f"  loaded from saved binaries:     {l * 1000:8.1f} ms")
        print(f"  ratio loaded/compiled:          {l / c:8.3f}")


if __name__ == "__main__":
    main()
