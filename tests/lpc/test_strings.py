#!/usr/bin/env python3
"""String efuns: case changes, strcmp, strsrch, replace_string,
repeat_string, pluralize and terminal_colour."""

import lpc_runner

CASES = [
    "case_changes", "case_change_leaves_argument", "strcmp_order", "strsrch_table",
    "replace_string_table", "replace_string_errors", "replace_string_too_long",
    "repeat_string_table", "pluralize_table", "terminal_colour_codes", "terminal_colour_wrap",
    "terminal_colour_wrap_codes", "terminal_colour_errors", "terminal_colour_cut",
    "argument_types",
]

if __name__ == "__main__":
    lpc_runner.main("strings", CASES)
