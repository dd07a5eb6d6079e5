#!/usr/bin/env python3
"""File efuns: read_file windows and limits, read_bytes, write_file,
write_bytes (strings, buffers and integers), file_size and file_length,
get_dir forms, patterns and flags, stat, tail, rm/mkdir/rmdir, rename,
link and cp onto files and directories, the master's questions, refusals
and redirections, dump_prog's file and dump_file_descriptors."""

import lpc_runner

CASES = [
    "master_is_asked", "read_file_windows", "read_file_whole_and_missing", "read_file_large",
    "read_file_nul", "read_file_refused_and_redirected", "read_bytes_ranges", "read_bytes_limit",
    "read_buffer_file", "write_file_append_and_overwrite", "write_file_refused_and_errors",
    "write_bytes_table", "write_bytes_integers", "write_bytes_errors", "write_buffer_file",
    "file_size_and_length", "get_dir_forms", "get_dir_patterns", "get_dir_long_form",
    "stat_forms", "tail_sends_the_end", "rm_mkdir_rmdir", "rename_forms", "rename_errors",
    "link_forms", "cp_forms", "dump_prog_files", "dump_file_descriptors_table",
]

FIVE = "one\ntwo\nthree\nfour\nfive\n"

FILES = {
    "/data/five.txt": FIVE,
    "/data/five_open.txt": FIVE[:-1],
    "/data/empty.txt": "",
    "/data/nul.txt": "ab\ncd\0ef\ngh\n",
    # Larger than the configured read limit (200000 bytes).
    "/data/big.txt": "".join("line %06d\n" % n for n in range(1, 30001)),
    "/data/redirected": "redirected text\n",
    "/data/.plan": "plan\n",
    "/data/five.txt#": FIVE,
    "/data/dir/a.c": "aa",
    "/data/dir/b.c": "bbb",
    "/data/dir/c.h": "",
    "/data/dir/sub/x": "x",
    "/forbidden/five.txt": FIVE,
}
for name in [".c", ".hidden", "a*bc", "a.c", "ab", "axb", "b.c"]:
    FILES["/data/wild/" + name] = name

if __name__ == "__main__":
    lpc_runner.main("files", CASES, FILES)
