#!/usr/bin/env python3
"""Living names: set_living_name, find_living, find_player, living, livings,
named_livings and hidden living objects."""

import lpc_runner

CASES = [
    "find_living", "not_living_not_found", "living_efun", "find_player_needs_user",
    "renamed_only_under_new_name", "two_of_a_name", "destructed_not_found",
    "livings_lists_living", "named_livings", "disabled_not_found", "hidden_not_found",
    "hidden_not_listed", "hide_refused", "hidden_blueprint_not_found",
    "hidden_blueprint_not_cloned", "unhidden_found_again",
]

if __name__ == "__main__":
    lpc_runner.main("living", CASES)
