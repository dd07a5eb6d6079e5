"""The configuration file that the LPC and system test runners give the
driver: every required key, the simul_efun file and the debug log's name,
with a small test world's values.  "{mudlib}" in the text stands for the
mudlib directory; each runner fills it in."""

ITEMS = [
    ("name", "Test World"),
    ("mudlib directory", "{mudlib}"),
    ("binary directory", "/bin"),
    ("log directory", "/log"),
    ("include directories", "/include"),
    ("save binaries directory", "/binaries"),
    ("master file", "/secure/master.c"),
    ("simulated efun file", "/secure/simul_efun"),
    ("swap file", "/log/swap"),
    ("debug log file", "debug.log"),
    ("time to clean up", "600"),
    ("time to reset", "1800"),
    ("time to swap", "300"),
    ("inherit chain size", "30"),
    ("maximum evaluation cost", "500000"),
    ("maximum array size", "15000"),
    ("maximum buffer size", "400000"),
    ("maximum mapping size", "15000"),
    ("maximum string length", "200000"),
    ("maximum bits in a bitfield", "1200"),
    ("maximum byte transfer", "10000"),
    ("maximum read file size", "200000"),
    ("hash table size", "7001"),
    ("object table size", "1501"),
]


def template(items=None, header=""):
    """The file's text: `header`, then one "key : value" line per key, with
    `items` (key: value) in place of the defaults; keys not among the
    defaults come last."""
    items = dict(items or {})
    defaults = dict(ITEMS)
    lines = ["%s : %s\n" % (key, items.get(key, value)) for key, value in ITEMS]
    lines += ["%s : %s\n" % (key, value) for key, value in items.items() if key not in defaults]
    return header + "".join(lines)
