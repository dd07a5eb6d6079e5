#!/usr/bin/env python3
"""LPC sockets over loopback: a STREAM server and client, DATAGRAM sockets,
release and acquire, the master's refusals, buffered writes and closing with
pending output inside one driver; two drivers exchanging LPC values in MUD
mode; and hostile peers (an absurd length, garbage, a slow drip, a close in
the middle of a message) against a MUD-mode listener, which each leave the
driver serving.

Each scenario starts the real driver on a scratch mudlib; the LPC side logs
what it saw with debug_message and stops the driver with shutdown().
"""

import argparse
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import tesmo_config  # noqa: E402  (tests/, shared with the other runners)

FAILURES = []

CONFIG = tesmo_config.template({
    "name": "Socket Test", "simulated efun file": "", "time to clean up": "0",
    "time to swap": "0", "maximum evaluation cost": "1000000", "maximum byte transfer": "1000"})

MASTER = r"""
string *flags = ({ });
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
string creator_file(string f) { return "Root"; }
void flag(string f) { flags += ({ f }); }
string *epilog(int e) {
  foreach (string f in flags) {
    string *w = explode(f, ":");
    call_other("/" + w[0], "start", sizeof(w) > 1 ? w[1..] : ({ }));
  }
  return ({ });
}
// The refusing object may create sockets but do nothing else with them.
int valid_socket(object caller, string op, mixed *info) {
  if (caller && caller->query_refused() && op != "create") return 0;
  return 1;
}
"""

LOCAL = r"""
// Everything one driver can do with its own sockets.
int port, server, client, accepted, dg1, dg2, held, big_result = 99;
int refused;

int query_refused() { return refused; }
void log(string s) { debug_message("LOG " + s + "\n"); }

void start(string *args) {
  port = to_int(args[0]);
  foreach (int code in ({ -1, -7, -29, -32, -33, 5 })) log("error " + code + " " + socket_error(code));
  server = socket_create(1, "server_read", "server_close");
  log("bind " + socket_bind(server, port));
  log("listen " + socket_listen(server, "on_listen"));
  log("bind again " + socket_bind(server, port));
  log("listen datagram " + socket_listen(socket_create(2, "x"), "y"));
  log("bad mode " + socket_create(7, "x"));
  client = socket_create(1, "client_read", "client_close");
  log("connect " + socket_connect(client, "127.0.0.1 " + port, "client_read", "client_written"));
  log("bad address " + socket_connect(socket_create(1, "x"), "localhost 80", "x", "y"));
  log("write unconnected " + socket_write(socket_create(1, "x"), "hi"));
  dg1 = socket_create(2, "dg_read");
  dg2 = socket_create(2, "dg_read");
  socket_bind(dg1, port + 1);
  socket_bind(dg2, 0);
  log("datagram without address " + socket_write(dg2, "x"));
  log("datagram " + socket_write(dg2, "ping", "127.0.0.1 " + (port + 1)));
  log("closed " + socket_write(12345, "x"));
}

void on_listen(int s) {
  accepted = socket_accept(s, "server_read", "server_written");
  log("accepted " + (accepted > 0));
}

void server_written(int s) { }

void server_read(int s, mixed msg) {
  // The big write arrives in pieces that are only counted.
  if (strlen(msg) > 40) return;
  log("server got " + msg);
  socket_write(s, "echo:" + msg);
}

void client_written(int s) {
  if (big_result == 99) {
    // The first write callback: the connection is up.
    log("client write " + socket_write(s, "hello"));
    big_result = 0;
  } else if (big_result == -29) {
    log("big write drained");
    big_result = 1;
    log("close with nothing pending " + socket_close(s));
    call_out("finish_local", 0);
  }
}

void client_read(int s, mixed msg) {
  log("client got " + msg);
  if (msg == "echo:hello") {
    // Writes until the system takes no more at once: the rest waits.
    string big = repeat_string("0123456789", 19000);
    for (int i = 0; i < 200 && big_result != -29; i++) big_result = socket_write(s, big);
    log("big write " + big_result);
    log("second write " + socket_write(s, "more"));
  }
}

void client_close(int s) { log("client closed " + s); }
void server_close(int s) { }

void dg_read(int s, mixed msg, string from) {
  log("datagram got " + msg + " from 127.0.0.1 " + (explode(from, " ")[0] == "127.0.0.1"));
}

void finish_local() {
  object other = clone_object("/taker");
  log("release refused " + socket_release(dg1, other, "offer_refused"));
  log("release " + socket_release(dg1, other, "offer"));
  log("owner after release " + (socket_close(dg1) == -7));
  log("taker closes " + other->close_it(dg1));
  refused = 1;
  log("refused bind " + socket_bind(socket_create(1, "x"), 0));
  refused = 0;
  log("status header " + explode(dump_socket_status(), "\n")[0]);
  log("done");
  shutdown(0);
}
"""

TAKER = r"""
int query_refused() { return 0; }
void offer_refused(int s, object me) { }
void offer(int s, object me) { debug_message("LOG acquire " + socket_acquire(s, "r", "w", "c") + "\n"); }
int close_it(int s) { return socket_close(s); }
"""

MUD_SERVER = r"""
// A MUD-mode listener that logs every value it gets and answers with it.
int query_refused() { return 0; }
void start(string *args) {
  int s = socket_create(0, "got", "gone");
  socket_bind(s, to_int(args[0]));
  socket_listen(s, "on_listen");
  debug_message("LOG listening\n");
}
void on_listen(int s) { socket_accept(s, "got", "sent"); }
void sent(int s) { }
void got(int s, mixed v) {
  debug_message(sprintf("LOG got %O\n", v));
  socket_write(s, ({ "back", v }));
}
void gone(int s) { debug_message("LOG gone\n"); }
"""

MUD_CLIENT = r"""
// Connects to a MUD-mode listener, sends one value and logs the answer.
int query_refused() { return 0; }
int sock;
void start(string *args) {
  sock = socket_create(0, "got", "gone");
  socket_connect(sock, "127.0.0.1 " + args[0], "got", "connected");
}
void connected(int s) {
  socket_write(s, ([ "name": "bob", "list": ({ 1, 2.5, ({ "deep", ([ 3: 4 ]) }) }) ]));
}
void got(int s, mixed v) {
  debug_message(sprintf("LOG answer %O\n", v));
  shutdown(0);
}
void gone(int s) { debug_message("LOG gone\n"); shutdown(1); }
"""


def check(name, cond, detail=""):
    if cond:
        print(f"ok {name}")
    else:
        FAILURES.append(name)
        print(f"FAIL {name}: {detail}")


def free_port(kind=socket.SOCK_STREAM, count=1):
    """A port whose count successive numbers are free for TCP and UDP."""
    for _ in range(50):
        with socket.socket(socket.AF_INET, kind) as s:
            s.bind(("127.0.0.1", 0))
            port = s.getsockname()[1]
        if port + count >= 65535:
            continue
        try:
            for p in range(port, port + count):
                for k in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
                    with socket.socket(socket.AF_INET, k) as t:
                        t.bind(("", p))
            return port
        except OSError:
            continue
    raise RuntimeError("no free ports")


class Driver:
    def __init__(self, driver, files, flags):
        self.tmp = tempfile.TemporaryDirectory(prefix="tesmo_sock_")
        self.mudlib = os.path.join(self.tmp.name, "mudlib")
        for d in ("secure", "log"):
            os.makedirs(os.path.join(self.mudlib, d))
        for path, text in files.items():
            with open(os.path.join(self.mudlib, path), "w") as f:
                f.write(text)
        config = os.path.join(self.tmp.name, "t.cfg")
        with open(config, "w") as f:
            f.write(CONFIG.format(mudlib=self.mudlib))
        self.proc = subprocess.Popen([driver, config, "-N"] + flags, cwd=self.tmp.name,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log(self):
        try:
            with open(os.path.join(self.mudlib, "log", "debug.log")) as f:
                return f.read()
        except OSError:
            return ""

    def wait_for(self, text, timeout=20):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.log():
                return True
            if self.proc.poll() is not None:
                return text in self.log()
            time.sleep(0.02)
        return False

    def wait_exit(self, timeout=20):
        try:
            return self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.tmp.cleanup()


def logged(log):
    return [line[4:] for line in log.splitlines() if line.startswith("LOG ")]


def test_local(driver):
    port = free_port(count=2)
    d = Driver(driver, {"secure/master.c": MASTER, "local.c": LOCAL, "taker.c": TAKER},
               [f"-flocal:{port}"])
    status = d.wait_exit()
    lines = logged(d.log())
    d.stop()
    check("local scenario ends", status == 0, f"status {status}\n" + "\n".join(lines))
    want = [
        "error -1 Problem creating socket",
        "error -7 Security violation attempted",
        "error -29 Wait for callback",
        "error -32 Data nested too deeply",
        "error -33 socket_error: invalid error number",
        "error 5 socket_error: invalid error number",
        "bind 1", "listen 1", "bind again -8", "listen datagram -12", "bad mode -12",
        "connect 1", "bad address -21", "write unconnected -25",
        "datagram without address -13", "datagram 1", "closed -5",
        "datagram got ping from 127.0.0.1 1",
        "accepted 1", "client write 1", "server got hello", "client got echo:hello",
        "big write -29", "second write -22", "big write drained", "close with nothing pending 1",
        "release refused -31", "acquire 1", "release 1", "owner after release 1",
        "taker closes 1", "refused bind -7",
        "status header Fd    State      Mode       Local Address          Remote Address",
        "done",
    ]
    for line in want:
        check(f"local: {line}", line in lines, "\n".join(lines))


def test_two_drivers(driver):
    port = free_port()
    server = Driver(driver, {"secure/master.c": MASTER, "mud_server.c": MUD_SERVER},
                    [f"-fmud_server:{port}"])
    try:
        check("mud server listens", server.wait_for("LOG listening"))
        client = Driver(driver, {"secure/master.c": MASTER, "mud_client.c": MUD_CLIENT},
                        [f"-fmud_client:{port}"])
        status = client.wait_exit()
        log = client.log()
        client.stop()
        text = " ".join(log[log.find("LOG answer"):].split())
        check("mud client got its answer", status == 0 and "LOG answer" in log, log)
        check("a nested value goes both ways",
              '"back"' in text and '"name" : "bob"' in text and '"deep"' in text
              and "2.5" in text and "3 : 4" in text, text)
    finally:
        server.stop()


def mud_message(text):
    data = text.encode()
    return struct.pack(">I", len(data)) + data


def closed_by_driver(sock):
    sock.settimeout(10)
    try:
        return sock.recv(100) == b""
    except ConnectionResetError:
        return True
    except socket.timeout:
        return False


def test_hostile_peers(driver):
    port = free_port()
    d = Driver(driver, {"secure/master.c": MASTER, "mud_server.c": MUD_SERVER},
               [f"-fmud_server:{port}"])
    try:
        check("hostile: the server listens", d.wait_for("LOG listening"))

        huge = socket.create_connection(("127.0.0.1", port), timeout=10)
        huge.sendall(struct.pack(">I", 0x7ffffff0) + b"x" * 100)
        check("hostile: a length past the maximum closes the socket", closed_by_driver(huge))
        check("hostile: with the close callback", d.wait_for("LOG gone"))
        huge.close()

        for name, data in [("zero length", struct.pack(">I", 0)),
                           ("top bit set", struct.pack(">I", 0x80000005) + b"12345")]:
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(data)
            check(f"hostile: {name} closes the socket", closed_by_driver(s))
            s.close()

        garbage = socket.create_connection(("127.0.0.1", port), timeout=10)
        garbage.sendall(mud_message("({ 1, [[[ not a value"))
        check("hostile: garbage arrives as 0", d.wait_for("LOG got 0"))
        garbage.close()

        drip = socket.create_connection(("127.0.0.1", port), timeout=10)
        for b in mud_message('({"drip",7,})'):
            drip.sendall(bytes([b]))
            time.sleep(0.005)
        check("hostile: a slow drip is read whole", d.wait_for('LOG got ({ /* sizeof() == 2 */'))
        drip.close()

        half = socket.create_connection(("127.0.0.1", port), timeout=10)
        half.sendall(mud_message('"a long message"')[:8])
        half.close()
        time.sleep(0.2)

        ok = socket.create_connection(("127.0.0.1", port), timeout=10)
        ok.sendall(mud_message('"still here"'))
        check("hostile: the driver still serves", d.wait_for('LOG got "still here"'))
        ok.close()
        check("hostile: the driver is running", d.proc.poll() is None)
    finally:
        d.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    driver = os.path.abspath(args.driver)
    test_local(driver)
    test_two_drivers(driver)
    test_hostile_peers(driver)
    print(f"{len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
