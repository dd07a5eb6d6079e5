#!/usr/bin/env python3
"""Loading objects from source: plain files, inherits, missing files,
compile errors reported through the master's log_error, the name checks and
valid_object."""

import lpc_runner


# Two chains of files each inheriting the next: one as deep as "inherit chain
# size" (30) allows, one a level deeper.
CHAIN_LIMIT = 30


def chain(name, depth):
    files = {}
    for i in range(depth):
        text = 'inherit "/tests/%s/c%d";\n' % (name, i + 1) if i + 1 < depth else ""
        files["/tests/%s/c%d.c" % (name, i)] = text + "int level() { return %d; }\n" % i
    return files


FILES = dict(chain("fits", CHAIN_LIMIT), **chain("deep", CHAIN_LIMIT + 1))
FILES.update({
    "/tests/data/odd#0.c": "int value() { return 0; }\n",
    "/tests/data/.plan.c": "int value() { return 1; }\n",
    "/tests/data/..dots.c": "int value() { return 2; }\n",
})

# Each refused path is also written to the debug log.
LOG_LINES = ["Illegal pathname: /./tests/data/plain", "Illegal pathname: /tests/./data/plain",
             "Illegal pathname: /tests/data/odd#0"]

if __name__ == "__main__":
    lpc_runner.main("load", files=FILES, log_lines=LOG_LINES)
