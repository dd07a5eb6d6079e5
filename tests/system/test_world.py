#!/usr/bin/env python3
"""The bundled demo world, played over loopback by two telnet clients: two
new characters log in, walk, pick something up, talk, see each other in who,
and quit; a character logs in again and finds what it carried; a second
login under a name in use takes the old connection over; an admin uses the
builder commands; and the world comes back after a restart with the saved
characters.

The driver runs with the world's configuration (etc/tesmo.cfg) on a scratch
copy of mudlib/, with free ports chosen at run time.  Waiting for text is bounded by a generous limit that only guards
against a hang; nothing here measures time.
"""

import argparse
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from conn_client import listening

HERE = os.path.dirname(os.path.abspath(__file__))
MUDLIB = os.path.join(HERE, "..", "..", "mudlib")

# The world's own configuration, with the scratch mudlib and free ports.
CONFIG_FILE = os.path.join(HERE, "..", "..", "etc", "tesmo.cfg")

# Upper bound on any wait for the driver; generous for the sanitizer build.
WAIT_LIMIT = 60
IAC = 255


class Failure(Exception):
    pass


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def strip_telnet(data):
    """Drops telnet commands (IAC sequences and subnegotiations) and CRs."""
    out = bytearray()
    i = 0
    while i < len(data):
        b = data[i]
        if b != IAC:
            if b != 13:
                out.append(b)
            i += 1
            continue
        if i + 1 >= len(data):
            break
        cmd = data[i + 1]
        if cmd == IAC:
            out.append(IAC)
            i += 2
        elif cmd in (251, 252, 253, 254):  # WILL WONT DO DONT + option
            i += 3
        elif cmd == 250:  # SB ... IAC SE
            end = data.find(bytes([IAC, 240]), i + 2)
            i = len(data) if end < 0 else end + 2
        else:
            i += 2
    return out.decode("latin-1")


class Client:
    """One player at a telnet connection."""

    def __init__(self, port, label):
        self.label = label
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT_LIMIT)
        self.raw = bytearray()
        self.seen = 0  # offset in the decoded text up to which expect() consumed

    def text(self):
        return strip_telnet(bytes(self.raw))

    def read_some(self):
        """False at end of file or when nothing arrives within the limit."""
        try:
            chunk = self.sock.recv(4096)
        except socket.timeout:
            return False
        if not chunk:
            return False
        self.raw += chunk
        return True

    def expect(self, wanted):
        """Waits until `wanted` appears after what was consumed; returns the
        text up to and including it."""
        deadline = time.monotonic() + WAIT_LIMIT
        while True:
            text = self.text()
            at = text.find(wanted, self.seen)
            if at >= 0:
                got = text[self.seen:at + len(wanted)]
                self.seen = at + len(wanted)
                return got
            if time.monotonic() > deadline or not self.read_some():
                raise Failure("%s: expected %r; got:\n%s" % (self.label, wanted,
                                                            text[self.seen:]))

    def expect_closed(self):
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            try:
                chunk = self.sock.recv(4096)
            except socket.timeout:
                break
            if not chunk:
                return self.text()[self.seen:]
            self.raw += chunk
        raise Failure("%s: the connection stayed open" % self.label)

    def send(self, line):
        self.sock.sendall(line.encode() + b"\r\n")

    def command(self, line, wanted):
        """Types a command and waits for `wanted` and the next prompt."""
        self.send(line)
        got = self.expect(wanted)
        self.expect("> ")
        return got

    def close(self):
        self.sock.close()


class World:
    def __init__(self, driver, tmp):
        self.driver = os.path.abspath(driver)
        self.tmp = tmp
        self.mudlib = os.path.join(tmp, "mudlib")
        shutil.copytree(MUDLIB, self.mudlib,
                        ignore=shutil.ignore_patterns("*.o", "*.log"))
        # The web listener of the copy listens on a free port too.
        www = os.path.join(self.mudlib, "secure", "www.c")
        with open(www) as f:
            text = f.read()
        with open(www, "w") as f:
            f.write(re.sub(r"#define WWW_PORT \d+", "#define WWW_PORT %d" % free_port(), text))
        self.proc = None

    def config(self):
        """etc/tesmo.cfg with the scratch mudlib and free ports."""
        lines = []
        for line in open(CONFIG_FILE):
            key = line.split(":", 1)[0].strip()
            if key == "mudlib directory":
                line = "mudlib directory : %s\n" % self.mudlib
            elif key == "address server port":
                # No address server runs in the test: a free port refuses.
                line = "address server port : %d\n" % free_port()
            elif key == "port number":
                line = "port number : %d\n" % self.port
            elif key.startswith("external_port_"):
                kind = line.split(":", 1)[1].split()[0]
                line = "%s : %s %d\n" % (key, kind, free_port())
            lines.append(line)
        return "".join(lines)

    def start(self):
        self.port = free_port()
        config = os.path.join(self.tmp, "world.cfg")
        with open(config, "w") as f:
            f.write(self.config())
        # Standard error is kept for the sanitizer build's reports.
        self.stderr = open(os.path.join(self.tmp, "stderr"), "a")
        self.proc = subprocess.Popen([self.driver, config], cwd=self.tmp,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=self.stderr)
        # The driver says in its debug log that it accepts connections just
        # before it opens its ports, so the port itself is watched too (and a
        # restart's log may still be the last run's until the driver opens it).
        announced = "Accepting connections on port %d." % self.port
        deadline = time.monotonic() + WAIT_LIMIT
        while time.monotonic() < deadline:
            if self.proc.poll() is not None:
                raise Failure("the driver stopped at start-up: status %d" %
                              self.proc.returncode)
            if announced in self.log() and listening(self.port):
                return
            time.sleep(0.1)
        raise Failure("the driver never listened on its port")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGHUP)
            try:
                self.proc.wait(timeout=WAIT_LIMIT)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
            self.stderr.close()
        self.proc = None

    def sanitizer_reports(self):
        path = os.path.join(self.tmp, "stderr")
        text = open(path).read() if os.path.exists(path) else ""
        marks = ("runtime error:", "AddressSanitizer", "LeakSanitizer")
        return text if any(m in text for m in marks) else ""

    def log(self):
        path = os.path.join(self.mudlib, "log", "debug.log")
        return open(path).read() if os.path.exists(path) else ""


def new_character(port, name, password):
    c = Client(port, name)
    c.expect("By what name are you known? ")
    c.send(name)
    c.expect("Choose a password: ")
    c.send(password)
    c.expect("Type it again: ")
    c.send(password)
    c.expect("Welcome to Lanternfold, %s." % name.capitalize())
    c.expect("The village green")
    c.expect("> ")
    return c


def returning_character(port, name, password, welcome="Welcome back, "):
    c = Client(port, name)
    c.expect("By what name are you known? ")
    c.send(name)
    c.expect("Password: ")
    c.send(password)
    c.expect(welcome)
    return c


def play(world):
    port = world.port
    ann = new_character(port, "ann", "apples")
    bob = new_character(port, "bob", "bramble")
    ann.expect("Bob arrives.")

    # Talking: the speaker hears its own words once, the other hears them.
    ann.command("say hello there", "You say: hello there")
    bob.expect("Ann says: hello there")
    bob.command("'hi ann", "You say: hi ann")
    ann.expect("Bob says: hi ann")
    bob.command("tell ann psst", "You tell Ann: psst")
    ann.expect("Bob tells you: psst")
    ann.command("emote waves.", "You emote: Ann waves.")
    bob.expect("Ann waves.")

    # Both are awake, as who shows.
    bob.send("who")
    bob.expect("Awake in Lanternfold:")
    listing = bob.expect("> ")
    if "Ann" not in listing or "Bob" not in listing:
        raise Failure("who does not list both players:\n" + listing)

    # Commands that fail say why; an unknown verb gets the default message.
    ann.command("dance", "What?")
    ann.command("go nowhere", "You can't go nowhere from here.")
    ann.command("get unicorn", "There is no unicorn here.")

    # Walking and picking something up.
    ann.command("west", "The orchard")
    bob.expect("Ann leaves west.")
    ann.command("get apple", "You take a red apple.")
    ann.command("inventory", "a red apple")
    ann.command("look at apple", "A small red apple.")
    # Objects are named the way parse_command reads them: adjectives,
    # articles, "all".
    ann.command("look at the red apple", "A small red apple.")
    ann.command("drop all", "You drop a red apple.")
    ann.command("get the small red apple", "You take a red apple.")
    ann.command("look at blue apple", "You see no blue apple here.")
    ann.command("exits", "Exits: east, north.")

    # Quitting saves the character; logging in again brings back the apple
    # and the place.
    ann.send("quit")
    ann.expect("Goodbye, Ann.")
    ann.expect_closed()
    ann.close()
    ann = returning_character(port, "ann", "apples")
    ann.expect("The orchard")
    ann.expect("> ")
    ann.command("inventory", "a red apple")

    # A wrong password is refused and the name asked again.
    intruder = Client(port, "intruder")
    intruder.expect("By what name are you known? ")
    intruder.send("ann")
    intruder.expect("Password: ")
    intruder.send("pears")
    intruder.expect("Wrong password.")
    intruder.expect("By what name are you known? ")
    intruder.close()

    # A second login as bob takes the first connection over.
    bob2 = returning_character(port, "bob", "bramble", "You are back in your body.")
    bob2.expect("> ")
    bob.expect("Someone has logged in as you from elsewhere.")
    bob.expect_closed()
    bob.close()
    bob2.command("who", "Awake in Lanternfold:")
    bob2.send("quit")
    bob2.expect("Goodbye, Bob.")
    ann.send("quit")
    ann.expect("Goodbye, Ann.")
    ann.close()
    bob2.close()


def builder_edits(world):
    # A builder writes a scratch file with the line editor.
    admin = new_character(world.port, "admin", "lantern")
    admin.send("ed /tmp/note.c")
    admin.expect(" isn't readable.")
    for line in ("a", "hello builders", "."):
        admin.send(line)
    admin.send("w")
    admin.expect('"tmp/note.c" 1 lines 15 bytes')
    admin.send("q")
    admin.expect("Exit from ed.")
    admin.expect("> ")
    with open(os.path.join(world.mudlib, "tmp", "note.c")) as f:
        if f.read() != "hello builders\n":
            raise Failure("the edited file is not on disk")
    admin.send("quit")
    admin.expect("Goodbye, Admin.")
    admin.close()


def build(world):
    """The builder commands of an admin character."""
    port = world.port
    admin = new_character(port, "admin", "keys4me")
    watcher = new_character(port, "cara", "carrots")
    admin.expect("Cara arrives.")
    admin.command("clone /world/items/rope", "You make /world/items/rope#")
    admin.command("inventory", "a coil of rope")
    admin.command("dest rope", "You destroy /world/items/rope#")
    watcher.expect("A coil of rope vanishes.")
    admin.command("inventory", "You are empty-handed.")
    # The goat lives on a heart beat.
    admin.command('eval query_heart_beat(find_living("bramble"))', "Result: 1")
    admin.command("eval 6 * 7", "Result: 42")
    admin.command("eval 6 *", "syntax error")
    # A room loaded again; the players in it wait in the void and come back.
    admin.send("update")
    admin.expect("The void")
    admin.expect("Updated /world/green.")
    admin.expect("The village green")
    admin.expect("> ")
    watcher.expect("The village green")
    # Players get none of this.
    watcher.command("eval 1", "What?")
    admin.send("quit")
    admin.expect("Goodbye, Admin.")
    watcher.send("quit")
    watcher.expect("Goodbye, Cara.")
    admin.close()
    watcher.close()


def after_restart(world):
    # The characters were written to their save files and survive the restart.
    for name in ("ann", "bob"):
        if not os.path.exists(os.path.join(world.mudlib, "data", "players", name + ".o")):
            raise Failure("no save file for " + name)
    ann = returning_character(world.port, "ann", "apples")
    ann.expect("The orchard")
    ann.expect("> ")
    ann.command("inventory", "a red apple")
    # Giving to someone in the same room, named as parse_command reads it.
    ann.command("east", "village green")
    cy = new_character(world.port, "cy", "cypress")
    ann.expect("Cy arrives.")
    ann.command("give apple to cy", "You give a red apple to Cy.")
    cy.expect("Ann gives you a red apple.")
    cy.command("inventory", "a red apple")
    ann.command("give apple to cy", "You have no apple to give to Cy.")
    cy.close()
    ann.send("quit")
    ann.expect("Goodbye, Ann.")
    ann.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="tesmo_world_") as tmp:
        world = World(args.driver, tmp)
        try:
            world.start()
            play(world)
            builder_edits(world)
            world.stop()
            world.start()
            after_restart(world)
        except (Failure, OSError) as e:
            print("FAIL:", e)
            print("--- debug log:\n" + world.log())
            world.stop()
            sys.exit(1)
        world.stop()
        errors = [line for line in world.log().splitlines() if line.startswith("error: ")]
        if errors:
            print("FAIL: LPC errors in the debug log:\n" + "\n".join(errors))
            sys.exit(1)
        reports = world.sanitizer_reports()
        if reports:
            print("FAIL: sanitizer reports:\n" + reports[-4000:])
            sys.exit(1)
    print("ok: the world was played by two clients and came back after a restart")


if __name__ == "__main__":
    main()
