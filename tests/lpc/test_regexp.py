#!/usr/bin/env python3
"""Regular expressions as LPC code sees them: the dialect through regexp()
on strings, every compile error, regexp() on arrays with its flags,
reg_assoc, sscanf's patterns, and a pattern too costly to match."""

import lpc_runner

CASES = [
    "nodes_and_escapes", "grouping", "compile_errors", "string_third_argument",
    "array_flags", "array_edge_cases", "array_bad_flags", "assoc_example",
    "assoc_overlapping", "assoc_default_token", "assoc_empty_matches",
    "assoc_current_position", "assoc_errors", "sscanf_patterns", "step_limit",
    "step_limit_in_each_efun", "still_serving_after_limit",
]

if __name__ == "__main__":
    lpc_runner.main("regexp", CASES)
