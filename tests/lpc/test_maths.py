#!/usr/bin/env python3
"""The maths efuns and their domain errors; to_int and to_float."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("maths")
