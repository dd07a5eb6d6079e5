/* Holds one inherit and can load only if that program does. */
inherit "/tests/data/nonexistent";
