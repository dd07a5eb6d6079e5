#!/usr/bin/env python3
"""Errors as LPC code sees them: catch and throw, the texts of caught errors,
the master's error_handler for caught errors, and the state after a catch."""

import lpc_runner

CASES = [
    "error_text", "error_text_newline_kept_once", "throw_value", "throw_no_master_call",
    "division_by_zero", "master_sees_caught_error", "error_in_other_object",
    "state_after_catch", "locals_after_catch", "call_other_missing_function",
    "call_other_missing_object",
]

if __name__ == "__main__":
    lpc_runner.main("errors", CASES)
