#!/usr/bin/env python3
"""User ids: the master's creator_file, the root and backbone rules, seteuid,
export_uid, and loading or cloning without an effective user id."""

import lpc_runner

CASES = [
    "own_ids", "master_ids", "creator_gives_ids", "backbone_takes_loader_euid",
    "same_creator_takes_loader_ids", "root_file_loaded_by_master", "clone_gets_ids",
    "creator_not_a_string", "seteuid_allowed", "seteuid_refused", "seteuid_bad_argument",
    "no_euid_cannot_load", "no_euid_cannot_clone", "seteuid_0_then_back",
    "export_uid_to_object_with_euid", "export_uid", "export_uid_without_euid",
    "geteuid_of_function_pointer",
]

if __name__ == "__main__":
    lpc_runner.main("uids", CASES)
