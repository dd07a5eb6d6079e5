// Program replacement: the request and its errors at once, the switch at the
// next pass of the main loop, with the variables of the new program moved
// into place and those of the old one released.
inherit "/std/test";

#define DATA "/tests/data/"

mapping o = ([ ]);

void create() {
  area = "replace";
  cases = ({ "not_inherited_errors", "request_errors", "rest_of_call_runs_old_code" });
  later = ({ "switch_keeps_inherited_variables", "switch_moves_variables_down",
             "switch_two_levels_deep", "second_request_wins", "shadow_unlinked",
             "destructed_before_pass" });
}

object room() { return clone_object(DATA "rp_room"); }

mixed *test_not_inherited_errors() {
  object r = room();
  string msg = "*program to replace the current with has to be inherited\n";
  return ({ ({ r->ask("/tests/data/plain"), r->ask(DATA "rp_room"), r->ask("rp_base"),
               r->ask("tests/data/rp_base.c"), r->ask("/tests/data/rp_base.c") }),
            ({ msg, msg, msg, 0, 0 }) });
}

mixed *test_request_errors() {
  return ({ ({ clone_object(DATA "rp_pointer")->keep_pointer(DATA "rp_base"), catch(replace_program(DATA "rp_base")) }),
            ({ "*cannot replace a program with function references.\n",
               "*program to replace the current with has to be inherited\n" }) });
}

mixed *test_rest_of_call_runs_old_code() {
  return ({ room()->ask_and_go_on(DATA "rp_base"), ({ "room", "room", 3 }) });
}

void start_later() {
  o["other"] = room();
  o["other"]->ask(DATA "rp_other");
  o["base"] = room();
  o["base"]->set_base(42);
  o["base_before"] = o["base"]->local_which();
  o["base"]->ask(DATA "rp_base");
  o["deep"] = clone_object(DATA "rp_deep");
  o["deep"]->ask(DATA "rp_base");
  o["twice"] = room();
  o["twice"]->ask(DATA "rp_base");
  o["twice"]->ask(DATA "rp_other");
  o["victim"] = clone_object(DATA "env/victim");
  o["shade"] = room();
  o["shade"]->cast_over(o["victim"]);
  o["shade"]->ask(DATA "rp_base");
  o["gone"] = room();
  o["gone"]->ask(DATA "rp_base");
  destruct(o["gone"]);
  call_out("next_second", 0);
}

// A call-out that start-up outlasted may run before the loop's first pass;
// one scheduled from a call-out runs after a pass.
void next_second() { call_out("verify", 0); }

void verify() {
  report("switch_keeps_inherited_variables",
         ({ o["other"]->which(), o["other"]->query_other(), function_exists("query_own", o["other"]),
            sizeof(variables(o["other"])) }),
         ({ "other", "o", 0, 1 }));
  report("switch_moves_variables_down",
         ({ o["base"]->which(), o["base"]->query_base(), variables(o["base"]), o["base_before"],
            o["base"]->local_which() }),
         ({ "base", 42, ({ "base_var" }), "room:42", "base:42" }));
  report("switch_two_levels_deep", ({ o["deep"]->which(), o["deep"]->query_base() }), ({ "base", 7 }));
  report("second_request_wins", ({ o["twice"]->which(), o["twice"]->query_other() }), ({ "other", "o" }));
  report("shadow_unlinked", ({ query_shadowing(o["shade"]), shadow(o["victim"], 0), o["shade"]->which() }),
         ({ 0, 0, "base" }));
  report("destructed_before_pass", o["gone"], 0);
}
