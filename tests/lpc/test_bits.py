#!/usr/bin/env python3
"""Bit strings: set_bit, clear_bit, test_bit and next_bit, with the
configured maximum and the errors."""

import lpc_runner

CASES = [
    "set_bit_table", "clear_and_test_table", "next_bit_table", "argument_unchanged",
    "maximum_and_negative", "illegal_patterns", "argument_types",
]

if __name__ == "__main__":
    lpc_runner.main("bits", CASES)
