#!/usr/bin/env python3
"""Virtual objects made by the master's compile_object: loading, names,
flags, and cloning a virtual object by its base name."""

import lpc_runner


FILES = {"/virtual/counter.c": "int value() { return 3; }\n"}

if __name__ == "__main__":
    lpc_runner.main("virtual", files=FILES)
