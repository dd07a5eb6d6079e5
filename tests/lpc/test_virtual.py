#!/usr/bin/env python3
"""Virtual objects made by the master's compile_object: loading, names,
flags, and cloning a virtual object by its base name."""

import lpc_runner

CASES = [
    "load_virtual", "virtual_name", "virtual_flags", "create_ran_once", "master_declines",
    "clone_virtual", "virtual_clone_is_new_object", "plain_objects_are_not_virtual",
    "clones_skip_a_virtual_name", "vital_objects_refused", "name_taken_during_compile_object",
]

FILES = {"/virtual/counter.c": "int value() { return 3; }\n"}

if __name__ == "__main__":
    lpc_runner.main("virtual", CASES, FILES)
