/* Overrides value() and adds one to the inherited result, so 10 becomes 11. */
inherit "/tests/data/base";

int value() { return ::value() + 1; }
