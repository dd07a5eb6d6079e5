#!/usr/bin/env python3
"""add_action and the command parser: verb flags, the order commands are
tried in, changing commands from a command function, command(), commands(),
query_verb() and living objects."""

import lpc_runner

CASES = [
    "verb_with_argument", "verb_alone", "argument_keeps_inner_blanks",
    "trailing_blanks_dropped", "nospace_verb", "short_verb", "plain_verb_needs_word",
    "empty_verb_matches_all", "newest_first", "all_reject", "empty_command",
    "verb_list", "function_pointer", "missing_function",
    "remove_action_then_reject", "remove_action_then_accept",
    "move_then_reject", "nested_command", "commands_listing",
    "query_verb_outside", "parting_removes_commands", "far_object_gives_nothing",
    "disable_commands_takes_back", "destruct_takes_back", "command_too_long",
    "command_by_non_living", "long_verb_cut",
]

if __name__ == "__main__":
    lpc_runner.main("commands", CASES)
