#!/usr/bin/env python3
"""The demo world's web listener, written in LPC on LPC sockets: GET /who
lists the people logged in, fetched with a real HTTP client; other paths and
methods get their error pages; a request that never ends is cut off while
the world goes on.

The bundled mudlib is copied to a scratch directory and started with ports
picked free at run time (the telnet port in the configuration, the web
port in the copy of the listener).
"""

import argparse
import os
import re
import shutil
import socket
import sys
import tempfile
import urllib.error
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import conn_client  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FAILURES = []


def check(name, cond, detail=""):
    if cond:
        print(f"ok {name}")
    else:
        FAILURES.append(name)
        print(f"FAIL {name}: {detail}")


def start_world(driver, tmp):
    mudlib = os.path.join(tmp, "mudlib")
    shutil.copytree(os.path.join(ROOT, "mudlib"), mudlib,
                    ignore=shutil.ignore_patterns("*.log", "*.o", "*.b"))
    shutil.rmtree(os.path.join(mudlib, "data", "players"), ignore_errors=True)
    os.makedirs(os.path.join(mudlib, "data", "players"), exist_ok=True)
    os.makedirs(os.path.join(mudlib, "log"), exist_ok=True)
    telnet, web = conn_client.free_port(), conn_client.free_port()
    www = os.path.join(mudlib, "secure", "www.c")
    with open(www) as f:
        text = f.read()
    with open(www, "w") as f:
        f.write(re.sub(r"#define WWW_PORT \d+", f"#define WWW_PORT {web}", text))
    with open(os.path.join(ROOT, "etc", "tesmo.cfg")) as f:
        cfg = f.read()
    cfg = re.sub(r"(?m)^mudlib directory :.*$", f"mudlib directory : {mudlib}", cfg)
    cfg = re.sub(r"(?m)^port number :.*$", f"port number : {telnet}", cfg)
    cfg = re.sub(r"(?m)^(external_port_\d|address server \w+) :.*\n", "", cfg)
    config = os.path.join(tmp, "world.cfg")
    with open(config, "w") as f:
        f.write(cfg)
    stderr = open(os.path.join(tmp, "stderr"), "w")
    proc = conn_client.subprocess.Popen([os.path.abspath(driver), config, "-N"], cwd=tmp,
                                        stdout=conn_client.subprocess.DEVNULL, stderr=stderr)
    log = os.path.join(mudlib, "log", "debug.log")
    for _ in range(300):
        if proc.poll() is not None:
            break
        try:
            socket.create_connection(("127.0.0.1", web), timeout=1).close()
            break
        except OSError:
            conn_client.time.sleep(0.05)
    return proc, telnet, web, log


def fetch(web, path):
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{web}{path}", timeout=10) as r:
            return r.status, r.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()


def log_in(telnet, name):
    c = conn_client.Client(telnet)
    c.expect("By what name are you known?")
    c.line(name)
    c.expect("Choose a password:")
    c.line("secret-" + name)
    c.expect("Type it again:")
    c.line("secret-" + name)
    c.expect(">")
    return c


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tesmo_www_") as tmp:
        proc, telnet, web, log = start_world(args.driver, tmp)
        try:
            check("the web listener starts", proc.poll() is None and
                  "www: cannot listen" not in open(log).read(), open(log).read()[-1500:])
            status, body = fetch(web, "/who")
            check("/who with nobody online", status == 200 and "0 people online" in body,
                  f"{status} {body!r}")
            alice = log_in(telnet, "alice")
            bob = log_in(telnet, "bob")
            status, body = fetch(web, "/who")
            check("/who lists the people online",
                  status == 200 and "2 people online" in body and "Alice\nBob\n" in body,
                  f"{status} {body!r}")
            status, _ = fetch(web, "/nothing")
            check("another path is not found", status == 404, status)
            s = socket.create_connection(("127.0.0.1", web), timeout=10)
            s.sendall(b"POST /who HTTP/1.0\r\n\r\n")
            check("another method is a bad request", s.recv(100).startswith(b"HTTP/1.0 400"))
            s.close()
            endless = socket.create_connection(("127.0.0.1", web), timeout=10)
            endless.sendall(b"GET /who HTTP/1.0\r\nX: " + b"y" * 5000)
            check("a request that never ends is cut off",
                  endless.recv(100).startswith(b"HTTP/1.0 413"))
            endless.close()
            alice.line("say hello")
            check("the world goes on", bob.expect("hello") is not None and proc.poll() is None)
            alice.close()
            bob.close()
        except AssertionError as e:
            check("the web listener scenario", False, str(e)[:2000])
        finally:
            proc.kill()
            proc.wait()
    print(f"{len(FAILURES)} failed")
    return 1 if FAILURES else 0


if __name__ == "__main__":
    sys.exit(main())
