#!/usr/bin/env python3
"""rename and link across file systems.

The scratch mudlib holds a link to a directory on another file system (a
memory file system); rename into it copies the file and removes the source,
link into it makes a symbolic link that still names the source.  Skipped
when there is no second file system to use.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

from test_save_kill import CONFIG, MASTER

RUNNER = """\
void check(string what, mixed got, mixed want) {
  if (got == want) debug_message("ok " + what);
  else debug_message(sprintf("FAIL %s: %O", what, got));
}

void checks() {
  write_file("/data/moved", "moved text\\n", 1);
  check("rename across", rename("/data/moved", "/other/moved"), 0);
  check("copy arrived", read_file("/other/moved"), "moved text\\n");
  check("source removed", file_size("/data/moved"), -1);
  check("rename into the directory", rename("/other/moved", "/data"), 0);
  check("moved back", read_file("/data/moved"), "moved text\\n");

  write_file("/data/linked", "linked text\\n", 1);
  check("link across", link("/data/linked", "/other/linked"), 0);
  check("read through the link", read_file("/other/linked"), "linked text\\n");
  write_file("/data/linked", "more\\n");
  check("the link follows the source", read_file("/other/linked"), "linked text\\nmore\\n");
  debug_message("done");
}

void run() {
  mixed err = catch(checks());
  if (err) debug_message("FAIL error " + err);
  shutdown(0);
}
"""

EXPECTED = 8


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tesmo_cross_") as tmp:
        mudlib = os.path.join(tmp, "mudlib")
        for d in ("secure", "data", "log"):
            os.makedirs(os.path.join(mudlib, d))
        if not os.path.isdir("/dev/shm") or os.stat("/dev/shm").st_dev == os.stat(tmp).st_dev:
            print("skipped: no second file system")
            return
        other = tempfile.mkdtemp(prefix="tesmo_cross_", dir="/dev/shm")
        try:
            os.symlink(other, os.path.join(mudlib, "other"))
            # link needs the master's approval.
            master = MASTER + "int valid_link(string from, string to) { return 1; }\n"
            for name, text in (("secure/master.c", master), ("run.c", RUNNER)):
                with open(os.path.join(mudlib, name), "w") as f:
                    f.write(text)
            config = os.path.join(tmp, "test.cfg")
            with open(config, "w") as f:
                f.write(CONFIG.format(mudlib=mudlib))
            proc = subprocess.run([os.path.abspath(args.driver), config, "-frun"],
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=60)
            log = open(os.path.join(mudlib, "log", "debug.log")).read()
            link = os.path.join(other, "linked")
            link_text = os.readlink(link) if os.path.islink(link) else None
        finally:
            shutil.rmtree(other, ignore_errors=True)
    lines = log.splitlines()
    problems = [l for l in lines if l.startswith("FAIL")]
    oks = [l for l in lines if l.startswith("ok ")]
    if len(oks) != EXPECTED or "done" not in lines:
        problems.append("%d of %d checks passed" % (len(oks), EXPECTED))
    if link_text != os.path.join(os.path.realpath(mudlib), "data", "linked"):
        problems.append("the link holds %r" % link_text)
    if problems:
        print("\n".join(problems))
        print("debug log was:\n" + log[-4000:] + proc.stderr[-2000:])
        sys.exit(1)
    print("%d checks passed" % len(oks))


if __name__ == "__main__":
    main()
