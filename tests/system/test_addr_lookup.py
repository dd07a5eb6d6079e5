#!/usr/bin/env python3
"""Host names through the address server, seen from LPC: query_ip_name of a
user from 127.0.0.1, resolve() of names and addresses with their callbacks and
lookup ids, failed lookups, a slow lookup that holds up nobody, answers that
arrive split at every byte or several in one read (from a scripted server of
the test's own), the driver without an address server and after it went away.
"""

import argparse
import os
import socket
import struct
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conn_client  # noqa: E402

FAILURES = []

MASTER = """\
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
mixed creator_file(string path) { return "Root"; }
object connect(int port) { return clone_object("/user"); }
"""

# Commands: "name" prints query_ip_name(); "resolve X" starts a lookup and
# prints its id; answers are printed as ANSWER(name,address,id).
USER = r"""
void logon() { write("Welcome\n"); }
string show(mixed v) { return undefinedp(v) ? "undef" : "" + v; }
void answer(mixed name, mixed addr, mixed id) {
  tell_object(this_object(), "ANSWER(" + show(name) + "," + show(addr) + "," + show(id) + ")\n");
}
mixed process_input(string s) {
  string *w = explode(s, " ");
  if (w[0] == "name") write("NAME(" + query_ip_name(this_object()) + ")\n");
  if (w[0] == "number") write("NUMBER(" + query_ip_number(this_object()) + ")\n");
  if (w[0] == "resolve") write("ID(" + resolve(w[1], "answer") + ")\n");
  if (w[0] == "ping") write("PONG\n");
  return 1;
}
"""

FILES = {"/secure/master.c": MASTER, "/user.c": USER}


def check(name, cond, detail=""):
    if cond:
        print(f"ok {name}")
    else:
        FAILURES.append(name)
        print(f"FAIL {name}: {detail}")


def expect(client, pattern):
    try:
        m = client.expect(pattern)
        return m.group(0).decode() if hasattr(m, "group") else m.decode()
    except AssertionError as e:
        return str(e)


def system_name(address):
    try:
        return socket.gethostbyaddr(address)[0]
    except OSError:
        return None


def start_addr_server(driver, *flags):
    port = conn_client.free_port()
    binary = os.path.join(os.path.dirname(os.path.abspath(driver)), "addr_server")
    proc = subprocess.Popen([binary, *flags, str(port)], stderr=subprocess.PIPE, text=True)
    if "listening on" not in proc.stderr.readline():
        proc.kill()
        raise RuntimeError("the address server did not start")
    threading.Thread(target=lambda: proc.stderr.read(), daemon=True).start()
    return proc, port


def config_for(port):
    return f"address server ip : 127.0.0.1\naddress server port : {port}\n"


def test_real_server(driver):
    server, port = start_addr_server(driver)
    d = conn_client.Driver(driver, FILES, extra_config=config_for(port))
    try:
        check("the driver connects to the address server",
              f"Connected to address server on 127.0.0.1 port {port}" in d.log(), d.log())
        c = d.connect()
        c.expect("Welcome")
        want = system_name("127.0.0.1")
        # The name is asked for at connect; it arrives soon after.
        got = None
        for _ in range(50):
            c.line("name")
            got = expect(c, conn_client.re.compile(rb"NAME\([^)]*\)"))
            if want and got == f"NAME({want})":
                break
            time.sleep(0.1)
        check("query_ip_name of a user from 127.0.0.1",
              got == f"NAME({want or '127.0.0.1'})", got)
        c.line("number")
        check("query_ip_number", expect(c, "NUMBER(127.0.0.1)") == "NUMBER(127.0.0.1)")
        c.line("resolve localhost")
        lid = expect(c, conn_client.re.compile(rb"ID\(\d+\)"))
        n = lid[3:-1]
        check("resolve gives a lookup id", n.isdigit() and 1 <= int(n) <= 200, lid)
        address = socket.gethostbyname("localhost")
        got = expect(c, f"ANSWER(localhost,{address},{n})")
        check("resolve of a name calls back with the address", got.startswith("ANSWER"), got)
        c.line("resolve 127.0.0.1")
        lid = expect(c, conn_client.re.compile(rb"ID\(\d+\)"))
        got = expect(c, f"ANSWER({want},127.0.0.1,{lid[3:-1]})")
        check("resolve of an address calls back with the name", got.startswith("ANSWER"), got)
        c.line("resolve no-such-host.invalid")
        lid = expect(c, conn_client.re.compile(rb"ID\(\d+\)"))
        got = expect(c, f"ANSWER(no-such-host.invalid,undef,{lid[3:-1]})")
        check("a name that does not resolve calls back with 0", got.startswith("ANSWER"), got)
        c.close()
    finally:
        d.cleanup()
        server.kill()
        server.wait()


def test_slow_server(driver):
    server, port = start_addr_server(driver, "-d", "3000")
    d = conn_client.Driver(driver, FILES, extra_config=config_for(port))
    try:
        a, b = d.connect(), d.connect()
        a.expect("Welcome")
        b.expect("Welcome")
        a.line("resolve slow.invalid")
        expect(a, "ID(")
        b.line("ping")
        pong = expect(b, "PONG")
        check("a slow lookup holds up no other user", pong == "PONG" and b"ANSWER" not in a.received,
              pong)
        got = expect(a, "ANSWER(slow.invalid,undef,")
        check("the slow lookup is answered later", got.startswith("ANSWER"), got)
        a.close()
        b.close()
    finally:
        d.cleanup()
        server.kill()
        server.wait()


class ScriptedServer:
    """An address server of the test's own: takes one driver, reads request
    records and answers each as `reply(text)` says, in the chunks it says."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.split = None
        self.held = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        self.conn, _ = self.listener.accept()
        buf = b""
        while True:
            try:
                data = self.conn.recv(4096)
            except OSError:
                return
            if not data:
                return
            buf += data
            while len(buf) >= 8:
                code, length = struct.unpack("=ii", buf[:8])
                if len(buf) < 8 + length:
                    break
                text = buf[12:8 + length - 1].decode()
                buf = buf[8 + length:]
                self.answer(text)

    def answer(self, text):
        if text.startswith("hold"):
            # Held back until the next query, then both in one write.
            self.held.append(f"{text} 10.0.0.{len(self.held) + 1}\n".encode())
            return
        if text.startswith("127."):
            return  # the name of the connecting user: no answer
        reply = f"{text} 10.9.8.7\n".encode()
        if self.held:
            self.conn.sendall(b"".join(self.held) + reply)
            self.held = []
            return
        k = int(text.split("-")[1]) if text.startswith("split-") else len(reply)
        self.conn.sendall(reply[:k])
        time.sleep(0.05)
        if reply[k:]:
            self.conn.sendall(reply[k:])

    def close(self):
        if self.conn:
            self.conn.shutdown(socket.SHUT_RDWR)
            self.conn.close()
        self.listener.close()


def test_split_and_merged(driver):
    fake = ScriptedServer()
    d = conn_client.Driver(driver, FILES, extra_config=config_for(fake.port))
    try:
        c = d.connect()
        c.expect("Welcome")
        results = []
        for k in range(1, len("split-NN 10.9.8.7\n")):
            text = f"split-{k:02d}"
            c.line(f"resolve {text}")
            got = expect(c, f"ANSWER({text},10.9.8.7,")
            results.append(got.startswith("ANSWER"))
        check("an answer split at every byte is read whole", all(results), results)
        c.line("resolve hold-a")
        c.line("resolve hold-b")
        c.line("resolve merged")
        got = [expect(c, "ANSWER(hold-a,10.0.0.1,"), expect(c, "ANSWER(hold-b,10.0.0.2,"),
               expect(c, "ANSWER(merged,10.9.8.7,")]
        check("three answers in one read", all(g.startswith("ANSWER") for g in got), got)

        fake.close()
        d.wait_log("hname_handler: closing address server connection.")
        c.line("resolve after")
        got = expect(c, "ANSWER(after,undef,undef)")
        check("after the server went away resolve answers at once", got.startswith("ANSWER"), got)
        c.line("ping")
        check("and the driver goes on serving", expect(c, "PONG") == "PONG" and d.alive())
        c.close()
    finally:
        d.cleanup()


def test_no_server(driver):
    d = conn_client.Driver(driver, FILES)
    try:
        c = d.connect()
        c.expect("Welcome")
        c.line("resolve localhost")
        got = expect(c, "ANSWER(localhost,undef,undef)")
        check("without an address server resolve answers at once", got.startswith("ANSWER"), got)
        check("with the id 0", expect(c, "ID(0)") == "ID(0)")
        c.line("name")
        check("query_ip_name falls back to the address",
              expect(c, "NAME(127.0.0.1)") == "NAME(127.0.0.1)")
        c.close()
    finally:
        d.cleanup()


def test_refused(driver):
    port = conn_client.free_port()
    d = conn_client.Driver(driver, FILES, extra_config=config_for(port))
    try:
        check("a refused address server is logged",
              f"Connection to address server (127.0.0.1 {port}) refused." in d.log(), d.log())
    finally:
        d.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    for test in (test_real_server, test_slow_server, test_split_and_merged, test_no_server,
                 test_refused):
        try:
            test(args.driver)
        except AssertionError as e:
            check(test.__name__, False, str(e)[:2000])
    print(f"{len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
