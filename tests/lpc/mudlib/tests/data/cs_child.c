/* Reaches the inherited base_call() by plain name and through ::, giving two call paths. */
inherit "/tests/data/cs_base";

mixed *child_call() { return base_call(); }
mixed *via_super() { return ::base_call(); }
