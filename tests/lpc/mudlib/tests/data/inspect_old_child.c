/* Holds nothing but an inherit, so old_base() comes from the inherited program. */
inherit "/tests/data/inspect_old_base";
