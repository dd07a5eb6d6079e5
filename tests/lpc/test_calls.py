#!/usr/bin/env python3
"""Calls between objects: call_other by object and by name, arguments,
previous_object, origin, and what static and private functions allow."""

import lpc_runner

CASES = [
    "by_object", "by_name", "previous_object", "previous_object_through_relay",
    "origin_call_other", "origin_local", "static_not_callable", "private_not_callable",
    "own_static_and_private_callable", "missing_argument_is_0", "extra_arguments",
    "call_other_on_array", "simul_efun_sees_caller",
]

if __name__ == "__main__":
    lpc_runner.main("calls", CASES)
