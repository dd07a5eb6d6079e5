#!/usr/bin/env python3
"""Cloning: clone numbers, clonep, cloning a clone, creation arguments,
children, objects(), destructed objects and reload_object."""

import lpc_runner

CASES = [
    "first_clone_is_number_0", "numbers_never_reused", "clonep", "clone_of_clone",
    "create_arguments", "children", "children_invalid_name", "destructed_reads_0",
    "destructed_not_found", "this_object_after_destruct", "objects_lists_all",
    "objects_filter_by_name", "objects_filter_by_pointer", "objects_missing_filter",
    "reload_object", "clone_missing_file",
]

if __name__ == "__main__":
    lpc_runner.main("clone", CASES)
