#!/usr/bin/env python3
"""time, ctime, localtime, uptime and random, in a fixed time zone."""

import lpc_runner

CASES = ["time_and_uptime", "ctime_text", "localtime_fields", "random_range"]

if __name__ == "__main__":
    lpc_runner.main("time", CASES, env={"TZ": "IST-5:30"})
