#!/usr/bin/env python3
"""A save interrupted at any moment leaves a whole save file.

Each round starts the driver on a scratch mudlib whose preloaded object
saves a large object over and over, alternating between two states, and
kills the driver with SIGKILL after a random delay.  The save file left
behind is kept.  A last run restores every kept file and checks that each
holds one of the two states completely (every variable, every mapping
entry, the generation marker at its end equal to the one at its start).
"""

import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ROUNDS = 200
# The delay before the kill, after the first save has reached its file.
MAX_DELAY = 0.015
# A round waits at most this long for the first save.
FIRST_SAVE_TIMEOUT = 30

CONFIG = """\
name : Save Kill Test
mudlib directory : {mudlib}
binary directory : /bin
log directory : /log
include directories : /include
save binaries directory : /binaries
master file : /secure/master.c
swap file : /log/swap
debug log file : debug.log
time to clean up : 600
time to reset : 1800
time to swap : 300
inherit chain size : 30
maximum evaluation cost : 50000000
maximum array size : 15000
maximum buffer size : 400000
maximum mapping size : 15000
maximum string length : 200000
maximum bits in a bitfield : 1200
maximum byte transfer : 10000
maximum read file size : 200000
hash table size : 7001
object table size : 1501
"""

MASTER = """\
string mode = "save";
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
mixed creator_file(string path) { return "Root"; }
void flag(string arg) { mode = arg; }
mixed epilog(int e) { return ({ "/" + mode }); }
void preload(string file) { load_object(file)->run(); }
"""

# The saved object: two large states told apart by their generation's
# parity; the marker at the end is written last.
STATE = """\
int generation;
mapping table;
string *lines;
float ratio;
int generation_end;

mapping make_table(int parity) {
  mapping m = ([ ]);
  for (int i = 0; i < 1000; i++) m["key " + i] = ({ i * (parity + 1), "value " + parity + " " + i });
  return m;
}

string *make_lines(int parity) {
  string *out = allocate(500);
  for (int i = 0; i < 500; i++) out[i] = "line \\"" + parity + "\\"\\n" + i;
  return out;
}

mixed *states = ({ ({ make_table(0), make_lines(0) }), ({ make_table(1), make_lines(1) }) });

void set_generation(int g) {
  generation = g;
  table = states[g % 2][0];
  lines = states[g % 2][1];
  ratio = g % 2 ? 0.5 : 0.25;
  generation_end = g;
}
int save_to(string file) { return save_object(file); }
int restore_from(string file) { return restore_object(file); }

// "" when the restored state is one of the two, whole; else what is wrong.
string check() {
  int parity = generation % 2;
  if (undefinedp(generation_end)) return "no generation marker at the end";
  if (generation_end != generation) return "generations " + generation + " and " + generation_end;
  if (!mapp(table) || sizeof(table) != 1000) return "a cut table";
  if (!pointerp(lines) || sizeof(lines) != 500) return "cut lines";
  if (ratio != (parity ? 0.5 : 0.25)) return "a wrong ratio";
  for (int i = 0; i < 1000; i++) {
    mixed *v = table["key " + i];
    if (!pointerp(v) || v[0] != i * (parity + 1) || v[1] != "value " + parity + " " + i)
      return "a wrong table entry " + i;
  }
  for (int i = 0; i < 500; i++)
    if (lines[i] != "line \\"" + parity + "\\"\\n" + i) return "a wrong line " + i;
  return "";
}
"""

# Saves without end (bounded); the test kills the driver first.
SAVER = """\
void run() {
  object ob = clone_object("/state");
  for (int g = 1; g <= 100000; g++) {
    ob->set_generation(g);
    ob->save_to("/data/big");
  }
  shutdown(0);
}
"""

CHECKER = """\
void run() {
  string *files = get_dir("/kept/");
  foreach (string f in files) {
    object ob = clone_object("/state");
    string problem;
    mixed err = catch(problem = ob->restore_from("/kept/" + f) ? ob->check() : "nothing restored");
    if (err) problem = "restore_object raised " + err;
    debug_message((problem == "" ? "ok " : "FAIL ") + f + " " + problem);
    destruct(ob);
  }
  debug_message("checked " + sizeof(files));
  shutdown(0);
}
"""


def make_mudlib(tmp):
    mudlib = os.path.join(tmp, "mudlib")
    for d in ("secure", "data", "log", "kept"):
        os.makedirs(os.path.join(mudlib, d))
    for name, text in (("secure/master.c", MASTER), ("state.c", STATE), ("save.c", SAVER),
                       ("check.c", CHECKER)):
        with open(os.path.join(mudlib, name), "w") as f:
            f.write(text)
    config = os.path.join(tmp, "test.cfg")
    with open(config, "w") as f:
        f.write(CONFIG.format(mudlib=mudlib))
    return mudlib, config


def kill_round(driver, config, mudlib, delay):
    """One run killed `delay` seconds after its first save; returns a
    problem text or None."""
    save = os.path.join(mudlib, "data", "big.o")
    proc = subprocess.Popen([driver, config, "-fsave"], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + FIRST_SAVE_TIMEOUT
        while not os.path.exists(save):
            if proc.poll() is not None:
                return "the driver ended (status %d) before its first save" % proc.returncode
            if time.monotonic() > deadline:
                return "no save within %d s" % FIRST_SAVE_TIMEOUT
            time.sleep(0.001)
        time.sleep(delay)
    finally:
        if proc.poll() is None:
            os.kill(proc.pid, signal.SIGKILL)
        proc.wait()
    return None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    driver = os.path.abspath(args.driver)
    rng = random.Random(int(os.environ.get("TESMO_SAVE_KILL_SEED", "21")))
    problems = []
    cut = 0  # rounds killed with a save under way
    with tempfile.TemporaryDirectory(prefix="tesmo_save_kill_") as tmp:
        mudlib, config = make_mudlib(tmp)
        save = os.path.join(mudlib, "data", "big.o")
        for n in range(ROUNDS):
            problem = kill_round(driver, config, mudlib, rng.uniform(0, MAX_DELAY))
            if problem:
                problems.append("round %d: %s" % (n, problem))
                break
            # At most the one temporary file of the save that was cut.
            left = sorted(os.listdir(os.path.join(mudlib, "data")))
            if left not in (["big.o"], ["big.o", "big.o.tmp"]):
                problems.append("round %d left %s" % (n, left))
            cut += "big.o.tmp" in left
            if "big.o" not in left:
                problems.append("round %d left no save file" % n)
                break
            shutil.move(save, os.path.join(mudlib, "kept", "round%03d.o" % n))
            for name in left:
                if name != "big.o":
                    os.unlink(os.path.join(mudlib, "data", name))
        proc = subprocess.run([driver, config, "-fcheck"], stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, timeout=120)
        log = open(os.path.join(mudlib, "log", "debug.log")).read()
        oks = [l for l in log.splitlines() if l.startswith("ok round")]
        problems += [l for l in log.splitlines() if l.startswith("FAIL")]
        if len(oks) != ROUNDS and not problems:
            problems.append("%d of %d kept files restored whole\n%s%s" %
                            (len(oks), ROUNDS, log, proc.stderr))
    for p in problems:
        print(p)
    print("%d rounds, %d killed during a save, %d problems" % (ROUNDS, cut, len(problems)))
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
