#!/usr/bin/env python3
"""LPC test areas run with their test objects translated to C and compiled
into a driver: the areas of AREAS (and /std/test, which they inherit) are
translated with generate_source, a driver is built with them compiled in,
and each area must report every case ok there, running its C code."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

import lpc_runner
import test_lpc_to_c_driver as driver_test

AREAS = ("calls", "funptr", "parse", "inherit")

GENERATE = """inherit "/std/test";
void create() { area = "lpc_to_c_areas"; cases = ({ "translate" }); }
mixed *test_translate() {
  return ({ generate_source(({ %s }), "/binaries/cc/"), 1 });
}
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--driver", required=True)
    parser.add_argument("--build-config", default="lpc_to_c_build.json")
    args = parser.parse_args()
    problems = []
    with tempfile.TemporaryDirectory(prefix="tesmo_ctareas_") as tmp:
        mudlib = os.path.join(tmp, "mudlib")
        shutil.copytree(lpc_runner.MUDLIB, mudlib)
        os.makedirs(os.path.join(mudlib, "binaries"))
        # This copy's master lets the translated test objects be saved.
        master = os.path.join(mudlib, "secure", "master.c")
        with open(master, "a") as f:
            f.write('int valid_save_binary(string file) { return file[0..6] == "/tests/" ||'
                    ' file == "/std/test.c"; }\n')
        text = open(master).read()
        text = text.replace('int valid_save_binary(string file) { return file[0..8] == "/data/ct/"; }',
                            "")
        with open(master, "w") as f:
            f.write(text)
        files = ", ".join('"/tests/%s"' % a for a in AREAS) + ', "/std/test"'
        with open(os.path.join(mudlib, "tests", "lpc_to_c_areas.c"), "w") as f:
            f.write(GENERATE % files)
        config = os.path.join(tmp, "test.cfg")
        with open(config, "w") as f:
            f.write(lpc_runner.config_text(mudlib))
        more, _ = driver_test.run(args.driver, mudlib, config, "lpc_to_c_areas")
        if more:
            print("\n".join(more))
            return 1
        compiled = os.path.join(tmp, "driver_compiled")
        build = subprocess.run([sys.executable, driver_test.TOOL, "build", "--config",
                                args.build_config, os.path.join(mudlib, "binaries", "cc"),
                                compiled], capture_output=True, text=True,
                               timeout=driver_test.BUILD_TIMEOUT)
        if build.returncode != 0:
            print("building the compiled-in driver failed:\n" + build.stdout + build.stderr)
            return 1
        for area in AREAS:
            more, log = driver_test.run(compiled, mudlib, config, area)
            lines = log.splitlines()
            for case in lpc_runner.area_cases(area):
                if "ok %s %s" % (area, case) not in lines:
                    more.append("%s: no ok report for case %s" % (area, case))
            for line in lines:
                if line.startswith("error: "):
                    more.append("%s: %s" % (area, line))
            if "Compiled-in code linked: /tests/%s.c" % area not in lines:
                more.append("%s: its test object was not linked to its C code" % area)
            if more and not any(m.startswith("debug log was") for m in more):
                more.append("debug log was:\n" + log)
            problems += more
            print("%s: %s" % (area, "ok" if not more else "FAILED"))
    if problems:
        print("\n".join(problems))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
