#!/usr/bin/env python3
"""Saved binaries: a program saved under the save_binary pragma is loaded from
its binary at the next start and runs the same (functions, variables,
inherits, string and integer switches, function pointers, classes, line
numbers in error traces); every reason for not trusting a binary makes the
driver compile the source again; damaged and hostile files are ignored.

Each run starts the real driver on a scratch mudlib whose master runs the
program from its `flag` apply and stops the driver with shutdown().
"""

import argparse
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import tesmo_config  # noqa: E402  (tests/, shared with the other runners)

FAILURES = []

CONFIG = tesmo_config.template({
    "name": "Binary Test", "binary directory": "{bindir}", "simulated efun file": "",
    "maximum evaluation cost": "1000000"})

MASTER = r"""
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
string creator_file(string f) { return "Root"; }
int valid_save_binary(string file) { return file != "/obj/refused.c"; }
void flag(string f) {
  if (f == "run") {
    debug_message("RESULT " + "/obj/thing"->report() + "\n");
    debug_message("REFUSED " + "/obj/refused"->answer() + "\n");
  } else if (f == "boom") {
    "/obj/thing"->boom();
  }
}
"""

BASE = r"""#pragma save_binary
int counter = 5;
string base_name() { return "base"; }
int bump(int n) { counter += n; return counter; }
"""

DEFS = r"""#define GREETING "hello"
#define SQUARE(x) ((x) * (x))
"""

THING = r"""#pragma save_binary
#include "/include/defs.h"
inherit "/obj/base";

class point { int x; int y; }

mapping table = ([ "a": 1, "b": 2 ]);
string *words = ({ "alpha", "beta", "gamma", "delta", "omega" });

string kind(string w) {
  switch (w) {
    case "alpha": return "first";
    case "omega": return "last";
    case "beta": case "gamma": return "middle";
    case 0: return "zero";
    default: return "other";
  }
}

string size(int n) {
  switch (n) {
    case 0: return "none";
    case 1..9: return "few";
    case 10: return "ten";
    default: return "many";
  }
}

int apply_twice(function f, int x) { return evaluate(f, evaluate(f, x)); }

string report() {
  class point p = new(class point);
  function add3 = (: $1 + 3 :);
  p->x = 3; p->y = 4;
  return sprintf("%s %s %d %s %s %s %s %d %d %s %d %s", GREETING, base_name(), bump(2),
                 implode(map(words, (: kind :)), ","), kind(0), kind("zeta"),
                 implode(map(({ 0, 5, 10, 99 }), (: size :)), ","),
                 apply_twice(add3, 1), SQUARE(p->x) + SQUARE(p->y),
                 this_object()->base_name(), table["b"], implode(sort_array(keys(table), 1), ","));
}

void boom() {
  int *a = ({ 1, 2 });
  a[7] = 1;
}
"""

REFUSED = r"""#pragma save_binary
string answer() { return "refused-ok"; }
"""

FILES = {
    "secure/master.c": MASTER,
    "obj/base.c": BASE,
    "obj/thing.c": THING,
    "obj/refused.c": REFUSED,
    "include/defs.h": DEFS,
}


def check(name, cond, detail=""):
    if cond:
        print(f"ok {name}")
    else:
        FAILURES.append(name)
        print(f"FAIL {name}: {detail}")


class World:
    def __init__(self, driver, root):
        self.root = root
        self.mudlib = os.path.join(root, "mudlib")
        self.driver = driver
        for path, text in FILES.items():
            self.write(path, text)
        for d in ("log", "binaries"):
            os.makedirs(os.path.join(self.mudlib, d), exist_ok=True)
        self.config = os.path.join(root, "test.cfg")
        self.write_config()

    def write(self, path, text):
        full = os.path.join(self.mudlib, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)

    def write_config(self):
        with open(self.config, "w") as f:
            f.write(CONFIG.format(mudlib=self.mudlib, bindir=os.path.dirname(self.driver)))

    def binary(self, name):
        return os.path.join(self.mudlib, "binaries", name + ".b")

    def run(self, *flags, driver=None):
        # The error of "boom" ends the start-up with its trace in the log.
        proc = subprocess.run([driver or self.driver, self.config, "-c", "-frun", "-fboom",
                               *flags], cwd=self.root, capture_output=True,
                              text=True, timeout=120)
        with open(os.path.join(self.mudlib, "log", "debug.log")) as f:
            log = f.read()
        return proc.returncode, log

    def touch_after_binary(self, path):
        """Makes a file a millisecond newer than the saved binary of
        obj/thing, so that the binary the next run writes is newer again."""
        full = os.path.join(self.mudlib, path)
        ref = os.stat(self.binary("obj/thing"))
        os.utime(full, ns=(ref.st_atime_ns, ref.st_mtime_ns + 10**6))


def program_output(log):
    """What the programs printed and the error trace, without the compile and
    load announcements."""
    return [line for line in log.splitlines()
            if line.startswith(("RESULT", "REFUSED")) or "/obj/thing.c:" in line]


def loaded_from_binary(log, name):
    return f" loading binary {name} ... done." in log


def test_round_trip(world):
    status, first = world.run()
    check("first run ends at the error", "Error while calling master::flag(\"boom\")" in first,
          first)
    world.status = status
    check("first run compiles", " compiling /obj/thing.c ..." in first, first)
    check("binaries written", all(os.path.exists(world.binary(n))
                                  for n in ("obj/thing", "obj/base")))
    check("the master refuses one", not os.path.exists(world.binary("obj/refused")))
    with open(world.binary("obj/thing"), "rb") as f:
        check("the file starts with the magic", f.read(4) == b"MUDB")
    status, second = world.run()
    check("second run ends the same", status == world.status, second)
    check("second run loads both binaries",
          loaded_from_binary(second, "obj/thing.c") and loaded_from_binary(second, "obj/base.c"),
          second)
    check("second run compiles neither", " compiling /obj/thing.c" not in second
          and " compiling /obj/base.c" not in second, second)
    want = program_output(first)
    check("program output is there", len(want) >= 3 and "RESULT hello base 7" in want[0], want)
    check("a loaded binary runs the same", program_output(second) == want,
          f"\n{want}\n{program_output(second)}")
    return want


def test_reasons(world, want, driver):
    # Each row: what to change, the reason the loader gives, flags for the run.
    def newer(path):
        return lambda: world.touch_after_binary(path)

    copied = os.path.join(world.root, "driver-copy")

    def other_driver():
        shutil.copy2(driver, copied)
        st = os.stat(copied)
        os.utime(copied, ns=(st.st_atime_ns, st.st_mtime_ns + 7 * 10**9))

    def config_touched():
        st = os.stat(world.config)
        os.utime(world.config, ns=(st.st_atime_ns, st.st_mtime_ns - 3 * 10**9))

    rows = [
        ("newer source", newer("obj/thing.c"), "out of date (source file newer).", [], None),
        ("newer include", newer("include/defs.h"), "out of date (include file newer).", [], None),
        ("newer inherit", newer("obj/base.c"), "out of date (inherited source newer).", [], None),
        ("another -D", lambda: None, "out of date. (config file changed)", ["-DEXTRA"], None),
        ("another configuration", config_touched, "out of date. (config file changed)", [], None),
        ("another driver", other_driver, "out of date. (driver changed)", [], copied),
    ]
    for name, change, reason, flags, use_driver in rows:
        world.run()  # fresh binaries saved by the usual driver and settings
        change()
        status, log = world.run(*flags, driver=use_driver)
        check(f"{name}: the reason is logged", reason in log, log)
        check(f"{name}: compiled again and runs the same",
              status == world.status and program_output(log) == want, log)
        status, log = world.run(*flags, driver=use_driver)
        check(f"{name}: saved again and then loaded",
              loaded_from_binary(log, "obj/thing.c") and program_output(log) == want, log)
    world.write_config()


# Offsets in the program block of the fields a hostile file may set.
BLOCK_FIELDS = {
    "code": (16, 8), "function_defs": (56, 8), "function_flags": (64, 8),
    "function_entries": (72, 8), "function_map": (80, 8), "classes": (88, 8),
    "class_members": (96, 8), "strings": (104, 8), "variable_names": (112, 8),
    "variable_types": (120, 8), "inherits": (128, 8), "total_size": (136, 4),
    "heart_beat": (140, 4), "code_size": (160, 2), "num_classes": (162, 2),
    "num_functions": (164, 2), "num_function_defs": (166, 2), "num_strings": (168, 2),
    "num_variables_total": (170, 2), "num_variables_defined": (172, 2),
    "num_inherits": (174, 2),
}


def block_start(data):
    at = 12
    inc_len = struct.unpack_from("=H", data, at)[0]
    at += 2 + inc_len
    name_len = struct.unpack_from("=H", data, at)[0]
    at += 2 + name_len
    return at + 4


def crc_of(data):
    # The driver's CRC-32 is the reflected IEEE one without the final
    # inversion: zlib's value with its final inversion undone.
    return zlib.crc32(data) ^ 0xffffffff


def reseal(body):
    return body + struct.pack("=I", crc_of(body))


def corruptions(good):
    body = good[:-4]
    start = block_start(good)
    rows = [
        ("empty file", b""),
        ("magic only", good[:4]),
        ("truncated in the block", good[:start + 40]),
        ("truncated before the checksum", good[:-2]),
        ("one byte flipped in the code", bytearray(good)),
        ("bad magic", b"XUDB" + good[4:]),
        ("string length past the end", None),
    ]
    flipped = rows[4][1]
    flipped[start + 200] ^= 0x5a
    rows[4] = (rows[4][0], bytes(flipped))
    # A name list whose last length runs past the end, resealed.
    stretched = bytearray(body)
    stretched[-6:-4] = b"\xff\xff"
    rows[6] = (rows[6][0], reseal(bytes(stretched)))
    rng = random.Random(1234)
    for field, (off, width) in BLOCK_FIELDS.items():
        for value in (0xffff, 1 << (8 * width - 1), 3, rng.randrange(1 << (8 * min(width, 4)))):
            hostile = bytearray(body)
            fmt = {2: "=H", 4: "=I", 8: "=Q"}[width]
            struct.pack_into(fmt, hostile, start + off, value % (1 << (8 * width)))
            rows.append((f"{field} = {value:#x}", reseal(bytes(hostile))))
    return rows


def test_damaged(world, want):
    world.run()
    with open(world.binary("obj/thing"), "rb") as f:
        good = f.read()
    check("the checksum is the one the tests compute", reseal(good[:-4]) == good)
    for name, data in corruptions(good):
        with open(world.binary("obj/thing"), "wb") as f:
            f.write(data)
        st = os.stat(os.path.join(world.mudlib, "obj/thing.c"))
        os.utime(world.binary("obj/thing"), ns=(st.st_atime_ns, st.st_mtime_ns + 10**9))
        status, log = world.run()
        ok = status == world.status and program_output(log) == want
        check(f"damaged: {name}", ok, f"status {status}\n{log[-1500:]}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    driver = os.path.abspath(args.driver)
    with tempfile.TemporaryDirectory(prefix="tesmo_bin_") as root:
        world = World(driver, root)
        want = test_round_trip(world)
        test_reasons(world, want, driver)
        test_damaged(world, want)
    print(f"{len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
