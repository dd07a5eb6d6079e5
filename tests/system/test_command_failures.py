#!/usr/bin/env python3
"""What a user sees when no command accepts a line: the notify-fail message
or function, set anew for every command and shown once, and the default
fail message; and the wizard flag, which needs a connection too.

One driver runs a small mudlib whose user object holds the commands below;
a client talks to it over loopback.
"""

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

# Each command below rejects its line after setting up what the failure
# shows; "both" has two rejecting functions, the newer one tried first.
USER = r"""
void logon() {
  enable_commands();
  add_action("text", "text");
  add_action("func", "func");
  add_action("func_no_string", "quiet");
  add_action("first", "both");
  add_action("second", "both");
  add_action("ask", "ask");
  add_action("wizard", "wizard");
  write("Welcome\n");
}

int text(string arg) { notify_fail("No text here.\n"); return 0; }
string make_message() { return "Made by a function.\n"; }
int func(string arg) { notify_fail((: make_message :)); return 0; }
int func_no_string(string arg) { notify_fail((: 42 :)); return 0; }
int second(string arg) { notify_fail("The second one.\n"); return 0; }
int first(string arg) { notify_fail("The first one.\n"); return 0; }

int ask(string arg) {
  mixed before = query_notify_fail();
  notify_fail("kept");
  write(sprintf("before %O after %O\n", before, query_notify_fail()));
  return 1;
}

int wizard(string arg) {
  if (arg == "on") enable_wizard();
  if (arg == "off") disable_wizard();
  write("wizardp " + wizardp(this_object()) + "\n");
  return 1;
}
"""

FILES = {"/secure/master.c": MASTER, "/user.c": USER}
PROMPT = "> "


def run(d):
    c = d.connect()
    c.expect("Welcome\r\n")
    # Each row: the line typed, what comes back before the prompt.
    rows = [
        ("text", "No text here.\r\n"),
        ("func", "Made by a function.\r\n"),
        ("quiet", ""),
        # The setting of the last rejecting function is shown, once.
        ("both", "The first one.\r\n"),
        # Nothing matches: the configured default.
        ("dance", "Huh?\r\n"),
        # The setting does not outlive its command.
        ("ask", "before 0 after \"kept\"\r\n"),
        ("ask", "before 0 after \"kept\"\r\n"),
        ("dance", "Huh?\r\n"),
        ("wizard", "wizardp 0\r\n"),
        ("wizard on", "wizardp 1\r\n"),
        ("wizard off", "wizardp 0\r\n"),
    ]
    for line, reply in rows:
        c.line(line)
        c.expect(reply + PROMPT)
    c.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    d = Driver(args.driver, FILES, extra_config="default fail message : Huh?\n")
    try:
        run(d)
        status = d.stop()
        if status != 0:
            raise AssertionError("the driver stopped with status %d" % status)
    except AssertionError:
        traceback.print_exc()
        print("--- debug log:\n" + d.log()[-3000:])
        d.cleanup()
        sys.exit(1)
    d.cleanup()
    print("ok: notify_fail and the default fail message")


if __name__ == "__main__":
    main()
