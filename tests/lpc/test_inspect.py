#!/usr/bin/env python3
"""Inspection efuns: copy and refs; functions, variables, inherits,
function_exists, replaceable, the inherit lists, program_info,
store_variable and fetch_variable."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("inspect")
