#!/usr/bin/env python3
"""Hostile paths (.., leading and doubled slashes, #, dots, control bytes,
very long names, a master answer leading out) given to every file efun:
each is refused or stays inside the mudlib.  Afterwards the directory
beside the mudlib is unchanged, no link points out of the mudlib, and
everything new lies under /data."""

import os
import re

import lpc_runner


SECRET = "outside secret\n"

FILES = {
    # Beside the mudlib, where a path with ".." would lead.
    "../outside/secret": SECRET,
    "/data/README": "scratch space of the path tests\n",
}

# What the run may add to the mudlib's root: save files of "/", "." and
# names ending in ".." (which are legal once ".o" is added), and what was
# moved or copied into the root by its name "/".
ALLOWED_ROOT = re.compile(r"^(\.o|\.\.o|\.\.\.o|(src|copied|renamed)_\d+)$")


def inspect(mudlib):
    problems = []
    outside = os.path.join(os.path.dirname(mudlib), "outside")
    if sorted(os.listdir(outside)) != ["secret"]:
        problems.append("the directory beside the mudlib changed: %s" % os.listdir(outside))
    elif open(os.path.join(outside, "secret")).read() != SECRET:
        problems.append("the file beside the mudlib was written")
    real_mudlib = os.path.realpath(mudlib)
    before = set()
    for root, dirs, files in os.walk(lpc_runner.MUDLIB):
        for name in files + dirs:
            before.add(os.path.relpath(os.path.join(root, name), lpc_runner.MUDLIB))
    for root, dirs, files in os.walk(mudlib):
        for name in files + dirs:
            full = os.path.join(root, name)
            rel = os.path.relpath(full, mudlib)
            if os.path.islink(full):
                target = os.path.realpath(full)
                if os.path.commonpath([target, real_mudlib]) != real_mudlib:
                    problems.append("link out of the mudlib: %s -> %s" % (rel, target))
            if rel in before or rel == "data" or rel.startswith("data/") or rel == "log/debug.log":
                continue
            if not ALLOWED_ROOT.match(rel):
                problems.append("new file outside /data: %r" % rel)
    return problems


if __name__ == "__main__":
    lpc_runner.main("paths", files=FILES, inspect=inspect)
