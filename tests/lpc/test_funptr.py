#!/usr/bin/env python3
"""Function pointers: every kind called directly, through evaluate and as a
callback; bound arguments; destructed owners; bind allowed and refused;
callbacks by function name."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("funptr")
