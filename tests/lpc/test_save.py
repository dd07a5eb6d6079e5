#!/usr/bin/env python3
"""Saved object state: the save file format and value encodings, static
and inherited variables, the zero and keep flags, save file names, the
master's refusals, malformed files, the nesting limit and what a failed
save leaves behind."""

import lpc_runner

CASES = [
    "file_format", "restores_every_kind", "zeros_left_out", "zeros_saved_on_request",
    "restore_clears_to_undefined", "restore_keep", "static_inherit_untouched", "file_names",
    "refusals", "missing_or_empty_file", "string_escapes",
    "carriage_return_comes_back_as_newline", "objects_saved_as_nothing", "int_extremes",
    "floats", "line_table", "format_errors", "nesting_limit", "failed_save_keeps_old_file",
    "stale_temp_file_not_written_through", "destructed_object_saves_nothing",
    "redirected_by_master",
]

FILES = {"/data/README": "scratch space of the save tests\n"}

if __name__ == "__main__":
    lpc_runner.main("save", CASES, FILES)
