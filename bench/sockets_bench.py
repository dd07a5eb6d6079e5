#!/usr/bin/env python3
"""LPC sockets between two driver processes over loopback: MUD-mode round
trips per second (a small mapping sent and echoed back, one at a time) and
STREAM throughput (bytes written with the write callback's flow control and
counted by the other side).

    python3 bench/sockets_bench.py --driver build/driver [--trips 20000] [--megabytes 50]
"""

import argparse
import os
import socket
import subprocess
import sys
import tempfile
import time

CONFIG = """\
name : Socket Bench
mudlib directory : {mudlib}
binary directory : /bin
log directory : /log
include directories : /include
save binaries directory : /binaries
master file : /secure/master.c
swap file : /log/swap
debug log file : debug.log
time to clean up : 0
time to reset : 100000
time to swap : 0
inherit chain size : 30
maximum evaluation cost : 100000000
maximum array size : 15000
maximum buffer size : 400000
maximum mapping size : 15000
maximum string length : 200000
maximum bits in a bitfield : 1200
maximum byte transfer : 100000
maximum read file size : 200000
hash table size : 7001
object table size : 1501
"""

MASTER = r"""
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
string creator_file(string f) { return "Root"; }
string *args = ({ });
void flag(string f) { args = explode(f, ":"); }
string *epilog(int e) { call_other("/" + args[0], "start", args[1..]); return ({ }); }
int valid_socket(object caller, string op, mixed *info) { return 1; }
"""

SERVER = r"""
// Echoes MUD-mode values; counts STREAM bytes and reports every total asked for.
int total, report_at;
void start(string *a) {
  int m = socket_create(0, "mud_got", "gone"), s = socket_create(1, "stream_got", "gone");
  socket_bind(m, to_int(a[0])); socket_listen(m, "mud_accept");
  socket_bind(s, to_int(a[1])); socket_listen(s, "stream_accept");
  report_at = to_int(a[2]);
  debug_message("READY\n");
}
void mud_accept(int s) { socket_accept(s, "mud_got", "w"); }
void stream_accept(int s) { socket_accept(s, "stream_got", "w"); }
void w(int s) { }
void gone(int s) { }
void mud_got(int s, mixed v) { socket_write(s, v); }
void stream_got(int s, string data) {
  total += strlen(data);
  if (total >= report_at) { debug_message("STREAM_DONE " + total + "\n"); total = 0; }
}
"""

CLIENT = r"""
// MUD-mode round trips one after the other, then a STREAM of chunks pumped
// as fast as the write callback allows.
int trips, left, mud, stream, chunks, stream_started;
string chunk;
void start(string *a) {
  trips = left = to_int(a[2]);
  chunks = to_int(a[3]);
  chunk = repeat_string("x", 65536);
  mud = socket_create(0, "mud_got", "gone");
  socket_connect(mud, "127.0.0.1 " + a[0], "mud_got", "mud_ready");
  stream = socket_create(1, "r", "gone");
  socket_connect(stream, "127.0.0.1 " + a[1], "r", "stream_more");
}
void r(int s, mixed v) { }
void gone(int s) { debug_message("GONE\n"); shutdown(1); }
void pump(int s) {
  while (chunks > 0) {
    int r = socket_write(s, chunk);
    if (r == 1) { chunks--; continue; }
    if (r == -29) chunks--;  // the rest goes out before the next callback
    // Nothing taken at all (-17): no write callback follows; try again soon.
    if (r == -17) call_out("pump", 0, s);
    return;
  }
}
void send_one(int s) { socket_write(s, ([ "n": left, "who": "bench", "list": ({ 1, 2, 3 }) ])); }
void mud_ready(int s) {
  if (left == trips) {
    debug_message("MUD_START\n");
    send_one(s);
  }
}
void mud_got(int s, mixed v) {
  if (--left > 0) {
    send_one(s);
    return;
  }
  debug_message("MUD_DONE\n");
  stream_started = 1;
  pump(stream);
}
void stream_more(int s) { if (stream_started) pump(s); }
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Driver:
    def __init__(self, driver, name, text, flag):
        self.tmp = tempfile.TemporaryDirectory(prefix="tesmo_sbench_")
        self.mudlib = os.path.join(self.tmp.name, "mudlib")
        os.makedirs(os.path.join(self.mudlib, "secure"))
        os.makedirs(os.path.join(self.mudlib, "log"))
        with open(os.path.join(self.mudlib, "secure", "master.c"), "w") as f:
            f.write(MASTER)
        with open(os.path.join(self.mudlib, name + ".c"), "w") as f:
            f.write(text)
        cfg = os.path.join(self.tmp.name, "b.cfg")
        with open(cfg, "w") as f:
            f.write(CONFIG.format(mudlib=self.mudlib))
        self.proc = subprocess.Popen([driver, cfg, "-N", "-f" + flag], cwd=self.tmp.name,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def log(self):
        try:
            with open(os.path.join(self.mudlib, "log", "debug.log")) as f:
                return f.read()
        except OSError:
            return ""

    def wait_for(self, text, timeout=300):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if text in self.log():
                return time.monotonic()
            if self.proc.poll() is not None:
                break
            time.sleep(0.002)
        sys.exit(f"timed out waiting for {text!r}:\n{self.log()[-2000:]}")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.tmp.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--trips", type=int, default=20000)
    parser.add_argument("--megabytes", type=int, default=50)
    args = parser.parse_args()
    driver = os.path.abspath(args.driver)
    chunks = args.megabytes * 16  # 64 KiB each
    mud_port, stream_port = free_port(), free_port()
    server = Driver(driver, "server", SERVER, f"server:{mud_port}:{stream_port}:{chunks * 65536}")
    client = None
    try:
        server.wait_for("READY")
        client = Driver(driver, "client", CLIENT,
                        f"client:{mud_port}:{stream_port}:{args.trips}:{chunks}")
        t0 = client.wait_for("MUD_START")
        t1 = client.wait_for("MUD_DONE")
        t2 = server.wait_for("STREAM_DONE")
        mud_rate = args.trips / (t1 - t0)
        stream_rate = args.megabytes / (t2 - t1)
        print(f"MUD mode: {args.trips} round trips in {t1 - t0:.2f} s: {mud_rate:,.0f} round trips/s"
              f" ({2 * mud_rate:,.0f} messages/s)")
        print(f"STREAM:   {args.megabytes} MiB in {t2 - t1:.2f} s: {stream_rate:,.1f} MiB/s")
    finally:
        server.stop()
        if client:
            client.stop()


if __name__ == "__main__":
    main()
