#!/usr/bin/env python3
"""Clients that misbehave: one that never reads while megabytes are sent to
it, a line that never ends, a flood of commands, telnet command and
subnegotiation storms, thousands of connections opened and dropped, random
bytes on every kind of port, more connections than descriptors, and
descriptors above 1023.  After each the driver runs on and a second user is
served.
"""

import argparse
import random
import re
import resource
import socket
import sys
import time
import traceback

from conn_client import (DO, FILES, IAC, NAWS, SB, SE, TTYPE, WILL, WONT, DONT, Client,
                         Driver, iac)

PROMPT = b"> "


def login(d, kind="telnet"):
    c = d.connect(kind)
    c.expect(b"ready\r\n" if kind != "telnet" else b"Welcome\r\n")
    return c


def served(d):
    """A fresh user gets an answer to a command."""
    c = login(d)
    c.line("probe")
    c.expect(b"[probe]\r\nWhat?\r\n" + PROMPT)
    c.close()


def users_settle(d, expected, tries=100):
    """Asks users() until it gives `expected` (closed clients are noticed by
    the driver a pass later)."""
    c = login(d)
    for _ in range(tries):
        c.line("users")
        m = c.expect(re.compile(rb"users:(\d+)\r\n"))
        if int(m.group(1)) == expected:
            c.close()
            return
        time.sleep(0.05)
    raise AssertionError("users() stayed at %s" % m.group(1))


def test_reader_that_never_reads(d):
    other = login(d)
    stuck = d.connect(rcvbuf=4096)
    stuck.expect(b"Welcome\r\n")
    stuck.line("big 10000")  # 10 MB
    d.wait_log(re.compile(r"Pending output of /user#\d+ passed 1048576 bytes; "
                          r"closing the connection\.\n"))
    d.wait_log("net_dead anon")
    other.line("still")
    other.expect(b"[still]\r\n")
    stuck.close()
    other.close()


def test_line_that_never_ends(d):
    c = login(d)
    for _ in range(50):
        c.send(b"y" * 2000)
    # What was buffered is thrown away; what follows the next LF is a
    # command again.
    c.send(b"\r\nafter\r\n")
    c.expect(b"[after]\r\n")
    served(d)
    c.close()


def test_flood_of_commands(d):
    flood = login(d)
    flood.line("silent")
    flood.expect(PROMPT)
    n = 5000
    flood.send(b"handled\r\n" * n)
    # Another user is served while the flood is being worked off.
    served(d)
    flood.line("users")
    flood.expect(re.compile(rb"users:\d+\r\n"), timeout=60)
    assert flood.received.count(PROMPT) >= n, flood.received.count(PROMPT)
    flood.close()


def test_telnet_storms(d):
    rnd = random.Random(7)
    c = login(d)
    # Option commands that the driver does not answer, by the ten thousand.
    storm = bytearray()
    for _ in range(20000):
        if rnd.randrange(3):
            storm += bytes([IAC, rnd.choice([WILL, WONT, DONT]), rnd.randrange(256)])
        else:
            storm += bytes([IAC, rnd.choice([241, 249])])
    c.send(bytes(storm))
    # A subnegotiation far longer than its buffer, with doubled IACs in it.
    c.send(iac(SB, 42) + bytes(rnd.randrange(255) for _ in range(100000)) +
           iac(IAC) * 1000 + iac(SE))
    # Subnegotiations that never end except by a stray IAC.
    for _ in range(2000):
        c.send(iac(SB, NAWS, 1, 2) + bytes([IAC, 241]))
    c.send(iac(SB, NAWS, 0, 90, 0, 30) + iac(SE))
    c.expect(b"naws:90 30\r\n")
    c.line("calm")
    c.expect(b"[calm]\r\n")
    served(d)
    c.close()


def test_connections_opened_and_dropped(d):
    for batch in range(20):
        socks = []
        for _ in range(100):
            s = socket.create_connection(("127.0.0.1", d.port()), timeout=15)
            socks.append(s)
        for i, s in enumerate(socks):
            if i % 2:
                s.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, b"\x01\x00\x00\x00\x00\x00\x00\x00")
            s.close()
    users_settle(d, 1)
    served(d)


def test_random_bytes_on_every_port(d):
    rnd = random.Random(11)
    clients = [d.connect(kind) for kind in ("telnet", "ascii", "binary")]
    for c in clients:
        for _ in range(16):
            c.send(bytes(rnd.randrange(256) for _ in range(4096)))
    for c in clients:
        c.close()
    users_settle(d, 1)
    served(d)


GROUPS = [
    test_reader_that_never_reads,
    test_line_that_never_ends,
    test_flood_of_commands,
    test_telnet_storms,
    test_connections_opened_and_dropped,
    test_random_bytes_on_every_port,
]


def run_groups(d, groups):
    failed = 0
    for group in groups:
        started = time.monotonic()
        try:
            group(d)
            print("ok", group.__name__)
        except Exception:
            failed += 1
            print("FAIL", group.__name__)
            traceback.print_exc()
        print("  %.1f s" % (time.monotonic() - started))
        if not d.alive():
            print("the driver died:\n" + d.stderr()[-3000:])
            return failed + 1
    status = d.stop()
    if status != 0:
        print("exit status %s\n%s" % (status, d.stderr()[-3000:]))
        failed += 1
    return failed


def few_descriptors():
    resource.setrlimit(resource.RLIMIT_NOFILE, (64, 64))


def test_out_of_descriptors(driver):
    """With 64 descriptors, connections past the limit are refused one by
    one, and the driver serves again once they are gone."""
    d = Driver(driver, FILES, preexec=few_descriptors)
    try:
        clients = []
        for _ in range(80):
            clients.append(socket.create_connection(("127.0.0.1", d.port()), timeout=15))
        d.wait_log("no descriptor left; connection from 127.0.0.1 refused.\n")
        for s in clients:
            s.close()
        # Descriptors come free as the driver notices the closes; until then
        # a new connection may still be refused.
        for _ in range(100):
            try:
                served(d)
                break
            except AssertionError:
                time.sleep(0.1)
        users_settle(d, 1)
        served(d)
        return run_groups(d, [])
    finally:
        d.cleanup()


def test_descriptors_above_1023(driver):
    """1100 connections on a driver started with a soft limit of 1024: they
    all work because the driver raises its soft limit to the hard one, and
    descriptors above 1023 are served."""
    want = 1100
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < want + 100:
        print("skipped: descriptor limit %d" % hard)
        return 0
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, want + 100), hard))
    d = Driver(driver, FILES,
               preexec=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (1024, hard)))
    try:
        clients = []
        for _ in range(want):
            clients.append(socket.create_connection(("127.0.0.1", d.port()), timeout=15))
        last = login(d)
        last.line("users")
        last.expect(b"users:%d\r\n" % (want + 1))
        last.close()
        for s in clients:
            s.close()
        users_settle(d, 1)
        return run_groups(d, [])
    finally:
        d.cleanup()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    d = Driver(args.driver, FILES, kinds=("telnet", "ascii", "binary"))
    try:
        failed = run_groups(d, GROUPS)
    finally:
        d.cleanup()
    for separate in (test_out_of_descriptors, test_descriptors_above_1023):
        try:
            r = separate(args.driver)
            print(("ok " if not r else "FAIL ") + separate.__name__)
            failed += r
        except Exception:
            failed += 1
            print("FAIL", separate.__name__)
            traceback.print_exc()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
