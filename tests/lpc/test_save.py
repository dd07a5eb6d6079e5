#!/usr/bin/env python3
"""Saved object state: the save file format and value encodings, static
and inherited variables, the zero and keep flags, save file names, the
master's refusals, malformed files, the nesting limit and what a failed
save leaves behind."""

import lpc_runner


FILES = {"/data/README": "scratch space of the save tests\n"}

if __name__ == "__main__":
    lpc_runner.main("save", files=FILES)
