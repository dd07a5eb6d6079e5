#!/usr/bin/env python3
"""A pattern too costly to match stops with an error, caught or not, and the
running driver goes on serving its users: the one who ran it and another."""

import argparse
import sys
import traceback

from conn_client import Driver

MASTER = """\
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
mixed creator_file(string path) { return "Root"; }
object connect(int port) { return clone_object("/user"); }
"""

# "match <pattern> <subject>" reports regexp()'s answer; "stall" runs an
# exponential match inside a catch, "stall!" outside one.
USER = r"""
string costly() {
  string s = "";
  for (int i = 0; i < 30; i++) s += "a";
  return s + "cb";
}

void logon() { write("ready\n"); }

mixed process_input(string s) {
  string *w = explode(s, " ");
  switch (w[0]) {
  case "match": write("match:" + regexp(w[2], w[1]) + "\n"); return 1;
  case "stall": write("caught:" + catch(regexp(costly(), "(a+)+b"))); return 1;
  case "stall!": regexp(costly(), "(a+)+b"); write("not reached\n"); return 1;
  }
  return 0;
}
"""

STEP_LIMIT = "pattern too complex to match (step limit reached)"


def run(d):
    one, two = d.connect(), d.connect()
    one.expect("ready\r\n")
    two.expect("ready\r\n")
    one.line("stall")
    one.expect("caught:*%s\r\n" % STEP_LIMIT)
    two.line("match b abc")
    two.expect("match:1\r\n")
    one.line("stall!")
    d.wait_log(STEP_LIMIT)
    one.line("match ^b abc")
    one.expect("match:0\r\n")
    two.line("match ^(ab)+$ abab")
    two.expect("match:1\r\n")
    assert b"not reached" not in one.received, one.received
    one.close()
    two.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    d = Driver(args.driver, {"/secure/master.c": MASTER, "/user.c": USER})
    failed = 0
    try:
        try:
            run(d)
            print("ok still_serving_after_step_limit")
        except Exception:
            failed += 1
            print("FAIL still_serving_after_step_limit")
            traceback.print_exc()
        status = d.stop()
        if status != 0:
            print("exit status %s\n%s" % (status, d.stderr()[-3000:]))
            failed += 1
    finally:
        d.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
