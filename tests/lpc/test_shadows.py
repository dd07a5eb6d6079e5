#!/usr/bin/env python3
"""Shadows: calls redirected, chains, the master's valid_shadow, the refusals
and removing a shadow."""

import lpc_runner

CASES = [
    "calls_redirected", "shadow_reaches_victim", "chain_newest_on_top",
    "refused_by_master", "nomask_refused", "removed", "remove_not_shadowing",
    "shadow_self", "shadow_master", "shadow_in_environment", "shadow_a_shadow",
    "already_shadowing", "shadowing_cannot_move", "destruct_victim_takes_shadows",
    "destruct_shadow_keeps_victim", "shadow_gives_victims_commands",
]

if __name__ == "__main__":
    lpc_runner.main("shadows", CASES)
