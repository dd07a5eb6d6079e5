#!/usr/bin/env python3
"""Loading objects from source: plain files, inherits, missing files,
compile errors reported through the master's log_error, the name checks and
valid_object."""

import lpc_runner

CASES = ["plain", "same_object_for_both_spellings", "inherit_loads_base_first",
         "missing_file", "compile_error_text", "compile_error_log_file",
         "consecutive_slashes", "inherit_self", "inherit_missing", "valid_object_refuses",
         "refused_leaves_nothing", "find_without_load", "file_name", "simul_efun"]

if __name__ == "__main__":
    lpc_runner.main("load", CASES)
