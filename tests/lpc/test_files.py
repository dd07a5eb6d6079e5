#!/usr/bin/env python3
"""File efuns: read_file windows and limits, read_bytes, write_file,
write_bytes (strings, buffers and integers), file_size and file_length,
get_dir forms, patterns and flags, stat, tail, rm/mkdir/rmdir, rename,
link and cp onto files and directories, the master's questions, refusals
and redirections, dump_prog's file and dump_file_descriptors."""

import lpc_runner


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
    lpc_runner.main("files", files=FILES)
