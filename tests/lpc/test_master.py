#!/usr/bin/env python3
"""Destructing the master and simul_efun objects: a replacement is loaded
first; the old master stays when the replacement is refused."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("master")
