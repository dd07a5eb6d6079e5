#!/usr/bin/env python3
"""Builds a driver with translated LPC programs compiled in.

The files that generate_source() wrote into a directory (its C files, listed
in Makefile.master, and interface.c) are each compiled as C++ inside a
namespace of their own (so that the run-time support's names take the place
of the driver's, and the helper functions of different files do not meet),
then linked with the driver's already-built library.

  compiled_driver.py wrap DIR OUTDIR
      writes one wrapper per C file into OUTDIR and prints the sources to
      compile (the wrappers and DIR/interface.c), one a line; the build
      option of CMakeLists.txt uses this.
  compiled_driver.py build --config BUILD/lpc_to_c_build.json DIR EXE
      compiles and links EXE with the compiler, flags and library that the
      build recorded (the tests use this).

Each program's record carries the checksum of its 'B' binary, looked for
under --binaries (default: DIR's parent, the save binaries directory when
generate_source() wrote to its default place); the driver then interprets a
program whose binary a later translation rewrote, instead of running this
code with it.
"""

import argparse
import json
import os
import re
import struct
import subprocess
import sys


def sources_of(directory):
    """The C files of Makefile.master's SRC line, interface.c last."""
    with open(os.path.join(directory, "Makefile.master")) as f:
        text = f.read()
    m = re.search(r"^SRC=(.*)$", text, re.M)
    if not m:
        raise SystemExit("%s/Makefile.master has no SRC line" % directory)
    names = m.group(1).split()
    files = [n for n in names if n != "interface.c"]
    for n in files:
        if not re.fullmatch(r"[A-Za-z_]+\.c", n):
            raise SystemExit("unexpected file name %r in Makefile.master" % n)
    return files


def binary_check(directory, name, binaries):
    """The checksum that ends the program's 'B' binary (its last four bytes),
    found under `binaries` (default: the translation directory's parent,
    the save binaries directory when the translation went to its default
    place), or None."""
    with open(os.path.join(directory, name), errors="replace") as f:
        text = f.read()
    m = re.search(r'^interface_t LPCINFO_\w+ = \{\n    "((?:[^"\\]|\\.)*)",', text, re.M)
    if not m:
        return None
    path = os.path.join(binaries or os.path.dirname(directory), m.group(1) + ".B")
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError:
        return None
    return struct.unpack("<I", data[-4:])[0] if len(data) >= 4 else None


def wrap(directory, outdir, binaries=None):
    directory = os.path.abspath(directory.rstrip("/"))
    os.makedirs(outdir, exist_ok=True)
    out = []
    for name in sources_of(directory):
        ident = name[:-2]
        check = binary_check(directory, name, binaries) or 0
        with open(os.path.join(directory, name), errors="replace") as f:
            numbers = sorted(int(n) for n in re.findall(r"^(?:static )?void LPCFUNCTIONAL_(\d+) PROT",
                                                          f.read(), re.M))
        # The helpers' bodies by number (the driver matches them with the
        # byte code's constructors, in the same order).
        table = ("static void (*const lpcc_functionals[])() = {%s nullptr};\n"
                 % "".join(" LPCFUNCTIONAL_%03i," % n for n in numbers))
        info = ("lpcc::completed(lpcc::file_%s::LPCINFO_%s, 0x%08xu, "
                "lpcc::file_%s::lpcc_functionals)" % (ident, ident, check, ident))
        path = os.path.join(outdir, "lpcc_%s.cc" % ident)
        text = ('#include "lpc_to_c.h"\n'
                "// The translation writes what C allows but warns about.\n"
                '#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"\n'
                '#pragma GCC diagnostic ignored "-Wunused-variable"\n'
                '#pragma GCC diagnostic ignored "-Wunused-label"\n'
                '#pragma GCC diagnostic ignored "-Wunused-function"\n'
                '#pragma GCC diagnostic ignored "-Wmissing-field-initializers"\n'
                '#pragma GCC diagnostic ignored "-Wdangling-else"\n'
                '#pragma GCC diagnostic ignored "-Wempty-body"\n'
                "namespace lpcc {\nnamespace file_%s {\n"
                "#include \"%s\"\n"
                "%s"
                "}  // namespace file_%s\n}  // namespace lpcc\n"
                "interface_t LPCINFO_%s = %s;\n"
                % (ident, os.path.join(directory, name), table, ident, ident, info))
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            with open(path, "w") as f:
                f.write(text)
        out.append(path)
    out.append(os.path.join(directory, "interface.c"))
    return out


def build(config, directory, exe, binaries=None):
    with open(config) as f:
        cfg = json.load(f)
    objdir = exe + ".objs"
    sources = wrap(directory, objdir, binaries) + [cfg["main"]]
    flags = cfg["flags"].split() + ["-I" + d for d in cfg["includes"]]
    flags += ["-D" + d for d in cfg["definitions"]]
    objects = []
    procs = []
    for src in sources:
        obj = os.path.join(objdir, os.path.basename(src) + ".o")
        cmd = [cfg["cxx"]] + flags + ["-x", "c++", "-c", src, "-o", obj]
        procs.append((cmd, subprocess.Popen(cmd)))
        objects.append(obj)
    failed = False
    for cmd, p in procs:
        if p.wait() != 0:
            print("failed: " + " ".join(cmd), file=sys.stderr)
            failed = True
    if failed:
        return 1
    cmd = ([cfg["cxx"]] + cfg["link_flags"].split() + ["-x", "none"] + objects +
           [cfg["library"]] + cfg["libraries"].split() + ["-o", exe])
    return subprocess.call(cmd)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="command", required=True)
    w = sub.add_parser("wrap")
    w.add_argument("--binaries")
    w.add_argument("dir")
    w.add_argument("outdir")
    b = sub.add_parser("build")
    b.add_argument("--config", required=True)
    b.add_argument("--binaries")
    b.add_argument("dir")
    b.add_argument("exe")
    args = parser.parse_args()
    if args.command == "wrap":
        for s in wrap(args.dir, args.outdir, args.binaries):
            print(s)
        return 0
    return build(args.config, args.dir, args.exe, args.binaries)


if __name__ == "__main__":
    sys.exit(main())
