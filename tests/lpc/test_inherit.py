#!/usr/bin/env python3
"""An object three inheritance levels deep, with :: calls and variables at
each level, after loading, cloning, reload_object and reloading its base."""

import lpc_runner

CASES = [
    "loads_every_level", "calls_through_levels", "variables_of_every_level",
    "clone_has_own_variables", "clone_calls_through_levels", "reload_object_reruns_create",
    "base_reloaded_old_program_kept", "rebuilt_after_base_reload",
]

if __name__ == "__main__":
    lpc_runner.main("inherit", CASES)
