#!/usr/bin/env python3
"""time, ctime, localtime, uptime and random, in a fixed time zone."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("time", env={"TZ": "IST-5:30"})
