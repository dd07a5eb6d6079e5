#!/usr/bin/env python3
"""Inspection efuns: copy and refs; functions, variables, inherits,
function_exists, replaceable, the inherit lists, program_info,
store_variable and fetch_variable."""

import lpc_runner

CASES = [
    "copy_nested", "copy_shares_leaves", "copy_duplicates_shared_parts", "copy_class",
    "copy_depth_limit", "refs_table", "functions_names", "functions_detail", "variables_table",
    "inherits_table", "inherits_older_version", "function_exists_table", "store_and_fetch",
    "store_and_fetch_errors", "replaceable_table", "inherit_lists", "program_info_parts",
    "argument_types",
]

if __name__ == "__main__":
    lpc_runner.main("inspect", CASES)
