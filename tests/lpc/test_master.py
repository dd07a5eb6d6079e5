#!/usr/bin/env python3
"""Destructing the master and simul_efun objects: a replacement is loaded
first; the old master stays when the replacement is refused."""

import lpc_runner

CASES = [
    "refused_copy_keeps_old_master", "refused_copy_leaves_one_master",
    "failed_copy_leaves_one_master", "failed_copy_leaves_one_simul_efun_object",
    "destruct_loads_new_master", "new_master_has_root_ids", "new_master_answers",
    "destruct_simul_efun_object",
]

if __name__ == "__main__":
    lpc_runner.main("master", CASES)
