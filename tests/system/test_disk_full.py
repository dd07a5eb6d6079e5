#!/usr/bin/env python3
"""Writes that fail half-way (the disk is full) leave earlier data whole.

The driver runs with a limit on the size of the files it may write (the
signal for passing it ignored, so that a write past it fails with an error,
as on a full disk).  Its preloaded object saves a small object, then tries
to save it grown past the limit, to overwrite and append to a file past the
limit, and to write bytes past it; each must report the failure and leave
the file as it was.  A save into a missing directory raises its error.
"""

import argparse
import os
import resource
import signal
import subprocess
import sys
import tempfile

from test_save_kill import CONFIG, MASTER

LIMIT = 64 * 1024

OBJECT = """\
string payload;
void grow(int n) { payload = repeat_string("x", n); }
int save_to(string file) { return save_object(file); }
"""

RUNNER = """\
void check(string what, mixed got, mixed want) {
  if (got == want) debug_message("ok " + what);
  else debug_message(sprintf("FAIL %s: %O", what, got));
}

// The error trace of a caught error goes to the debug log, locals and
// all, so the long texts stay out of the frames that raise.
void missing_directory() {
  object ob = clone_object("/grower");
  check("missing directory",
        catch(ob->save_to("/data/nodir/state")), "*Could not open /data/nodir/state.o.tmp for a save.\n");
}

void save_checks() {
  object ob = clone_object("/grower");
  string small;

  ob->grow(10);
  check("small save", ob->save_to("/data/state"), 1);
  small = read_file("/data/state.o");
  ob->grow(100000);
  check("big save fails", ob->save_to("/data/state"), 0);
  check("old save kept", read_file("/data/state.o"), small);
  check("no temporary file", file_size("/data/state.o.tmp"), -1);
}

void text_checks() {
  string big = repeat_string("y", 100000);

  write_file("/data/text", "old text\n", 1);
  check("big overwrite fails", write_file("/data/text", big, 1), 0);
  check("old text kept after overwrite", read_file("/data/text"), "old text\n");
  check("big append fails", write_file("/data/text", big), 0);
  check("old text kept after append", read_file("/data/text"), "old text\n");
  check("small append works", write_file("/data/text", "more\n"), 1);
  check("text after append", read_file("/data/text"), "old text\nmore\n");
}

void bytes_checks() {
  write_file("/data/bytes", repeat_string("b", 60000), 1);
  check("bytes past the limit fail", write_bytes("/data/bytes", 59000, repeat_string("z", 10000)), 0);
  check("the part past the old end is taken back", file_size("/data/bytes"), 60000);
}

void checks() {
  missing_directory();
  save_checks();
  text_checks();
  bytes_checks();
  debug_message("done");
}

void run() {
  mixed err = catch(checks());
  if (err) debug_message("FAIL error " + err);
  shutdown(0);
}
"""

EXPECTED = 13


def limit_file_size():
    resource.setrlimit(resource.RLIMIT_FSIZE, (LIMIT, LIMIT))
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tesmo_disk_full_") as tmp:
        mudlib = os.path.join(tmp, "mudlib")
        for d in ("secure", "data", "log"):
            os.makedirs(os.path.join(mudlib, d))
        for name, text in (("secure/master.c", MASTER), ("grower.c", OBJECT), ("run.c", RUNNER)):
            with open(os.path.join(mudlib, name), "w") as f:
                f.write(text)
        config = os.path.join(tmp, "test.cfg")
        with open(config, "w") as f:
            f.write(CONFIG.format(mudlib=mudlib))
        try:
            proc = subprocess.run([os.path.abspath(args.driver), config, "-frun"],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=60, preexec_fn=limit_file_size)
            stderr = proc.stderr
        except subprocess.TimeoutExpired as e:
            stderr = "the driver did not stop\n" + (e.stderr or b"").decode(errors="replace")
        log = open(os.path.join(mudlib, "log", "debug.log")).read()
    lines = log.splitlines()
    problems = [l for l in lines if l.startswith("FAIL")]
    oks = [l for l in lines if l.startswith("ok ")]
    if "Failed to completely save file. Disk could be full." not in lines:
        problems.append("the failed save was not logged")
    if len(oks) != EXPECTED or "done" not in lines:
        problems.append("%d of %d checks passed" % (len(oks), EXPECTED))
    if problems:
        print("\n".join(problems))
        print("debug log was:\n" + log[-4000:] + stderr[-2000:])
        sys.exit(1)
    print("%d checks passed" % len(oks))


if __name__ == "__main__":
    main()
