#!/usr/bin/env python3
"""The line editor over a real connection: a user object starts ed() and
every line typed goes to the editor; each exchange compares the whole
output up to the next prompt, byte for byte.  The master refuses some paths,
names relative files, keeps the editor setup and names the file a buffer is
saved to when its user drops; files on disk are checked afterwards.
"""

import argparse
import os
import sys
import time
import traceback

from conn_client import DO, NAWS, TTYPE, WAIT, Driver, iac

MASTER = """\
int setup;

string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
mixed creator_file(string path) { return "Root"; }
object connect(int port) { return clone_object("/user"); }

int valid_read(string path, mixed caller, string op) {
  return strsrch(path, "secret/") == -1;
}
int valid_write(string path, mixed caller, string op) {
  return strsrch(path, "secret/") == -1 && strsrch(path, "ro/") == -1;
}
mixed make_path_absolute(string name) {
  if (name == "nostring.c") return 0;
  return "/rel/" + name;
}
int retrieve_ed_setup(object user) { return setup; }
int save_ed_setup(object user, int value) { setup = value; return 1; }
mixed get_save_file_name(string file, object user) {
  if (file == "") return 0;
  return "/dead/" + replace_string(file, "/", "_");
}
"""

# Commands of the user object (outside the editor, or after a !).
USER = r"""
void logon() { write("Welcome\n"); }

int may_write(string path, int phase) {
  write("may_write " + path + " " + phase + "\n");
  return strsrch(path, "denied") == -1;
}
void done() { write("done in_edit:" + in_edit() + "\n"); }
void vanish() { destruct(this_object()); }
int vanish_write(string path, int phase) {
  debug_message("vanish_write " + path + " " + phase);
  destruct(this_object());
  return 1;
}

mixed process_input(string s) {
  string *w = explode(s, " ");
  string arg = sizeof(w) > 1 ? implode(w[1..], " ") : 0;
  mixed m = "x";
  if (!sizeof(w)) return 1;
  switch (w[0]) {
  case "wiz": enable_wizard(); write("wizard\n"); return 1;
  case "ed": ed(arg, "done"); return 1;
  case "ed0": ed(); return 1;
  case "edw": ed(arg, "may_write", "done"); return 1;
  case "edr": ed(arg, "done", 1); return 1;
  case "edq": ed(arg, "vanish"); return 1;
  case "edv": ed(arg, "vanish_write", "done"); return 1;
  case "quit": destruct(this_object()); return 1;
  case "inedit": write(sprintf("in_edit:%O\n", in_edit())); return 1;
  case "again": write(catch(ed("/f.c"))); return 1;
  case "badargs":
    write(catch(ed("/f.c", "a", 5, 1)) + catch(ed("/f.c", "a", "b", m)));
    return 1;
  }
  write("?" + s + "\n");
  return 1;
}
"""

TABS = "\t" * 1000 + "\n"

FILES = {
    "/secure/master.c": MASTER,
    "/user.c": USER,
    "/f.c": "one\ntwo\nthree\n",
    "/tabs.c": TABS,
    "/rel/keep": "",
    "/dead/keep": "",
    "/ro/keep": "",
    "/secret/x.c": "hidden\n",
    "/odd.c": "a\x01b\tc\n" + "x" * 2100 + "\nno newline",
}

PROMPT = ":"
INPUT = "*\b"
GAME = "> "


def login(d):
    c = d.connect()
    c.expect(iac(DO, TTYPE) + iac(DO, NAWS))
    c.expect("Welcome\r\n")
    return c


def exact(c, expected):
    """The next bytes received are exactly `expected` (LF sent as CR LF)."""
    want = expected.replace("\n", "\r\n").encode("latin-1")
    deadline = time.monotonic() + WAIT
    while len(c.received) - c.pos < len(want) and time.monotonic() < deadline:
        if c.closed:
            break
        c._read_some(0.5)
    got = c.received[c.pos:c.pos + len(want)]
    if got != want:
        raise AssertionError("expected %r\n     got %r" % (want, c.received[c.pos:]))
    c.pos += len(want)


def run(c, rows):
    """Each row: the line typed and everything the driver answers, prompt
    included."""
    for line, answer in rows:
        c.line(line)
        try:
            exact(c, answer)
        except AssertionError as e:
            raise AssertionError("after %r: %s" % (line, e))


def put(d, path, text):
    with open(os.path.join(d.mudlib, path.lstrip("/")), "w") as f:
        f.write(text)


def disk(d, path):
    with open(os.path.join(d.mudlib, path.lstrip("/")), "rb") as f:
        return f.read().decode("latin-1")


def test_addresses_and_line_commands(d):
    c = login(d)
    run(c, [
        ("wiz", "wizard\n" + GAME),
        ("ed /f.c", PROMPT),
        ("!inedit", 'in_edit:"f.c"\n' + PROMPT),
        ("1,$p", "one\ntwo\nthree\n" + PROMPT),
        ("1", "one\n" + PROMPT),
        ("", "two\n" + PROMPT),
        ("", "three\n" + PROMPT),
        ("", "End of file.\n" + PROMPT),
        ("5", "three\n" + PROMPT),
        ("1,100p", "one\ntwo\nthree\n" + PROMPT),
        ("3,1p", "Bad line range.\n" + PROMPT),
        ("0p", "Bad line range.\n" + PROMPT),
        ("=", "3\n" + PROMPT),
        ("-", "two\n" + PROMPT),
        ("1;+p", "one\ntwo\n" + PROMPT),
        ("1", "one\n" + PROMPT),
        ("++", "three\n" + PROMPT),
        ("$-5p", "one\n" + PROMPT),
        ("kA", "A mark must be in the range 'a to 'z.\n" + PROMPT),
        ("1ka", PROMPT),
        ("$", "three\n" + PROMPT),
        ("'ap", "one\n" + PROMPT),
        ("'bp", "Bad line range.\n" + PROMPT),
        ("/t/", "two\n" + PROMPT),
        ("/t/", "three\n" + PROMPT),
        ("/t", "two\n" + PROMPT),
        ("?one?", "one\n" + PROMPT),
        ("/one/", "Search failed.\n" + PROMPT),
        ("//", "Search failed.\n" + PROMPT),
        ("0a", INPUT),
        ("zero", INPUT),
        (".", PROMPT),
        ("n", "number on, list off\n" + PROMPT),
        ("1,2p", "  1  zero\n  2  one\n" + PROMPT),
        ("n", "number off, list off\n" + PROMPT),
        ("2c", INPUT),
        ("ONE", INPUT),
        (".", PROMPT),
        ("p", "ONE\n" + PROMPT),
        ("$d", PROMPT),
        ("p", "two\n" + PROMPT),
        ("1m$", PROMPT),
        ("1,$p", "ONE\ntwo\nzero\n" + PROMPT),
        ("1t$", PROMPT),
        ("p", "ONE\n" + PROMPT),
        ("2,3j", PROMPT),
        ("1,$p", "ONE\ntwozero\nONE\n" + PROMPT),
        ("m", "Failed command.\n" + PROMPT),
        ("t", "Bad destination for move or copy.\n" + PROMPT),
        ("2m2", "Bad line range.\n" + PROMPT),
        ("1m9", "Bad line number.\n" + PROMPT),
        ("$j", PROMPT),
        ("j", "Bad line range.\n" + PROMPT),
        ("2i", INPUT),
        ("before", INPUT),
        (".", PROMPT),
        ("1,2p", "ONE\nbefore\n" + PROMPT),
        ("1,2a", "Cannot use ranges with that command.\n" + PROMPT),
        ("1f", "Cannot use lines or ranges with that command.\n" + PROMPT),
        ("pq", "Bad command syntax.\n" + PROMPT),
        ("y", "Unrecognized command.\n" + PROMPT),
        ("u", "Unrecognized command.\n" + PROMPT),
        ("q", "File has been changed.\n" + PROMPT),
        ("w", '"f.c" 4 lines 23 bytes\n' + PROMPT),
        ("q", "done in_edit:f.c\nExit from ed.\n" + GAME),
        ("inedit", "in_edit:0\n" + GAME),
    ])
    assert disk(d, "/f.c") == "ONE\nbefore\ntwozero\nONE\n", disk(d, "/f.c")
    c.close()


def test_substitution_and_globals(d):
    c = login(d)
    run(c, [
        ("wiz", "wizard\n" + GAME),
        ("ed /s.c", " isn't readable.\n" + PROMPT),
        ("a", INPUT),
        ("two zero", INPUT),
        ("abc", INPUT),
        ("one two one", INPUT),
        (".", PROMPT),
        ("1s/zero/ZERO/", PROMPT),
        ("p", "two ZERO\n" + PROMPT),
        ("s/q/x/", "string substitution failed.\n" + PROMPT),
        ("s/q/x/g", PROMPT),
        ("s/a/", "Bad replacement in search and replace.\n" + PROMPT),
        ("s", "Bad pattern in search and replace.\n" + PROMPT),
        ("s/(/x/", "ed: regular expression error: unmatched ()\n"
                   "Bad pattern in search and replace.\n" + PROMPT),
        ("1s/(t)(w)o/<\\2\\1>&/p", "<wt>two ZERO\n" + PROMPT),
        ("2s/x*/-/g", PROMPT),
        ("p", "-a-b-c-\n" + PROMPT),
        ("3s/one/1/gp", "1 two 1\n" + PROMPT),
        ("3s/two/[\\&\\\\\\0101]/p", "1 [&\\A] 1\n" + PROMPT),
        ("3s/ /\\n/", PROMPT),
        ("1,$p", "<wt>two ZERO\n-a-b-c-\n1\n[&\\A] 1\n" + PROMPT),
        ("s/b/B/", "string substitution failed.\n" + PROMPT),
        ("g/1/s/1/one/", PROMPT),
        (".=", "4\n" + PROMPT),
        ("1,$p", "<wt>two ZERO\n-a-b-c-\none\n[&\\A] one\n" + PROMPT),
        ("v/one/d", PROMPT),
        ("1,$p", "one\n[&\\A] one\n" + PROMPT),
        ("g/one/p", "one\n[&\\A] one\n" + PROMPT),
        ("g/one/a", "Bad command syntax.\n" + PROMPT),
        ("g x", "Failed command.\n" + PROMPT),
        ("g/nothing/d", PROMPT),
        ("g/e/s/e/E/p", "onE\n[&\\A] onE\n" + PROMPT),
        ("set", "ed version 6.1\nnumber:off list:off print:off eightbit:on autoindent:off "
                "excompatible:off dprint:off verbose:off \nshiftwidth:4\n" + PROMPT),
        ("set excompatible", PROMPT),
        ("1s/\\(o\\)n/\\1\\1(n)/p", "oo(n)E\n" + PROMPT),
        ("set noexcompatible", PROMPT),
        ("set print", PROMPT),
        ("s/E/e/", "oo(n)e\n" + PROMPT),
        ("set dprint", PROMPT),
        ("1d", "[&\\A] onE\n" + PROMPT),
        ("set list", PROMPT),
        ("p", "[&\\A] onE$\n" + PROMPT),
        ("Q", "done in_edit:s.c\nExit from ed.\n" + GAME),
    ])
    c.close()


def test_files_and_refusals(d):
    put(d, "/f.c", "two\nbefore\nzeroONE\ntwo\n")
    c = login(d)
    run(c, [
        ("wiz", "wizard\n" + GAME),
        ("ed /secret/x.c", "No file.\n" + PROMPT),
        ("!inedit", 'in_edit:""\n' + PROMPT),
        ("f", "\n" + PROMPT),
        ("w", "Bad file name.\nFile command failed.\n" + PROMPT),
        ("r /secret/x.c", "File command failed.\n" + PROMPT),
        ("e /f.c", PROMPT),
        ("f", "f.c\n" + PROMPT),
        ("w /ro/x.c", "File command failed.\n" + PROMPT),
        ("w nostring.c", "File command failed.\n" + PROMPT),
        ("w new.c", '"rel/new.c" 4 lines 23 bytes\n' + PROMPT),
        ("f", "f.c\n" + PROMPT),
        ("2W /rel/new.c", '"rel/new.c" 1 lines 7 bytes\n' + PROMPT),
        ("r /rel/new.c", PROMPT),
        ("=", "9\n" + PROMPT),
        ("e /f.c", "File has been changed.\n" + PROMPT),
        ("E /f.c", PROMPT),
        ("=", "4\n" + PROMPT),
        ("0r /f.c", PROMPT),
        ("1,$p", "two\nbefore\nzeroONE\ntwo\ntwo\nbefore\nzeroONE\ntwo\n" + PROMPT),
        ("f /x.c", PROMPT),
        ("x", '"x.c" 8 lines 46 bytes\ndone in_edit:x.c\nExit from ed.\n' + GAME),
        ("ed /odd.c", "truncating line\n[Incomplete last line]\n" + PROMPT),
        ("1l", "a^Ab    c$\n" + PROMPT),
        ("set verbose", PROMPT),
        ("e /odd.c", '"odd.c" truncating line\n[Incomplete last line]\n'
                     "3 lines 2064 bytes [1 lines truncated]\n" + PROMPT),
        ("!again", "*Tried to start an ed session, when already active.\n" + PROMPT),
        ("!badargs", "*Bad argument 3 to ed()\n*Bad argument 4 to ed()\n" + PROMPT),
        ("Q", "done in_edit:odd.c\nExit from ed.\n" + GAME),
        ("ed0", "No file.\n" + PROMPT),
        ("!inedit", 'in_edit:""\n' + PROMPT),
        ("Q", "Exit from ed.\n" + GAME),
    ])
    assert disk(d, "/rel/new.c") == "two\nbefore\nzeroONE\ntwo\nbefore\n"
    assert disk(d, "/x.c") == "two\nbefore\nzeroONE\ntwo\n" * 2
    c.close()


def test_restricted_sessions_and_help(d):
    put(d, "/f.c", "two\nbefore\nzeroONE\ntwo\n")
    c = login(d)
    page1 = ("       Help for Ed  (V 2.0)\n---------------------------------\n"
             "\n\nCommands\n--------\n"
             "/\tsearch forward for pattern\n?\tsearch backward for a pattern\n"
             "=\tshow current line number\na\tappend text starting after this line\n"
             "A\tlike 'a' but with inverse autoindent mode\n"
             "c\tchange current line, query for replacement text\nd\tdelete line(s)\n"
             "g\tSearch and execute command on any matching line.\n"
             "h\thelp file (display this message)\ni\tinsert text starting before this line\n"
             "I\tindent the entire code\n\n--Return to continue--")
    page2 = ("j\tjoin lines together\n"
             "k\tmark this line with a character - later referenced as 'a\n"
             "l\tlist line(s) with control characters displayed\n"
             "m\tmove line(s) to specified line\nn\ttoggle line numbering\nO\tsame as 'i'\n"
             "o\tsame as 'a'\np\tprint line(s) in range\nq\tquit editor\n"
             "Q\tquit editor even if file modified and not saved\n"
             "r\tread file into editor at end of file or behind the given line\n"
             "s\tsearch and replace\nset\tquery, change or save option settings\n"
             "t\tmove copy of line(s) to specified line\n"
             "v\tSearch and execute command on any non-matching line.\n"
             "x\tsave file and quit\n"
             "z\tdisplay 20 lines, possible args are . + -\n"
             "Z\tdisplay 40 lines, possible args are . + -\n"
             "\nFor further information type 'hc' where c is the command\n"
             "that help is desired for.\n")
    run(c, [
        # Not a wizard: the session is restricted.
        ("ed /f.c", PROMPT),
        ("w /g.c", "That command is restricted.\n" + PROMPT),
        ("e /f.c", "That command is restricted.\n" + PROMPT),
        ("f", "That command is restricted.\n" + PROMPT),
        ("r /f.c", "That command is restricted.\n" + PROMPT),
        ("set save", "`set' command failed.\n" + PROMPT),
        ("1d", PROMPT),
        ("w", PROMPT),
        ("h", page1 + PROMPT),
        ("anything", page2 + PROMPT),
        ("hset", "Command: set   Usage: set  or  set option  or  set nooption\n"),
    ])
    c.expect("set save stores the settings for your next session.\r\n" + PROMPT)
    run(c, [
        ("hsx", PROMPT),
        ("q", "done in_edit:f.c\nExit from ed.\n" + GAME),
        # A wizard asking for a restricted session gets one.
        ("wiz", "wizard\n" + GAME),
        ("edr /f.c", PROMPT),
        ("w /g.c", "That command is restricted.\n" + PROMPT),
        ("hd", "Command: d   Usage: d  or [range]d\n"),
    ])
    c.expect(PROMPT)
    run(c, [("Q", "done in_edit:f.c\nExit from ed.\n" + GAME)])
    assert disk(d, "/f.c") == "before\nzeroONE\ntwo\n", disk(d, "/f.c")
    c.close()


def test_write_function_setup_and_autoindent(d):
    c = login(d)
    run(c, [
        ("wiz", "wizard\n" + GAME),
        ("edw /w.c", " isn't readable.\n" + PROMPT),
        ("w /denied.c", "may_write denied.c 0\nFailed command.\n" + PROMPT),
        ("w", 'may_write w.c 0\n"w.c" 0 lines 0 bytes\nmay_write w.c 1\n' + PROMPT),
        ("set shiftwidth 12", PROMPT),
        ("set abcdefghijklmnopq", "Too long argument to 'set'!\n" + PROMPT),
        ("set bogus", "`set' command failed.\n" + PROMPT),
        ("set shiftwidth x", "`set' command failed.\n" + PROMPT),
        ("set autoindent", PROMPT),
        ("set save", PROMPT),
        ("a", INPUT),
        ("    x;", "    " + INPUT),
        ("y;", "    " + INPUT),
        ("\x04z;", "   " + INPUT),
        ("\x04\x04", " " + INPUT),
        ("w;", " " + INPUT),
        (".", PROMPT),
        ("A", INPUT),
        ("  v;", INPUT),
        (".", PROMPT),
        ("1,$p", "    x;\n    y;\n   z;\n w;\n  v;\n" + PROMPT),
        ("I", "Indenting entire code...\nIndentation complete.\n" + PROMPT),
        ("1,$p", "x;\ny;\nz;\nw;\nv;\n" + PROMPT),
        ("$a", INPUT),
        ('s = "open;', INPUT),
        (".", PROMPT),
        ("I", "Indenting entire code...\nUnterminated string in line 6\n"
              "Indentation halted.\nFailed command.\n" + PROMPT),
    ])
    # The connection drops in the middle of the edit: the master names the
    # file the buffer goes to, and the write function is asked about it.
    c.close()
    path = os.path.join(d.mudlib, "dead", "w.c")
    deadline = time.monotonic() + WAIT
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(0.2)
    assert disk(d, "/dead/w.c") == 'x;\ny;\nz;\nw;\nv;\ns = "open;\n', disk(d, "/dead/w.c")
    # The saved setup comes back in the next session.
    c = login(d)
    run(c, [
        ("wiz", "wizard\n" + GAME),
        ("edw /w.c", PROMPT),
        ("set", "ed version 6.1\nnumber:off list:off print:off eightbit:on autoindent:on "
                "excompatible:off dprint:off verbose:off \nshiftwidth:1\n" + PROMPT),
        ("Q", "done in_edit:w.c\nExit from ed.\n" + GAME),
    ])
    c.close()


def test_printing_limits(d):
    c = login(d)
    run(c, [
        ("wiz", "wizard\n" + GAME),
        ("ed /tabs.c", PROMPT),
        ("z", ""),
    ])
    # Printing a line of a thousand tabs ends the session with an error.
    c.expect("done in_edit:tabs.c\r\n")
    c.line("inedit")
    c.expect("in_edit:0\r\n")
    d.wait_log("Bad file format. Ed can't handle lines longer than 2048.")
    lines = "".join("%d\n" % i for i in range(1, 101))
    with open(os.path.join(d.mudlib, "hundred.c"), "w") as f:
        f.write(lines)
    c.drain()
    run(c, [
        ("ed /hundred.c", PROMPT),
        ("z", "".join("%d\n" % i for i in range(1, 23)) + PROMPT),
        ("50z.", "".join("%d\n" % i for i in range(39, 61)) + PROMPT),
        ("50Z-", "".join("%d\n" % i for i in range(9, 51)) + PROMPT),
        ("95Z", "".join("%d\n" % i for i in range(95, 101)) + PROMPT),
        ("zx", PROMPT),
        ("set number", PROMPT),
        ("2a", "     3. " + INPUT),
        ("new", "     4. " + INPUT),
        (".", PROMPT),
        ("3p", "  3  new\n" + PROMPT),
        ("set nonumber", PROMPT),
        # A global command doubling the buffer at each line stops at the
        # buffer's limit.
        ("g/^/1,$t$", "Out of memory: text may have been lost.\n" + PROMPT),
        ("=", "11\n" + PROMPT),
        ("$=", "103424\n" + PROMPT),
        ("Q", "done in_edit:hundred.c\nExit from ed.\n" + GAME),
    ])
    c.close()


def test_sessions_ended_under_the_editor(d):
    # The user is destructed in the middle of an edit: the buffer is saved.
    c = login(d)
    run(c, [("wiz", "wizard\n" + GAME), ("ed /gone.c", " isn't readable.\n" + PROMPT),
            ("a", INPUT), ("kept", INPUT), (".", PROMPT)])
    c.line("!quit")
    c.expect_closed()
    deadline = time.monotonic() + WAIT
    path = os.path.join(d.mudlib, "dead", "gone.c")
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.05)
    assert disk(d, "/dead/gone.c") == "kept\n"
    # The exit function destructs the user.
    c = login(d)
    run(c, [("wiz", "wizard\n" + GAME), ("edq /f.c", PROMPT)])
    c.line("q")
    c.expect_closed()
    # The write function destructs the user; the save it causes is refused
    # (the callback object is gone), and the write is refused too.
    c = login(d)
    run(c, [("wiz", "wizard\n" + GAME), ("edv /f.c", PROMPT)])
    c.line("w /vanished.c")
    c.expect_closed()
    d.wait_log("vanish_write vanished.c 0")
    assert not os.path.exists(os.path.join(d.mudlib, "vanished.c"))
    assert d.alive()


GROUPS = [
    test_addresses_and_line_commands,
    test_substitution_and_globals,
    test_files_and_refusals,
    test_restricted_sessions_and_help,
    test_write_function_setup_and_autoindent,
    test_printing_limits,
    test_sessions_ended_under_the_editor,
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    d = Driver(args.driver, FILES)
    failed = 0
    try:
        for group in GROUPS:
            try:
                group(d)
                print("ok", group.__name__)
            except Exception:
                failed += 1
                print("FAIL", group.__name__)
                traceback.print_exc()
            if not d.alive():
                print("the driver died:\n" + d.stderr()[-3000:])
                failed += 1
                break
        status = d.stop()
        if status != 0:
            print("exit status %s\n%s" % (status, d.stderr()[-3000:]))
            failed += 1
    finally:
        d.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
