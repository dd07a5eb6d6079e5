// Two levels of inheritance for the inherit lists and inherits().
inherit "/tests/data/inspect_child";
