#!/usr/bin/env python3
"""parse_command: placeholders, numbers and ordinals, "all", plurals,
adjectives, prepositions, alternatives, failures, the master's names and the
environment argument."""

import lpc_runner

CASES = [
    "get_all", "get_second", "adjective_and_object", "text_around_word", "optional_word",
    "optional_needs_a_word", "unquoted_uses_no_word", "numbers", "made_plurals",
    "plural_list_and_count", "living", "living_by_name", "master_prepositions",
    "caller_prepositions", "alternatives", "failure_stores_nothing_more", "bad_environment",
    "object_environment", "empty_inputs", "master_ids", "several_word_id", "text_last",
    "more_placeholders_than_lvalues", "plural_rules", "destructed_in_array",
    "random_sentences",
]

if __name__ == "__main__":
    lpc_runner.main("parse", CASES)
