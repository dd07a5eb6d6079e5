#!/usr/bin/env python3
"""Memory of idle objects before and after swapping, and the cost of
swapping one back in, in the real driver.

A scratch world of OBJECTS generated files (each its own program, so each
may be swapped) is loaded by the master's flag, with a "time to swap" of one
second.  Start-up is then kept busy past that second, so that the main
loop's first sweep swaps every idle program out.  At each phase the driver
logs its own count of program bytes and its memory_info() total, and holds
still for a moment while this script reads the process's resident size.
Then it calls every swapped object once (each call reads its program back)
and once more (in memory), timing both with time_expression.

    python3 bench/swap_memory.py --driver build/driver [--objects 10000]
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

CONFIG = """\
name : Swap Bench
mudlib directory : {mudlib}
binary directory : /bin
log directory : /log
include directories : /include
save binaries directory : /binaries
master file : /secure/master.c
swap file : /log/swap
debug log file : debug.log
time to clean up : 0
time to reset : 3600
time to swap : 1
inherit chain size : 30
maximum evaluation cost : 2000000000
maximum array size : 200000
maximum buffer size : 400000
maximum mapping size : 200000
maximum string length : 2000000
maximum bits in a bitfield : 1200
maximum byte transfer : 10000
maximum read file size : 2000000
hash table size : 7001
object table size : 16001
"""

MASTER = """\
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
string creator_file(string f) { return "Root"; }
object *obs = ({ });

int prog_bytes() {
  int n, bytes;
  foreach (string line in explode(mud_status(0), "\\n"))
    if (sscanf(line, "Prog blocks:%d %d", n, bytes) == 2) return bytes;
  return -1;
}

// Holds the driver still for about a second, while the resident size is read.
void hold() {
  int spent, rounds;
  while (spent < 1000000 && rounds++ < 100000) {
    spent += time_expression { for (int i = 0; i < 10000; i++) ; };
    reset_eval_cost();
  }
}

void phase(string name) {
  debug_message(sprintf("phase %s %d %d", name, prog_bytes(), memory_info()));
  hold();
}

void flag(string arg) {
  int n = to_int(arg);
  for (int i = 0; i < n; i++) obs += ({ load_object("/idle/o" + i) });
  phase("loaded");
  call_out("swapped", 0);
  // Idle past the time to swap before the loop's first sweep.
  hold();
  hold();
}

void swapped() {
  int cold, warm, sum;
  phase("swapped");
  cold = time_expression { foreach (object ob in obs) sum += ob->query(); };
  warm = time_expression { foreach (object ob in obs) sum += ob->query(); };
  debug_message(sprintf("result %d %d %d", cold, warm, sum));
  phase("back");
  shutdown(0);
}
"""

IDLE = """\
int number = %d;
string text = "object number %d";
mixed *list = ({ %d, "a", "b" });
int query() { return number; }
int twice() { return number * 2; }
string describe() { return text + " " + sizeof(list); }
"""


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return -1


def run(driver, objects, workdir):
    mudlib = os.path.join(workdir, "mudlib")
    for d in ("secure", "log", "idle"):
        os.makedirs(os.path.join(mudlib, d))
    with open(os.path.join(mudlib, "secure", "master.c"), "w") as f:
        f.write(MASTER)
    for i in range(objects):
        with open(os.path.join(mudlib, "idle", "o%d.c" % i), "w") as f:
            f.write(IDLE % (i, i, i))
    config = os.path.join(workdir, "bench.cfg")
    with open(config, "w") as f:
        f.write(CONFIG.format(mudlib=mudlib))
    log_path = os.path.join(mudlib, "log", "debug.log")
    proc = subprocess.Popen([driver, config, "-f%d" % objects], stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, text=True)
    phases = {}
    deadline = time.monotonic() + 600
    while proc.poll() is None and time.monotonic() < deadline:
        text = open(log_path).read() if os.path.exists(log_path) else ""
        for line in text.splitlines():
            parts = line.split()
            if len(parts) == 4 and parts[0] == "phase" and parts[1] not in phases:
                phases[parts[1]] = (int(parts[2]), int(parts[3]), resident_kib(proc.pid))
        time.sleep(0.05)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    log = open(log_path).read()
    result = [l.split() for l in log.splitlines() if l.startswith("result ")]
    if len(phases) != 3 or not result:
        sys.exit("the driver did not finish its phases:\n" + log + (proc.stderr.read() or ""))
    return phases, [int(x) for x in result[0][1:]]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--objects", type=int, default=10000)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tesmo_swap_bench_") as tmp:
        phases, (cold, warm, _) = run(os.path.abspath(args.driver), args.objects, tmp)
    print("%-10s %14s %16s %14s" % ("phase", "program bytes", "memory_info()", "resident KiB"))
    for name in ("loaded", "swapped", "back"):
        print("%-10s %14d %16d %14d" % ((name,) + phases[name]))
    n = args.objects
    print("program bytes freed per object: %.0f" % ((phases["loaded"][0] - phases["swapped"][0]) / n))
    print("call of a swapped object: %.2f usec; of one in memory: %.2f usec; swap-in cost %.2f usec"
          % (cold / n, warm / n, (cold - warm) / n))


if __name__ == "__main__":
    main()
