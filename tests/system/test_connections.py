#!/usr/bin/env python3
"""User connections over loopback: telnet decoding and option answers,
commands and prompts, process_input, input_to and get_char with their flags
and the ! escape, snooping, exec, net_dead and closing, the ascii and binary
ports, and output that a slow reader takes late but whole.

Each group starts one driver on the scratch mudlib of conn_client.py and
talks to it with raw sockets.
"""

import argparse
import re
import sys
import traceback

from conn_client import (AO, AYT, BRK, DO, DONT, ECHO, FILES, GA, IAC, IP, NAWS, SB, SE,
                         SGA, TM, TTYPE, WILL, WONT, Driver, iac)

PROMPT = b"> "


def login(d, name=None):
    c = d.connect()
    c.expect(iac(DO, TTYPE) + iac(DO, NAWS))
    c.expect("Welcome\r\n")
    if name:
        c.line("name " + name)
        c.expect("[name %s]\r\n" % name)
        c.expect(PROMPT)
    return c


def test_telnet_lines_and_options(d):
    c = login(d)
    # Each row: bytes sent, what the user object reports back.
    rows = [
        (b"look\r\n", b"[look]\r\n"),
        (b"raw\n", b"[raw]\r\n"),
        (b"lo\rok\r\n", b"[look]\r\n"),
        (b"a" + iac(IAC) + b"b\r\n", b"[a\xffb]\r\n"),
        (b"ab\x08c\r\n", b"[ac]\r\n"),
        (b"\x08\x08hi\r\n", b"[hi]\r\n"),
        (b"es\x1bc\r\n", b"[es c]\r\n"),
        (iac(AYT), b"\r\n[-Yes-] \r\n"),
        (iac(SB, NAWS, 0, 80, 0, 24) + iac(SE), b"naws:80 24\r\n"),
        (iac(WILL, TTYPE), iac(SB, TTYPE, 1) + iac(SE)),
        (iac(SB, TTYPE, 0) + b"vt100" + iac(SE), b"ttype:vt100\r\n"),
        (iac(SB, 42, 1, 2, 3) + iac(SE), b"sub:4\r\n"),
        (iac(DO, TM), iac(WILL, TM)),
        (iac(BRK), bytes([28]) + iac(WILL, TM)),
        (iac(IP), bytes([127]) + iac(WILL, TM)),
    ]
    for sent, reply in rows:
        c.send(sent)
        c.expect(reply)
    # The client answered an option: every prompt is followed by a go-ahead.
    c.line("handled")
    c.expect(b"[handled]\r\n" + PROMPT + iac(GA))
    # Split sequences are decoded across reads.
    for b in iac(SB, NAWS, 0, 100, 0, 40) + iac(SE):
        c.send(bytes([b]))
    c.expect(b"naws:100 40\r\n")
    c.close()


def test_commands_and_prompts(d):
    c = login(d)
    c.line("north")
    c.expect(b"[north]\r\nYou go north.\r\n" + PROMPT)
    # process_input's string is parsed instead of the line.
    c.line("rewrite")
    c.expect(b"[rewrite]\r\nYou go north.\r\n" + PROMPT)
    c.line("xyzzy")
    c.expect(b"[xyzzy]\r\nWhat?\r\n" + PROMPT)
    c.line("")
    c.expect(b"[]\r\n" + PROMPT)
    c.line("info")
    c.expect(re.compile(rb"info:127\.0\.0\.1 %d 1 1 \d+\r\n" % d.port()))
    c.line("users")
    c.expect(b"users:1\r\n")
    # Many commands in one packet: all of them, in order, one per pass.
    c.send(b"".join(b"cmd%d\r\n" % i for i in range(50)))
    for i in range(50):
        c.expect(b"[cmd%d]\r\n" % i)
    c.close()


def test_input_to_and_get_char(d):
    c = login(d)
    c.line("input")
    c.expect(b"in:1\r\n")
    c.line("twice")
    # A second input_to while one is pending fails; this line was the input.
    c.expect(b"input:[twice]\r\n")
    c.line("ininput")
    c.expect(b"[ininput]\r\nin_input:0\r\n")

    # No echo: the client is told before the line and after it; the line
    # itself is not snooped (see the snoop group) and reaches the function.
    c.line("noecho")
    c.expect(iac(WILL, ECHO))
    c.line("secret")
    c.expect(iac(WONT, ECHO))
    c.expect(b"input:[secret]\r\n")

    # The ! escape runs a command and leaves the input_to pending.
    c.line("input")
    c.expect(b"in:1\r\n")
    c.line("!north")
    c.expect(b"[north]\r\nYou go north.\r\n")
    c.line("ininput")
    c.expect(b"input:[ininput]\r\n")
    # With flag 2 the ! goes to the function.
    c.line("noesc")
    c.expect(b"[noesc]\r\n")
    c.line("!north")
    c.expect(b"input:[!north]\r\n")
    # Carried arguments follow the line.
    c.line("carry")
    c.line("abc")
    c.expect(b"carry:[abc] 42 x\r\n")

    # get_char: character mode, every byte counts, CR and LF included.
    c.line("char")
    c.expect(iac(WILL, SGA))
    c.send(b"x")
    c.expect(iac(WONT, SGA))
    c.expect(b"char:[120,]\r\n")
    c.line("char")
    c.expect(iac(WILL, SGA))
    c.send(b"ab\r\n")
    c.expect(b"char:[97,98,13,10,]\r\n")
    # ! in character mode suspends it; a line beginning with ! then resumes
    # it and runs as a command, and the get_char still waits.
    c.line("char")
    c.expect(iac(WILL, SGA))
    c.send(b"!")
    c.expect(iac(WONT, SGA))
    c.line("!north")
    c.expect(iac(WILL, SGA))
    c.expect(b"[north]\r\nYou go north.\r\n")
    c.send(b"z")
    c.expect(b"char:[122,]\r\n")
    c.close()


def test_snooping(d):
    a = login(d, "a")
    b = login(d, "b")
    e = login(d, "e")
    a.line("snoop b")
    a.expect(b"snoop:b\r\n")
    b.line("hello")
    b.expect(b"[hello]\r\n")
    a.expect(b"%hello\r\r\n")     # b's raw input
    a.expect(b"%[hello]\r\n")     # b's output
    # No loops: b may not snoop a, nobody snoops himself.
    b.line("snoop a")
    b.expect(b"snoop:0\r\n")
    a.line("snoop a")
    a.expect(b"snoop:0\r\n")
    # A chain: e snoops a, who snoops b; b's output reaches both.
    e.line("snoop a")
    e.expect(b"snoop:a\r\n")
    b.line("chain")
    a.expect(b"%[chain]\r\n")
    e.expect(b"%%[chain]\r\n")
    a.line("whosnoops")
    a.expect(b"by:e on:b\r\n")
    # Hidden input is not snooped.
    b.line("noecho")
    b.line("hidden")
    b.expect(b"input:[hidden]\r\n")
    a.line("snoop")
    a.expect(b"snoop:a\r\n")
    b.line("after")
    b.expect(b"[after]\r\n")
    a.line("whosnoops")
    a.expect(b"by:e on:0\r\n")
    assert b"%hidden" not in a.received, a.received
    a.line("snoopthing")
    a.expect(b"err:*Second argument of snoop() is not interactive!\r\n")
    for c in (a, b, e):
        c.close()


def test_exec_net_dead_and_closing(d):
    c = login(d, "mover")
    c.line("exec")
    c.expect(b"exec:1\r\n")
    c.expect(b"new body 1\r\n")
    c.line("hello")
    c.expect(b"body:[hello]\r\nbody> ")
    c.close()
    d.wait_log("net_dead body")

    c = login(d, "dropper")
    c.line("execbad")
    c.expect(b"err:*Bad argument 1 to exec()\n*Bad argument 2 to exec()\n".replace(b"\n", b"\r\n"))
    c.close()
    d.wait_log("net_dead dropper")

    # A destructed user gets no net_dead; its connection closes.
    c = login(d, "quitter")
    c.line("quit")
    c.expect_closed()
    c = login(d, "remover")
    c.line("remove")
    c.expect_closed()
    d.wait_log("net_dead remover")
    probe = login(d)
    probe.line("users")
    probe.expect(b"users:1\r\n")
    probe.close()
    assert "net_dead quitter" not in d.log()


def test_shadow_catches_messages(d):
    c = login(d, "shadowed")
    c.line("shadowme")
    c.expect(b"[shadowme]\r\n")
    c.line("hello")
    d.wait_log("caught [hello]\n")
    c.line("north")
    d.wait_log("caught You go north.\n")
    c.drain()
    assert b"hello" not in c.received[c.received.find(b"[shadowme]"):], c.received
    c.close()


def test_ascii_and_binary_ports(d):
    a = d.connect("ascii")
    a.expect(b"ascii ready\r\n")
    assert iac(DO, TTYPE) not in a.received
    a.send(b"one\ntwo\nthr")
    a.expect(b"ascii:[one]3\r\n")
    a.expect(b"ascii:[two]3\r\n")
    a.send(b"ee\n")
    a.expect(b"ascii:[three]5\r\n")
    # Telnet bytes mean nothing here; a line longer than the buffer is cut
    # into lines, nothing is dropped.
    a.send(iac(AYT) + b"\n")
    a.expect(b"ascii:[\xff\xf6]2\r\n")
    a.send(b"x" * 5000 + b"\n")
    a.expect(b"ascii:[" + b"x" * 2047 + b"]2047\r\n")
    a.expect(b"ascii:[" + b"x" * 2047 + b"]2047\r\n")
    a.expect(b"ascii:[" + b"x" * 906 + b"]906\r\n")
    b = d.connect("binary")
    b.expect(b"binary ready\r\n")
    b.send(bytes([0, 255, 10, 13]))
    b.expect(b"binary:[0,255,10,13,]\r\n")
    a.close()
    b.close()
    d.wait_log("net_dead ascii")


def test_slow_reader_gets_everything(d):
    # 600 kB while the client does not read: it waits in the queue and
    # arrives whole, in order, once the client reads.
    c = d.connect(rcvbuf=4096)
    c.expect(b"Welcome\r\n")
    c.line("silent")
    c.line("lines 40000")
    c.expect(b"end lines\r\n", timeout=60)
    text = c.received.decode("latin-1")
    got = re.findall(r"line (\d+)\r\n", text)
    assert got == [str(i) for i in range(40000)], (len(got), got[:3], got[-3:])
    c.close()


def test_an_erring_heart_beat_is_turned_off(d):
    # The user's own heart beat errs: it is turned off, the debug log says
    # so, and the user is told.
    c = login(d)
    c.line("beat")
    c.expect(b"[beat]\r\n" + PROMPT)
    c.expect(b"Tesmo driver tells you: You have no heart beat!\r\n")
    d.wait_log(re.compile(r"Heart beat in user#\d+ turned off\.\n"))
    c.close()


GROUPS = [
    test_telnet_lines_and_options,
    test_commands_and_prompts,
    test_input_to_and_get_char,
    test_snooping,
    test_exec_net_dead_and_closing,
    test_shadow_catches_messages,
    test_ascii_and_binary_ports,
    test_slow_reader_gets_everything,
    test_an_erring_heart_beat_is_turned_off,
]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    d = Driver(args.driver, FILES, kinds=("telnet", "ascii", "binary"))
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
        # Users in the world hear the stop, and what was pending reaches them.
        last = login(d)
        last.line("enter")
        last.expect(b"[enter]\r\n")
        status = d.stop()
        try:
            last.expect(b"Tesmo driver shouts: shutting down immediately.\r\n")
            last.expect_closed()
            print("ok shutdown_is_heard")
        except AssertionError:
            failed += 1
            print("FAIL shutdown_is_heard")
            traceback.print_exc()
        if status != 0:
            print("exit status %s\n%s" % (status, d.stderr()[-3000:]))
            failed += 1
    finally:
        d.cleanup()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
