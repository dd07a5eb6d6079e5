#!/usr/bin/env python3
"""Function pointers: every kind called directly, through evaluate and as a
callback; bound arguments; destructed owners; bind allowed and refused;
callbacks by function name."""

import lpc_runner

CASES = [
    "local_direct", "local_evaluate", "local_map", "local_filter", "local_sort", "efun_direct",
    "efun_evaluate", "efun_map", "efun_default_argument", "efun_too_few",
    "efun_without_result", "simul_direct", "simul_evaluate", "simul_map", "functional_direct",
    "functional_evaluate", "functional_map", "functional_filter", "functional_sort",
    "functional_extra_dropped", "functional_missing_undefined", "functional_last_parameter",
    "anonymous_direct", "anonymous_evaluate", "anonymous_map", "anonymous_sort", "bound_local",
    "bound_efun", "bound_simul", "bound_values", "bound_from_other", "kinds", "owner_elsewhere",
    "destructed_owner_call", "destructed_owner_callback", "destructed_owner_seen",
    "bind_allowed", "bind_runs_in_new_owner", "bind_master_asked", "bind_same_owner",
    "bind_refused_by_master", "bind_local_refused", "bind_global_refused",
    "evaluate_not_a_pointer", "named_callback", "named_callback_in_object",
    "named_callback_by_object_name", "named_callback_bad_object", "mapping_callbacks",
]

if __name__ == "__main__":
    lpc_runner.main("funptr", CASES)
