#!/usr/bin/env python3
"""String efuns: case changes, strcmp, strsrch, replace_string,
repeat_string, pluralize and terminal_colour."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("strings")
