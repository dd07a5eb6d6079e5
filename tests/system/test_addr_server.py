#!/usr/bin/env python3
"""The address server program: answers to well-formed requests (address to
name, name to address, failures), requests split over writes and merged in
one, and hostile request records, each of which drops only the client that
sent it while other clients are answered on.
"""

import argparse
import os
import socket
import struct
import subprocess
import sys
import time

FAILURES = []


def check(name, cond, detail=""):
    if not cond:
        FAILURES.append(f"{name}: {detail}")
        print(f"FAIL {name}: {detail}")
    else:
        print(f"ok {name}")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(text, kind=None, code=2, length=None, nul=True):
    body = text.encode() + (b"\0" if nul else b"")
    if kind is None:
        kind = 0 if text[:1].isdigit() else 1
    if length is None:
        length = 4 + len(body)
    return struct.pack("=iii", code, length, kind) + body


class Client:
    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        self.buf = b""

    def send(self, data):
        self.sock.sendall(data)

    def line(self):
        while b"\n" not in self.buf:
            chunk = self.sock.recv(4096)
            if not chunk:
                return None
            self.buf += chunk
        line, self.buf = self.buf.split(b"\n", 1)
        return line.decode()

    def closed_by_peer(self):
        """True when the server closes this connection (reads end of file)."""
        try:
            self.sock.settimeout(5)
            return self.sock.recv(100) == b""
        except (ConnectionResetError, socket.timeout):
            return False

    def close(self):
        self.sock.close()


def start_server(binary, *flags):
    port = free_port()
    proc = subprocess.Popen([binary, *flags, str(port)], stderr=subprocess.PIPE, text=True)
    line = proc.stderr.readline()
    if "listening on" not in line:
        proc.kill()
        raise RuntimeError(f"server did not start: {line!r}")
    return proc, port


def expected_name(address):
    try:
        return socket.gethostbyaddr(address)[0]
    except OSError:
        return "0"


def expected_address(name):
    try:
        return socket.gethostbyname(name)
    except OSError:
        return "0"


def test_answers(port):
    c = Client(port)
    c.send(request("127.0.0.1"))
    check("address to name", c.line() == "127.0.0.1 " + expected_name("127.0.0.1"))
    c.send(request("localhost"))
    check("name to address", c.line() == "localhost " + expected_address("localhost"))
    c.send(request("no-such-host.invalid"))
    check("unknown name answers 0", c.line() == "no-such-host.invalid 0")
    c.send(request("300.1.2.3", kind=0))
    check("bad dotted address answers 0", c.line() == "300.1.2.3 0")
    c.send(request("two words"))
    check("a text with a blank is not looked up", c.line() == "two words 0")

    # Two requests in one write, then one request a byte at a time.
    c.send(request("localhost") + request("127.0.0.1"))
    got = sorted([c.line(), c.line()])
    want = sorted(["localhost " + expected_address("localhost"),
                   "127.0.0.1 " + expected_name("127.0.0.1")])
    check("two requests in one write", got == want, got)
    for b in request("localhost"):
        c.send(bytes([b]))
        time.sleep(0.002)
    check("a request split at every byte", c.line() == "localhost " + expected_address("localhost"))
    c.close()


HOSTILE = [
    ("wrong request code", request("localhost", code=7)),
    ("negative length", request("localhost", length=-5)),
    ("absurd length", request("localhost", length=0x7fffffff)),
    ("length too short", request("localhost", length=2)),
    ("text without its NUL", request("localhost", nul=False)),
    ("NUL inside the text", request("local\0host")),
    ("unknown kind", request("localhost", kind=9)),
]


def test_hostile(port):
    good = Client(port)
    for name, data in HOSTILE:
        bad = Client(port)
        bad.send(data)
        check(f"hostile: {name} drops the client", bad.closed_by_peer())
        bad.close()
        good.send(request("localhost"))
        check(f"hostile: {name} leaves others served",
              good.line() == "localhost " + expected_address("localhost"))
    good.close()


def test_slow_lookups_do_not_block(binary):
    # Every lookup takes 1.5 s; eight of them from eight clients must all be
    # answered in about that time, not one after another.
    proc, port = start_server(binary, "-d", "1500", "-w", "8")
    try:
        clients = [Client(port) for _ in range(8)]
        start = time.monotonic()
        for i, c in enumerate(clients):
            c.send(request(f"name{i}.invalid"))
        answers = [c.line() for c in clients]
        elapsed = time.monotonic() - start
        check("slow lookups all answered", answers == [f"name{i}.invalid 0" for i in range(8)],
              answers)
        check("slow lookups run side by side", elapsed < 8, f"{elapsed:.1f}s")
        for c in clients:
            c.close()
    finally:
        proc.kill()
        proc.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    binary = os.path.join(os.path.dirname(os.path.abspath(args.driver)), "addr_server")
    proc, port = start_server(binary)
    try:
        test_answers(port)
        test_hostile(port)
        check("server still running", proc.poll() is None)
    finally:
        proc.kill()
        proc.wait()
    test_slow_lookups_do_not_block(binary)
    usage = subprocess.run([binary], capture_output=True, text=True)
    check("no port is a usage error", usage.returncode == 2 and "usage:" in usage.stderr)
    if FAILURES:
        print(f"{len(FAILURES)} failed")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
