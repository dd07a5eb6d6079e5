// Runs the checks of the translated programs (/data/ct/cc/) and writes what
// they give to the debug log: "R <program> <check> <n>: <text>" per result,
// "T <program> <check> <n>: <frame>" per frame of the trace of an error,
// "L <program> <check> <n>: <line>" with its line, "C <program> <check>:
// <cost>" with the evaluation cost, and "I <lpc_info() on one line>".  The test
// compares these between the interpreting driver and one with the programs
// compiled in.
inherit "/std/test";

mapping checks = ([
  "/data/ct/cc/cc_ops": ({ "arithmetic", "errors", "lvalues", "classes" }),
  "/data/ct/cc/cc_flow": ({ "switches", "loops", "conditions", "catches", "scanning", "bad_switch", "cost_for", "cost_while_dec", "cost_do_while", "cost_while_true", "cost_foreach_continue", "cost_for_two", "cost_for_float", "cost_foreach_string", "cost_land_lor", "cost_chains", "cost_ternaries", "cost_if_else", "cost_if_chain", "cost_early_return" }),
  "/data/ct/cc/cc_calls": ({ "inherited_calls", "simul_calls", "varargs_calls", "pointers",
                            "others", "deep_error", "pointer_error" }),
]);

void create() {
  area = "lpc_to_c_run";
  cases = ({ "all" });
}

string frame_text(mapping f) {
  return sprintf("%s %s %O %O", f["function"], f["program"] || "-", f["arguments"],
                 f["locals"]);
}

void run_check(string prog, string name) {
  mixed res;
  mixed err;
  int before, after;

  before = set_eval_limit(-1);
  err = catch(res = call_other(prog, name));
  after = set_eval_limit(-1);
  debug_message(sprintf("C %s %s: %d", prog, name, before - after));
  if (err) {
    mapping e = master()->query_last_caught_error();
    debug_message(sprintf("R %s %s 0: error %O", prog, name, err));
    if (e)
      for (int i = 0; i < sizeof(e["trace"]); i++) {
        debug_message(sprintf("T %s %s %d: %s", prog, name, i, frame_text(e["trace"][i])));
        debug_message(sprintf("L %s %s %d: %O", prog, name, i, e["trace"][i]["line"]));
      }
    return;
  }
  for (int i = 0; i < sizeof(res); i++)
    debug_message(sprintf("R %s %s %d: %s", prog, name, i, res[i]));
}

mixed *test_all() {
  foreach (string prog in sort_array(keys(checks), 1))
    foreach (string name in checks[prog]) {
      reset_eval_cost();
      run_check(prog, name);
    }
  debug_message("I " + replace_string(lpc_info(), "\n", "|"));
  return ({ 1, 1 });
}
