"""A small client of the driver's user ports and a runner that starts the
driver on a scratch mudlib, for the connection tests.

The driver listens on ports picked free at run time (bound to port 0 by the
test, then closed and handed to the driver); every client talks to 127.0.0.1
only.  Clients read raw bytes: telnet sequences are compared as bytes.
"""

import os
import re
import select
import shutil
import signal
import socket
import subprocess
import tempfile
import time

CONFIG = """\
name : Connection Tests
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
maximum evaluation cost : 5000000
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

IAC = 255
DONT, DO, WONT, WILL, SB, GA = 254, 253, 252, 251, 250, 249
AYT, AO, IP, BRK, SE = 246, 245, 244, 243, 240
ECHO, SGA, TM, TTYPE, NAWS = 1, 3, 6, 24, 31

# Long enough for the sanitizer build on a loaded machine; a wait normally
# ends in milliseconds.
WAIT = 15.0


def free_port():
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def listening(port):
    """Whether some socket listens on the TCP port (the driver writes that
    it accepts connections just before it opens its ports)."""
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        try:
            with open(table) as f:
                for line in f.readlines()[1:]:
                    fields = line.split()
                    if fields[3] == "0A" and fields[1].endswith(":%04X" % port):
                        return True
        except OSError:
            pass
    return False


def iac(*codes):
    return bytes([IAC] + list(codes))


class Client:
    """One connection.  received holds every byte read so far; expect()
    waits until a pattern shows up after the last match."""

    def __init__(self, port, rcvbuf=None):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        if rcvbuf:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, rcvbuf)
        self.sock.settimeout(WAIT)
        self.sock.connect(("127.0.0.1", port))
        self.sock.setblocking(False)
        self.received = b""
        self.pos = 0
        self.closed = False

    def send(self, data):
        if isinstance(data, str):
            data = data.encode("latin-1")
        self.sock.setblocking(True)
        self.sock.settimeout(WAIT)
        self.sock.sendall(data)
        self.sock.setblocking(False)

    def line(self, text):
        self.send(text + "\r\n")

    def _read_some(self, timeout):
        poll = select.poll()
        poll.register(self.sock, select.POLLIN)
        if not poll.poll(timeout * 1000):
            return False
        try:
            data = self.sock.recv(65536)
        except (BlockingIOError, InterruptedError):
            return True
        except ConnectionResetError:
            data = b""
        if not data:
            self.closed = True
            return False
        self.received += data
        return True

    def expect(self, pattern, timeout=WAIT):
        """Waits for pattern (bytes, str or compiled regex) after the last
        match; returns the match (a regex match or the bytes)."""
        if isinstance(pattern, str):
            pattern = pattern.encode("latin-1")
        deadline = time.monotonic() + timeout
        while True:
            if isinstance(pattern, bytes):
                i = self.received.find(pattern, self.pos)
                if i >= 0:
                    self.pos = i + len(pattern)
                    return pattern
            else:
                m = pattern.search(self.received, self.pos)
                if m:
                    self.pos = m.end()
                    return m
            left = deadline - time.monotonic()
            if left <= 0 or self.closed:
                raise AssertionError("expected %r; after the last match got %r"
                                     % (pattern, self.received[self.pos:][-600:]))
            self._read_some(min(left, 0.5))

    def expect_closed(self, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while not self.closed:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError("the connection stayed open")
            self._read_some(min(left, 0.5))

    def drain(self, quiet=0.2):
        """Reads until nothing arrives for `quiet` seconds."""
        while self._read_some(quiet):
            pass
        self.pos = len(self.received)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Driver:
    """The driver running on a scratch copy of `files` (path -> text); the
    texts may use {telnet}, {ascii}, {binary} for the port numbers."""

    def __init__(self, driver, files, kinds=("telnet",), extra_config="", preexec=None):
        self.tmp = tempfile.mkdtemp(prefix="tesmo_conn_")
        self.mudlib = os.path.join(self.tmp, "mudlib")
        self.ports = {kind: free_port() for kind in kinds}
        for path, text in files.items():
            full = os.path.join(self.mudlib, path.lstrip("/"))
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "w") as f:
                f.write(text.replace("{telnet}", str(self.ports.get("telnet", 0)))
                        .replace("{ascii}", str(self.ports.get("ascii", 0)))
                        .replace("{binary}", str(self.ports.get("binary", 0))))
        os.makedirs(os.path.join(self.mudlib, "log"), exist_ok=True)
        config = CONFIG.format(mudlib=self.mudlib) + extra_config
        for i, kind in enumerate(kinds):
            config += "external_port_%d : %s %d\n" % (i + 1, kind, self.ports[kind])
        cfg = os.path.join(self.tmp, "test.cfg")
        with open(cfg, "w") as f:
            f.write(config)
        self.stderr_path = os.path.join(self.tmp, "stderr")
        self.stderr_file = open(self.stderr_path, "w")
        self.proc = subprocess.Popen([os.path.abspath(driver), cfg], cwd=self.tmp,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr_file, preexec_fn=preexec)
        self._wait_listening()

    def _wait_listening(self):
        deadline = time.monotonic() + WAIT * 2
        port = next(iter(self.ports.values()))
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise AssertionError("the driver exited with %s:\n%s"
                                     % (self.proc.returncode, self.stderr()))
            if "Accepting connections on port %d." % port in self.log() and all(
                    listening(p) for p in self.ports.values()):
                return
            time.sleep(0.05)
        raise AssertionError("the driver did not start listening:\n" + self.stderr())

    def port(self, kind="telnet"):
        return self.ports[kind]

    def connect(self, kind="telnet", **kw):
        return Client(self.ports[kind], **kw)

    def log(self):
        try:
            with open(os.path.join(self.mudlib, "log", "debug.log"), errors="replace") as f:
                return f.read()
        except FileNotFoundError:
            return ""

    def wait_log(self, pattern, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = self.log()
            if (pattern.search(text) if hasattr(pattern, "search") else pattern in text):
                return text
            time.sleep(0.05)
        raise AssertionError("debug log lacks %r:\n%s" % (pattern, self.log()[-2000:]))

    def stderr(self):
        if not self.stderr_file.closed:
            self.stderr_file.flush()
        with open(self.stderr_path, errors="replace") as f:
            return f.read()

    def alive(self):
        return self.proc.poll() is None

    def stop(self):
        """Orderly stop (hang-up); returns the exit status.  Fails on
        sanitizer reports."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGHUP)
            try:
                self.proc.wait(timeout=WAIT * 2)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise AssertionError("the driver did not stop on SIGHUP")
        self.stderr_file.close()
        err = self.stderr()
        found = [i for i in (err.find(m) for m in ("runtime error:", "ERROR: AddressSanitizer",
                                                   "ERROR: LeakSanitizer")) if i >= 0]
        if found:
            at = min(found)
            raise AssertionError("sanitizer report:\n" + err[max(0, at - 200):at + 4000])
        return self.proc.returncode

    def cleanup(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


MASTER = """\
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
mixed creator_file(string path) { return "Root"; }
int valid_hide(object ob) { return 1; }
int valid_shadow(object ob) { return 1; }

object connect(int port) {
  if (port == {ascii}) return clone_object("/ascii_user");
  if (port == {binary}) return clone_object("/binary_user");
  return clone_object("/user");
}
"""

# The user object of telnet ports.  Every line it is given through
# process_input is echoed as [line]; the words below are its commands.  The
# command "north" reaches the command parser (an add_action).
USER = r"""
string name = "anon";
int silent;

void logon() {
  write("Welcome\n");
  enable_commands();
  add_action("do_north", "north");
}

int do_north(string arg) { write("You go north.\n"); return 1; }
void heart_beat() { error("beat failure\n"); }

void got_input(string s) { write("input:[" + s + "]\n"); }
void got_carry(string s, int n, string t) { write(sprintf("carry:[%s] %d %s\n", s, n, t)); }
void got_char(string s) {
  string out = "";
  for (int i = 0; i < strlen(s); i++) out += sprintf("%d,", s[i]);
  write("char:[" + out + "]\n");
}

void terminal_type(string t) { write("ttype:" + t + "\n"); }
void window_size(int w, int h) { write("naws:" + w + " " + h + "\n"); }
void telnet_suboption(string s) { write("sub:" + strlen(s) + "\n"); }
void receive_snoop(string s) { receive("%" + s); }
void net_dead() { debug_message("net_dead " + name); }
string query_name() { return name; }

mixed process_input(string s) {
  string *w = explode(s, " ");
  string arg = sizeof(w) > 1 ? implode(w[1..], " ") : "";
  if (!silent) write("[" + s + "]\n");
  if (!sizeof(w)) return 0;
  switch (w[0]) {
  case "rewrite": return "north";
  case "handled": return 1;
  case "name": name = arg; set_living_name(arg); return 1;
  case "silent": silent = 1; return 1;
  case "beat": set_heart_beat(1); return 1;
  case "input": write("in:" + input_to("got_input") + "\n"); return 1;
  case "noecho": input_to("got_input", 1); return 1;
  case "noesc": input_to("got_input", 2); return 1;
  case "carry": input_to("got_carry", 0, 42, "x"); return 1;
  case "twice": write("second:" + input_to("got_input") + input_to("got_input") + "\n"); return 1;
  case "char": get_char("got_char"); return 1;
  case "ininput": write("in_input:" + in_input(this_object()) + "\n"); return 1;
  case "snoop": {
    object t = arg == "" ? 0 : find_living(arg);
    mixed r = t ? snoop(this_object(), t) : snoop(this_object());
    write("snoop:" + (objectp(r) ? r->query_name() : "0") + "\n");
    return 1;
  }
  case "snoopthing":
    write("err:" + catch(snoop(this_object(), load_object("/thing"))));
    return 1;
  case "whosnoops": {
    object s1 = query_snoop(this_object()), s2 = query_snooping(this_object());
    write("by:" + (s1 ? s1->query_name() : "0") + " on:" + (s2 ? s2->query_name() : "0") + "\n");
    return 1;
  }
  case "exec": {
    object b = clone_object("/body");
    write("exec:" + exec(b, this_object()) + "\n");
    b->moved_in();
    destruct(this_object());
    return 1;
  }
  case "execbad":
    write("err:" + catch(exec(this_object(), this_object())) +
          catch(exec(load_object("/thing"), load_object("/thing"))));
    return 1;
  case "users": write("users:" + sizeof(users()) + "\n"); return 1;
  case "info":
    write("info:" + query_ip_number() + " " + query_ip_port() + " " + interactive() +
          " " + userp(this_object()) + " " + query_idle(this_object()) + "\n");
    return 1;
  case "big": {
    string chunk = "";
    for (int i = 0; i < 100; i++) chunk += "0123456789";
    for (int i = 0; i < to_int(arg); i++) receive(chunk);
    write("done big\n");
    return 1;
  }
  case "lines":
    for (int i = 0; i < to_int(arg); i++) write("line " + i + "\n");
    write("end lines\n");
    return 1;
  case "shadowme": clone_object("/catcher")->start(this_object()); return 1;
  case "enter": move_object("/thing"); return 1;
  case "quit": destruct(this_object()); return 1;
  case "remove": write("removed:" + remove_interactive(this_object()) + "\n"); return 1;
  }
  return 0;
}
"""

# What exec moves a connection into: it has its own prompt and input.
BODY = r"""
void moved_in() { write("new body " + interactive() + "\n"); }
string write_prompt() { write("body> "); return 0; }
mixed process_input(string s) { write("body:[" + s + "]\n"); return 1; }
void net_dead() { debug_message("net_dead body"); }
"""

ASCII_USER = r"""
void logon() { write("ascii ready\n"); }
void process_input(string s) { write("ascii:[" + s + "]" + strlen(s) + "\n"); }
void net_dead() { debug_message("net_dead ascii"); }
"""

BINARY_USER = r"""
void logon() { write("binary ready\n"); }
void process_input(buffer b) {
  string out = "";
  for (int i = 0; i < sizeof(b); i++) out += sprintf("%d,", b[i]);
  write("binary:[" + out + "]\n");
}
"""

THING = "void create() { }\n"

# A shadow that catches what is sent to the object it shadows.
CATCHER = r"""
void start(object victim) { shadow(victim, 1); }
void catch_tell(string s) { debug_message("caught " + s); }
"""

FILES = {
    "/secure/master.c": MASTER,
    "/user.c": USER,
    "/body.c": BODY,
    "/ascii_user.c": ASCII_USER,
    "/binary_user.c": BINARY_USER,
    "/thing.c": THING,
    "/catcher.c": CATCHER,
}
