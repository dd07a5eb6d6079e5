#!/usr/bin/env python3
"""generate_source: the C file, interface.c and Makefile.master it writes,
the master's valid_compile_to_c, the argument checks and their messages,
compilation errors and inherited files loaded before the translation."""

import lpc_runner

FILES = {
    "/data/ct/room2.c": "int level = 2;\nint query() { return level; }\n",
    "/data/ct/a.c": "int f(int x) { return x + 1; }\n",
    "/data/ct/b.c": "string g() { return \"b\"; }\n",
    "/data/ct/broken.c": "int f( { return }\n",
    "/data/ct/base.c": "int base_value = 5;\nint value() { return base_value; }\n",
    "/data/ct/child.c": "inherit \"/data/ct/base\";\nint twice() { return value() * 2; }\n",
    "/data/ct/self.c": "inherit \"/data/ct/self\";\n",
    "/data/ct/orphan.c": "inherit \"/data/ct/nothere\";\n",
    "/binaries/.keep": "",
}

if __name__ == "__main__":
    lpc_runner.main("lpc_to_c", files=FILES,
                    log_lines=("Illegal pathname: data/ct/../ct/a",))
