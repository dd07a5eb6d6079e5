// Heart beats: the table and its efuns, and, with the main loop running,
// intervals, heart beats turned off inside a pass before and after the
// entry being visited, and a heart beat that errs.  This object is the
// clock: its own heart beat is the first entry, so it counts the passes
// before the others beat in them.
inherit "/std/test";

#define BEATER "/tests/data/beater"
// The pass at whose start the beats so far are checked.
#define CHECK_AT 8
// Longer than the one second between passes.
#define SLOW_USEC 1300000

int passes;
mapping b = ([ ]);
object erring, nofunc;

void create() {
  area = "heart_beat";
  cases = ({ "negative_interval_is_1", "negative_interval_keeps_existing", "changed_interval",
             "turned_off", "off_without_heart_beat", "newest_first", "destruct_removes",
             "clone_turns_blueprint_off", "load_average_text",
             "reload_removes_heart_beat_and_call_outs" });
  later = ({ "interval_1", "interval_3", "off_inside_heart_beat", "next_after_self_off",
             "removed_before_index", "remover_visited_once", "removed_after_index",
             "after_removed_ones", "this_player_when_living", "pass_cut_short", "without_function_keeps_entry",
             "error_turns_off" });
}

object beater() { return clone_object(BEATER); }

mixed *test_negative_interval_is_1() {
  object ob = beater();
  ob->start(this_object(), -5);
  return ({ query_heart_beat(ob), 1 });
}

mixed *test_negative_interval_keeps_existing() {
  object ob = beater();
  ob->start(this_object(), 4);
  ob->start(this_object(), -5);
  return ({ query_heart_beat(ob), 4 });
}

mixed *test_changed_interval() {
  object ob = beater();
  ob->start(this_object(), 4);
  ob->start(this_object(), 2);
  return ({ query_heart_beat(ob), 2 });
}

mixed *test_turned_off() {
  object ob = beater();
  ob->start(this_object(), 3);
  ob->stop();
  return ({ ({ query_heart_beat(ob), member_array(ob, heart_beats()) }), ({ 0, -1 }) });
}

mixed *test_off_without_heart_beat() {
  object ob = beater();
  int before = sizeof(heart_beats());
  ob->stop();
  return ({ ({ query_heart_beat(ob), sizeof(heart_beats()) - before }), ({ 0, 0 }) });
}

mixed *test_newest_first() {
  object x = beater(), y = beater();
  x->start(this_object(), 1);
  y->start(this_object(), 1);
  return ({ heart_beats()[0..1], ({ y, x }) });
}

mixed *test_destruct_removes() {
  object ob = beater();
  int before = sizeof(heart_beats());
  ob->start(this_object(), 1);
  destruct(ob);
  return ({ sizeof(heart_beats()) - before, 0 });
}

mixed *test_clone_turns_blueprint_off() {
  object bp = load_object("/tests/data/hb_nofunc");
  bp->go();
  clone_object("/tests/data/hb_nofunc");
  return ({ query_heart_beat(bp), 0 });
}

mixed *test_reload_removes_heart_beat_and_call_outs() {
  object ob = beater();
  ob->start(this_object(), 2);
  ob->later_call();
  reload_object(ob);
  return ({ ({ query_heart_beat(ob), sizeof(filter(call_out_info(), (: $1[0] == $2 :), ob)) }),
            ({ 0, 0 }) });
}

mixed *test_load_average_text() {
  string cmds, lines, rest;
  return ({ sscanf(query_load_average(), "%s.%s cmds/s, %s comp lines/s", cmds, rest, lines), 3 });
}

// ------------------------------------------------------------ in the loop

int query_passes() { return passes; }

void start_later() {
  // The entries made by the cases above go; the clock comes first.
  foreach (object ob in heart_beats()) ob->stop();
  set_heart_beat(1);
  foreach (string name in ({ "i1", "i3", "off2", "after_off", "vb", "remover", "va", "tail",
                             "living", "slow", "after_slow" }))
    b[name] = beater();
  b["i1"]->start(this_object(), 1);
  b["i3"]->start(this_object(), 3);
  b["off2"]->set_stop_after(2);
  b["off2"]->start(this_object(), 1);
  b["after_off"]->start(this_object(), 1);
  b["vb"]->start(this_object(), 1);
  b["remover"]->set_victims(({ b["vb"], b["va"] }), 2);
  b["remover"]->start(this_object(), 1);
  b["va"]->start(this_object(), 1);
  b["tail"]->start(this_object(), 1);
  b["living"]->make_living();
  b["living"]->start(this_object(), 1);
  // Outlasts the timer at pass 2: the entries after it wait for pass 3.
  b["slow"]->set_slow(2, SLOW_USEC);
  b["slow"]->start(this_object(), 1);
  b["after_slow"]->start(this_object(), 1);
  nofunc = load_object("/tests/data/hb_nofunc");
  nofunc->go();
  // Last in the table: its error ends the rest of that pass only.
  erring = load_object("/tests/data/hb_erring");
  erring->go();
}

int *upto(int n) {
  int *r = ({ });
  for (int i = 1; i <= n; i++) r += ({ i });
  return r;
}

void heart_beat() {
  int done = CHECK_AT - 1;

  if (++passes < CHECK_AT) return;
  set_heart_beat(0);
  report("interval_1", b["i1"]->query_beats(), upto(done));
  report("interval_3", b["i3"]->query_beats(), ({ 3, 6 }));
  report("off_inside_heart_beat", ({ b["off2"]->query_beats(), query_heart_beat(b["off2"]) }),
         ({ ({ 1, 2 }), 0 }));
  report("next_after_self_off", b["after_off"]->query_beats(), upto(done));
  report("removed_before_index", b["vb"]->query_beats(), ({ 1, 2 }));
  report("remover_visited_once", b["remover"]->query_beats(), upto(done));
  report("removed_after_index", b["va"]->query_beats(), ({ 1 }));
  report("after_removed_ones", b["tail"]->query_beats(), upto(done));
  report("this_player_when_living", ({ b["living"]->query_player(), b["i1"]->query_player() }),
         ({ b["living"], 0 }));
  report("pass_cut_short", b["after_slow"]->query_beats(), upto(done) - ({ 2 }));
  report("without_function_keeps_entry",
         ({ query_heart_beat(nofunc), member_array(nofunc, heart_beats()) >= 0 }), ({ 1, 1 }));
  report("error_turns_off",
         ({ query_heart_beat(erring), member_array(erring, heart_beats()) }), ({ 0, -1 }));
}
