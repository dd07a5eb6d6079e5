#!/usr/bin/env python3
"""Errors as LPC code sees them: catch and throw, the texts of caught errors,
the master's error_handler for caught errors, the state after a catch, and
uncaught errors that fill a stack, which still reach the master."""

import lpc_runner


# An array literal of 2000 elements fills the value stack.  In a functional,
# and with numbers too large for a combined push, each element is pushed
# with its own check, so the stack is full to the last slot at the error.
FILES = {"/tests/data/big_literal.c":
         "mixed *make() {\n  return evaluate((: ({\n" + "100,\n" * 1999 + "100 }) :));\n}\n"}

LOG_LINES = ["error: *Too deep recursion.", "error: *stack overflow"]

if __name__ == "__main__":
    lpc_runner.main("errors", files=FILES, log_lines=LOG_LINES)
