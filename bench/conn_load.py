#!/usr/bin/env python3
"""Connection load: the driver holds many idle connections while active
clients each send a command and wait for its answer, over loopback.

    python3 bench/conn_load.py --driver build/driver [--idle 10000]
        [--active 1000] [--seconds 10]

Two runs: each active client sends a command every --interval seconds
(the load the latency goal is about), then each sends its next command as
soon as the answer is in (the driver's throughput; the latency then is
mostly queueing).  Reports the connections held, commands per second, the
round-trip latency (p50, p99, max), the driver's CPU time in each run and
its memory per idle connection.  The active clients run in a few client
processes so that the client is not the bottleneck.  The command goes through
the command parser (an add_action) and is answered with one line and the
prompt.  The script raises its own descriptor limit to what it needs (up to
the hard limit); the driver raises its own at start.
"""

import argparse
import heapq
import multiprocessing
import os
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "system"))
from conn_client import CONFIG, free_port, listening  # noqa: E402

MASTER = """\
string get_root_uid() { return "Root"; }
string get_bb_uid() { return "Backbone"; }
mixed creator_file(string path) { return "Root"; }
object connect(int port) { return clone_object("/user"); }
"""

USER = """\
void logon() { enable_commands(); add_action("cmd", "x"); write("Welcome\\n"); }
int cmd(string arg) { write("ok\\n"); return 1; }
"""


def proc_stat(pid):
    """(CPU seconds, resident kB) of a process."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = os.sysconf("SC_CLK_TCK")
    cpu = (int(fields[11]) + int(fields[12])) / ticks
    rss = 0
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                rss = int(line.split()[1])
    return cpu, rss


def start_driver(driver, tmp):
    mudlib = os.path.join(tmp, "mudlib")
    for path, text in (("secure/master.c", MASTER), ("user.c", USER)):
        full = os.path.join(mudlib, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w") as f:
            f.write(text)
    os.makedirs(os.path.join(mudlib, "log"))
    port = free_port()
    cfg = os.path.join(tmp, "bench.cfg")
    with open(cfg, "w") as f:
        f.write(CONFIG.format(mudlib=mudlib) + "port number : %d\n" % port)
    proc = subprocess.Popen([os.path.abspath(driver), cfg], cwd=tmp, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    log = os.path.join(mudlib, "log", "debug.log")
    for _ in range(400):
        if os.path.exists(log) and ("port %d." % port) in open(log).read() and listening(port):
            return proc, port
        if proc.poll() is not None:
            break
        time.sleep(0.05)
    proc.kill()
    sys.exit("the driver did not start")


def open_connections(port, n):
    """n connections, opened in bounded batches, each past its welcome."""
    socks = []
    batch = 200
    for start in range(0, n, batch):
        group = []
        for _ in range(min(batch, n - start)):
            s = socket.create_connection(("127.0.0.1", port), timeout=30)
            s.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            group.append(s)
        for s in group:
            data = b""
            while b"Welcome" not in data:
                chunk = s.recv(4096)
                if not chunk:
                    sys.exit("a connection was closed while opening")
                data += chunk
            s.setblocking(False)
        socks += group
    return socks


def run_load(socks, seconds, interval):
    """Each socket sends x and waits for "ok" and the prompt.  With an
    interval, each sends once per interval (the phases spread evenly);
    without, the next command follows the answer at once.  Returns the
    round-trip times."""
    sel = selectors.DefaultSelector()
    buf = {s: b"" for s in socks}
    sent_at = {}
    waiting = []  # (time to send, index) of sockets between commands
    for i, s in enumerate(socks):
        sel.register(s, selectors.EVENT_READ, i)
    start = time.monotonic()
    for i in range(len(socks)):
        heapq.heappush(waiting, (start + (interval * i / len(socks) if interval else 0), i))
    rtts = []
    end = start + seconds
    while True:
        now = time.monotonic()
        if now >= end:
            break
        while waiting and waiting[0][0] <= now:
            _, i = heapq.heappop(waiting)
            sent_at[i] = time.monotonic()
            socks[i].send(b"x\r\n")
        timeout = min(end, waiting[0][0]) - now if waiting else end - now
        for key, _ in sel.select(timeout=max(0.0, timeout)):
            i = key.data
            s = socks[i]
            data = s.recv(65536)
            if not data:
                sys.exit("an active connection was closed")
            buf[s] += data
            if buf[s].endswith(b"ok\r\n> "):
                got = time.monotonic()
                rtts.append(got - sent_at[i])
                buf[s] = b""
                heapq.heappush(waiting, (max(got, sent_at[i] + interval) if interval else got, i))
    sel.close()
    return rtts


def worker(port, n, seconds, interval, barrier, results):
    socks = open_connections(port, n)
    barrier.wait()  # all connected
    barrier.wait()  # the paced run starts
    results.put(run_load(socks, seconds, interval))
    barrier.wait()  # the run without pauses starts
    results.put(run_load(socks, seconds, 0))
    barrier.wait()
    for s in socks:
        s.close()


def pct(sorted_values, p):
    i = min(len(sorted_values) - 1, int(len(sorted_values) * p / 100.0))
    return sorted_values[i]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--idle", type=int, default=10000)
    parser.add_argument("--active", type=int, default=1000)
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--interval", type=float, default=1.0,
                        help="seconds between one client's commands in the paced run")
    parser.add_argument("--workers", type=int, default=4,
                        help="client processes that share the active connections")
    args = parser.parse_args()

    need = args.idle + args.active + 200
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    if hard != resource.RLIM_INFINITY and hard < need:
        sys.exit("descriptor hard limit %d is below the %d this load needs" % (hard, need))
    resource.setrlimit(resource.RLIMIT_NOFILE, (max(soft, need), hard))

    tmp = tempfile.mkdtemp(prefix="tesmo_connbench_")
    proc, port = start_driver(args.driver, tmp)
    try:
        time.sleep(0.3)
        _, rss_before = proc_stat(proc.pid)
        idle = open_connections(port, args.idle)
        time.sleep(0.5)
        _, rss_idle = proc_stat(proc.pid)
        workers = max(1, min(args.workers, args.active))
        barrier = multiprocessing.Barrier(workers + 1)
        results = multiprocessing.Queue()
        procs = [multiprocessing.Process(
            target=worker, args=(port, args.active // workers + (w < args.active % workers),
                                 args.seconds, args.interval, barrier, results))
                 for w in range(workers)]
        for p in procs:
            p.start()
        barrier.wait()
        runs = []
        for _ in range(2):
            cpu0, _ = proc_stat(proc.pid)
            t0 = time.monotonic()
            barrier.wait()
            rtts = []
            for _ in range(workers):
                rtts += results.get()
            elapsed = time.monotonic() - t0
            cpu1, rss_end = proc_stat(proc.pid)
            runs.append((sorted(rtts), elapsed, cpu1 - cpu0))
        barrier.wait()
        for p in procs:
            p.join()
        if proc.poll() is not None:
            sys.exit("the driver exited during the run")
        print("connections held:        %d (%d idle, %d active)"
              % (len(idle) + args.active, len(idle), args.active))
        for (rtts, elapsed, cpu), title in zip(runs, (
                "each active client sends a command every %.1f s" % args.interval,
                "each active client sends the next command at once")):
            print(title + ":")
            print("  commands per second:   %.0f" % (len(rtts) / elapsed))
            print("  round trip p50:        %.2f ms" % (pct(rtts, 50) * 1000))
            print("  round trip p99:        %.2f ms" % (pct(rtts, 99) * 1000))
            print("  round trip max:        %.2f ms" % (rtts[-1] * 1000))
            print("  driver CPU:            %.2f s in %.1f s (%.0f%% of one core)"
                  % (cpu, elapsed, 100 * cpu / elapsed))
        print("memory per idle conn:    %.1f kB (resident %d kB before, %d kB with idle, %d kB at end)"
              % ((rss_idle - rss_before) / max(1, len(idle)), rss_before, rss_idle, rss_end))
        for s in idle:
            s.close()
    finally:
        if proc.poll() is None:
            proc.send_signal(signal.SIGHUP)
            try:
                proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    main()
