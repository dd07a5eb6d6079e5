// Runs a translated loop that only the evaluation budget ends (the test of
// programs compiled in compares what both drivers log).
inherit "/std/test";

void create() {
  area = "lpc_to_c_spin";
  cases = ({ "spin" });
}

mixed *test_spin() { return ({ "/data/ct/cc/cc_flow"->spin(), 1 }); }
