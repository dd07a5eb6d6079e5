#!/usr/bin/env python3
"""Bit strings: set_bit, clear_bit, test_bit and next_bit, with the
configured maximum and the errors."""

import lpc_runner


if __name__ == "__main__":
    lpc_runner.main("bits")
