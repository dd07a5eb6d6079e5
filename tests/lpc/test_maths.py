#!/usr/bin/env python3
"""The maths efuns and their domain errors; to_int and to_float."""

import lpc_runner

CASES = [
    "functions_table", "domain_errors", "to_int_table", "to_float_table", "argument_types",
]

if __name__ == "__main__":
    lpc_runner.main("maths", CASES)
