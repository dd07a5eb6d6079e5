// Translates the programs of the compiled-in driver test (written into
// /data/ct/cc/ by the test) into /binaries/cc/.
inherit "/std/test";

void create() {
  area = "lpc_to_c_gen";
  cases = ({ "translate" });
}

mixed *test_translate() {
  return ({ generate_source(({ "/data/ct/cc/cc_base", "/data/ct/cc/cc_ops", "/data/ct/cc/cc_flow",
                               "/data/ct/cc/cc_calls" }), "/binaries/cc/"),
            1 });
}
